/*
 * Builds ImageSource values and their cache keys. The factories turn a scale that is not above 0
 * into 1. resized and cropped each copy the source, set their own box and clear the other, so a
 * source holds at most one box. key adds that box and its form to plainKey, so fit and crop
 * entries for one file stay apart.
 */
#include "commons/ui/image_source.h"

#include <algorithm>

namespace {
double validScale(double scale)
{
    return scale > 0 ? scale : 1.0;
}
} // namespace

ImageSource ImageSource::file(const QString &path, double scale)
{
    ImageSource source;
    source._kind = Kind::file;
    source._location = path;
    source._scale = validScale(scale);
    return source;
}

ImageSource ImageSource::network(const QString &url, double scale)
{
    ImageSource source;
    source._kind = Kind::network;
    source._location = url;
    source._scale = validScale(scale);
    return source;
}

ImageSource ImageSource::resized(int width, int height) const
{
    ImageSource copy = *this;
    // Sides below 1 become 1, so resized(0, 50) fits a 1x50 box.
    copy._fit = QSize(std::max(1, width), std::max(1, height));
    copy._crop.reset();
    return copy;
}

ImageSource ImageSource::cropped(int width, int height) const
{
    ImageSource copy = *this;
    copy._crop = QSize(std::max(1, width), std::max(1, height));
    copy._fit.reset();
    return copy;
}

ImageSource ImageSource::plain() const
{
    ImageSource copy = *this;
    copy._fit.reset();
    copy._crop.reset();
    return copy;
}

QString ImageSource::plainKey() const
{
    // The scale is printed with up to 12 significant digits, so 1.5 gives "@1.5" and scales that
    // differ only slightly still get distinct keys.
    return (_kind == Kind::file ? QStringLiteral("file:") : QStringLiteral("url:")) + _location + u'@'
           + QString::number(_scale, 'g', 12);
}

QString ImageSource::key() const
{
    // Crop is checked first, though resized and cropped each clear the other box.
    if (_crop)
        return plainKey() + u'|' + QString::number(_crop->width()) + u'x' + QString::number(_crop->height())
               + QStringLiteral("|crop");
    if (!_fit)
        return plainKey();
    return plainKey() + u'|' + QString::number(_fit->width()) + u'x' + QString::number(_fit->height())
           + QStringLiteral("|fit");
}
