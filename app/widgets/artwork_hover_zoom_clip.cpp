/*
 * Holds an ImageView that fills this widget and animates its zoom to kZoom while hovered and back
 * to 1.0 on leave. Hover changes and changes to the animation setting both go through apply().
 * When the setting is off, the zoom snaps to 1.0.
 */
#include "widgets/artwork_hover_zoom_clip.h"

#include "provider/animation_effect_settings.h"
#include "widgets/image_view.h"

#include <QPropertyAnimation>

ArtworkHoverZoomClip::ArtworkHoverZoomClip(ImageView *child, QWidget *parent)
    : QWidget(parent), _child(child), _zoom(new QPropertyAnimation(child, "zoom", this))
{
    _child->setParent(this);
    // The image ignores the mouse, so enter and leave events reach this widget.
    _child->setAttribute(Qt::WA_TransparentForMouseEvents);
    _zoom->setEasingCurve(QEasingCurve::OutCubic);
    setCursor(Qt::PointingHandCursor);
    connect(&AnimationEffectSettings::listenable(), &AnimationEffectSettings::valueChanged, this,
            [this] { apply(); });
    _child->setZoom(1.0);
}

double ArtworkHoverZoomClip::targetScale() const
{
    return AnimationEffectSettings::listenable().value() && _hovered ? kZoom : 1.0;
}

void ArtworkHoverZoomClip::enterEvent(QEnterEvent *)
{
    setHovered(true);
}

void ArtworkHoverZoomClip::leaveEvent(QEvent *)
{
    setHovered(false);
}

void ArtworkHoverZoomClip::resizeEvent(QResizeEvent *)
{
    _child->setGeometry(rect());
}

void ArtworkHoverZoomClip::setHovered(bool hovered)
{
    // Moving inside a cell changes nothing; the flag is tracked while animations are off too.
    if (_hovered == hovered)
        return;
    _hovered = hovered;
    apply();
}

void ArtworkHoverZoomClip::apply()
{
    // Stopping first keeps a running animation from writing zoom after a snap or a new target.
    _zoom->stop();
    const double target = targetScale();
    if (!AnimationEffectSettings::listenable().value()) {
        _child->setZoom(1.0);
        return;
    }
    // No animation is started when the image is already at the target.
    if (qFuzzyCompare(_child->zoom(), target))
        return;
    _zoom->setDuration(kDurationMs);
    // Starting from the current zoom lets a quick leave mid-zoom reverse smoothly.
    _zoom->setStartValue(_child->zoom());
    _zoom->setEndValue(target);
    _zoom->start();
}
