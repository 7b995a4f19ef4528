#include "provider/pic_look_display_settings.h"

#include "commons/storage/shared_helper.h"

// Reads and writes the two photo-view preferences through coroutines that complete immediately.
// Any value but the exact literals is normalised, mode to "smart" and size to "original", on both
// reading and saving.
QCoro::Task<QString> PicLookDisplaySettings::load()
{
    co_return SharedHelper::getString(kModeKey) == kOriginal ? kOriginal : kSmart;
}

QCoro::Task<QString> PicLookDisplaySettings::loadImageSize()
{
    co_return SharedHelper::getString(kSizeKey) == kFullscreen ? kFullscreen : kOriginal;
}

QCoro::Task<> PicLookDisplaySettings::save(QString mode)
{
    SharedHelper::setString(kModeKey, isOriginal(mode) ? kOriginal : kSmart);
    co_return;
}

QCoro::Task<> PicLookDisplaySettings::saveImageSize(QString size)
{
    SharedHelper::setString(kSizeKey, isFullscreenSize(size) ? kFullscreen : kOriginal);
    co_return;
}
