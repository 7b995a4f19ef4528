#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

// The work's title in the viewer's top band: left-aligned, one line cut with an ellipsis, at
// most 0.24 of the screen width; an empty title takes no space.
class PicLookWorkTitle final : public QWidget
{
    Q_OBJECT
public:
    explicit PicLookWorkTitle(const QString &title, QWidget *parent = nullptr);

    const QString &title() const { return _title; }
    // The text as drawn (cut to fit).
    QString shownText() const;
    QFont titleFont() const;
    double leftSpace() const;
    static constexpr double rightSpace = 12;
    double maxTextWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _title;
};
