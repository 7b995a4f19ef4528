/*
 * Stores the photo viewer's decode mode and image size as preference strings through coroutines
 * that complete immediately. Reading and saving both pass values through isOriginal and
 * isFullscreenSize, so only exact "original" and "fullscreen" survive, and anything else becomes
 * "smart" or "original".
 */
#include "screens/artWork/pic_look_display_settings.h"

#include "commons/storage/shared_helper.h"

QCoro::Task<QString> PicLookDisplaySettings::load()
{
    co_return isOriginal(SharedHelper::getString(kModeKey)) ? QStringLiteral("original") : QStringLiteral("smart");
}

QCoro::Task<QString> PicLookDisplaySettings::loadImageSize()
{
    co_return isFullscreenSize(SharedHelper::getString(kSizeKey)) ? QStringLiteral("fullscreen") : QStringLiteral("original");
}

QCoro::Task<> PicLookDisplaySettings::save(QString mode)
{
    SharedHelper::setString(kModeKey, isOriginal(mode) ? QStringLiteral("original") : QStringLiteral("smart"));
    co_return;
}

QCoro::Task<> PicLookDisplaySettings::saveImageSize(QString size)
{
    SharedHelper::setString(kSizeKey, isFullscreenSize(size) ? QStringLiteral("fullscreen") : QStringLiteral("original"));
    co_return;
}
