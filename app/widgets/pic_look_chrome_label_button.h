/*
 * Declares a tappable pill built on the frosted chip, so it paints over the blurred backdrop,
 * holding a glyph kind, label text, tap callback, pill height and a pressed flag that starts
 * false.
 */
#pragma once

#include "widgets/pic_look_chrome_icon_kind.h"
#include "widgets/pic_look_frosted_chip.h"

#include <QString>
#include <functional>

// A frosted pill with a glyph and a white label; a click on the pill runs onTap.
class PicLookChromeLabelButton final : public PicLookFrostedChip
{
    Q_OBJECT
public:
    PicLookChromeLabelButton(PicLookChromeIconKind kind, const QString &label, std::function<void()> onTap,
                             double height, QWidget *parent = nullptr);

    const QString &label() const { return _label; }
    // Returns the height given at construction or by the last setPillHeight.
    double pillHeight() const { return _height; }
    QRectF glyphBox() const;
    void setPillHeight(double height);

    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QFont labelFont() const;

    PicLookChromeIconKind _kind;
    QString _label;
    std::function<void()> _onTap;
    double _height;
    bool _pressed = false;
};
