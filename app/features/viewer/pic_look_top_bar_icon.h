#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

// One icon of the viewer's top bar: a vector asset drawn 88 x 30 and tinted white; a click runs
// onTap. Its accessible name is what it does.
class PicLookTopBarIcon final : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize kSize{88, 30};

    PicLookTopBarIcon(const QString &asset, const QString &label, std::function<void()> onTap, QWidget *parent = nullptr);

    const QString &asset() const { return _asset; }
    void setAsset(const QString &asset);
    QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString _asset;
    std::function<void()> _onTap;
    QPixmap _tinted;
    double _tintedRatio = 0;
    bool _pressed = false;
};
