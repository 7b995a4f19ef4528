#pragma once

#include "widgets/pic_look_chrome_icon_kind.h"
#include "widgets/pic_look_frosted_chip.h"

#include <QPixmap>
#include <QString>
#include <functional>

// The round frosted chrome button: a disc of the chrome fill over a blurred backdrop with one
// white line glyph. A click anywhere in its square runs onTap. It has no pressed, hover or
// disabled look; users that need one change its opacity. Tab, Space and Enter and a screen
// reader's press reach it as a click does.
class PicLookChromeIconButton : public PicLookFrostedChip
{
    Q_OBJECT
public:
    PicLookChromeIconButton(PicLookChromeIconKind kind, std::function<void()> onTap, const QString &tooltip,
                            double size, QWidget *parent = nullptr);

    PicLookChromeIconKind kind() const { return _kind; }
    double buttonSize() const { return _size; }
    // The square the glyph is drawn into, centred in the disc.
    QRectF glyphBox() const;

    // Rebuilds with another glyph and tooltip (an empty tooltip shows none).
    void setKind(PicLookChromeIconKind kind, const QString &tooltip);
    void setButtonSize(double size);
    void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }

    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyTooltip(const QString &tooltip);
    void tap();

    PicLookChromeIconKind _kind;
    std::function<void()> _onTap;
    double _size;
    bool _pressed = false;
    // The disc and glyph drawn once per kind, size and pixel ratio; only the backdrop beneath
    // changes between paints.
    QPixmap _face;
    bool _faceStale = true;
};
