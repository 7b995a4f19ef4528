#include "sync/shop_info_file.h"

#include "data/home_menu_entry.h"

bool ShopInfoFile::isMenuMap(const Json &value)
{
    return value.is_object() && HomeMenuEntry::fromJson(value).has_value();
}

QCoro::Task<JsonFileResult> ShopInfoFile::read(QString path)
{
    QCoro::Task<JsonFileResult> reading = RecoveryFileReader::readJsonWithBackup(std::move(path), &isMenuMap, kMaxBytes);
    co_return co_await std::move(reading);
}
