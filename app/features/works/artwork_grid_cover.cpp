/*
 * Builds a grid card's cover box from an ImageView child and a property animation on its zoom. The
 * constructor fixes the aspect once, and setScale either sets the zoom directly or animates from
 * the current zoom. heightForWidth and resizeEvent both use that aspect to size and centre the
 * image.
 */
#include "features/works/artwork_grid_cover.h"

#include "widgets/image_view.h"

#include <QPropertyAnimation>
#include <cmath>

ArtworkGridCover::ArtworkGridCover(const std::optional<ImageSource> &source, double coverW, double coverH,
                                   double scale, bool animate, QWidget *parent)
    : QWidget(parent), _image(new ImageView(this)), _zoom(new QPropertyAnimation(_image, "zoom", this))
{
    // A zero height, a non-finite ratio or a non-positive one falls back to square; e.g. 300 by
    // 400 gives 0.75.
    _aspect = (coverH == 0 || !std::isfinite(coverW / coverH) || coverW / coverH <= 0) ? 1.0 : coverW / coverH;
    _image->setObjectName(QStringLiteral("artworkGridCoverImage"));
    _image->setFit(ImageView::Fit::cover);
    _zoom->setDuration(kZoomMs);
    _zoom->setEasingCurve(QEasingCurve::OutCubic);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSource(source);
    setScale(scale, animate);
}

void ArtworkGridCover::setSource(const std::optional<ImageSource> &source)
{
    _image->setSource(source);
}

void ArtworkGridCover::setScale(double scale, bool animate)
{
    // A running zoom is stopped, so a new call starts from whatever zoom it reached; an equal or
    // unanimated target is set at once.
    _zoom->stop();
    if (!animate || qFuzzyCompare(_image->zoom(), scale)) {
        _image->setZoom(scale);
        return;
    }
    _zoom->setStartValue(_image->zoom());
    _zoom->setEndValue(scale);
    _zoom->start();
}

int ArtworkGridCover::heightForWidth(int width) const
{
    return int(std::lround(width / _aspect));
}

QSize ArtworkGridCover::sizeHint() const
{
    return QSize(200, heightForWidth(200));
}

void ArtworkGridCover::resizeEvent(QResizeEvent *)
{
    // The box keeps the cover aspect inside whatever the layout gives, centred.
    QSize box(width(), heightForWidth(width()));
    // Example: aspect 0.75 in a 300×300 widget. Fitting the width needs height 400, which is too
    // tall, so the box becomes 225×300 at x 37.
    if (box.height() > height())
        box = QSize(int(std::lround(height() * _aspect)), height());
    _image->setGeometry(QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box));
}
