/*
 * Decides whether a decoded shopInfo.dat value is a usable home-menu map. It reads the file
 * through the recovery reader, which falls back to the backup when this check fails.
 */
#include "sync/shop_info_file.h"

#include "data/catalogue_record_check.h"
#include "data/home_menu_entry.h"

bool ShopInfoFile::isMenuMap(Json &value)
{
    if (!value.is_object())
        return false;
    const auto types = value.find("shop_type");
    // A missing or non-array shop_type is left to the menu decoding.
    if (types != value.end() && types->is_array()
        && CatalogueRecordCheck::keepAccepted(CatalogueRecordCheck::Kind::shopType, *types).everyRecordRefused())
        return false;
    return HomeMenuEntry::fromJson(value).has_value();
}

QCoro::Task<JsonFileResult> ShopInfoFile::read(QString path)
{
    QCoro::Task<JsonFileResult> reading = RecoveryFileReader::readJsonWithBackup(std::move(path), &isMenuMap, kMaxBytes);
    co_return co_await std::move(reading);
}
