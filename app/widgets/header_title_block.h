#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <optional>

// The title of the top bar: the main title, with an optional English title drawn above it in
// upper case, fading downwards.
class HeaderTitleBlock final : public QWidget
{
    Q_OBJECT
public:
    struct Style
    {
        double titleFontSize = 24;
        double englishFontSize = 26;
        QColor color = QColor(0xFF, 0xFF, 0xFF);
        int titleWeight = 300;
        int englishWeight = 700;
        std::optional<QString> fontFamily; // none: the platform font
    };

    HeaderTitleBlock(const QString &title, const QString &englishTitle, Style style, QWidget *parent = nullptr);

    QString title() const { return _title; }
    QString englishTitle() const { return _englishTitle; }
    bool hasEnglishTitle() const { return !_englishTitle.isEmpty(); }
    const Style &style() const { return _style; }
    void setStyle(Style style);

    // englishFontSize + 0.72 × titleFontSize + 5 with an English title, else 1.2 × titleFontSize.
    double blockHeight() const;
    QFont titleFont() const;
    QFont englishFont() const;
    // Where the title's line box sits.
    QRectF titleRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void drawTitles(QPainter &painter) const;

    QString _title;
    QString _englishTitle;
    Style _style;
    // The titles as drawn at the current size: outlined text and the fade cost more than a copy,
    // and the bar is repainted with every scrolled frame beneath it.
    QPixmap _drawn;
    bool _drawnStale = true;
};
