#include "sync/shop_info_file.h"

QCoro::Task<JsonObjectResult> ShopInfoFile::read(QString path)
{
    QCoro::Task<JsonObjectResult> reading = JsonObjectFileReader::readWithBackup(std::move(path), kMaxBytes);
    co_return co_await std::move(reading);
}
