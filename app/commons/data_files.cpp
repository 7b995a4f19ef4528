// Placeholder until the real data-file helpers land.
#include "commons/data_files.h"
#include "commons/shared_helper.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

QCoro::Task<QString> resolveImageStorageParentDirectory()
{
    // Appends to the user's documents folder as reported by Qt; the folder is not created here.
    co_return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/velmora";
}
QCoro::Task<QString> resolveShopDataDirectory()
{
    // The stored "keynumber" value, trimmed, names the shop folder; an empty value and "nohave"
    // both give the folder "nohave".
    QString id = SharedHelper::getString("keynumber").trimmed();
    if (id.isEmpty() || id == "nohave")
        id = "nohave";
    const QString dir = (co_await resolveImageStorageParentDirectory()) + "/" + id;
    // mkpath creates every missing level, and its result is ignored, so the path comes back even
    // when creation failed.
    QDir().mkpath(dir);
    co_return dir;
}
QCoro::Task<FileResult> AtomicFileWriter::writeString(QString file, QString text, bool)
{
    QFile f(file);
    // WriteOnly truncates the target itself; on failure the error code is always -1.
    if (!f.open(QIODevice::WriteOnly))
        co_return FileResult::failure(f.errorString(), -1);
    f.write(text.toUtf8());
    co_return FileResult::success();
}
QCoro::Task<TextResult> RecoveryFileReader::readTextWithBackup(QString file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        co_return TextResult{false, {}, f.errorString()};
    co_return TextResult{true, QString::fromUtf8(f.readAll()), {}};
}
QCoro::Task<Json> RecoveryFileReader::readJsonListWithBackupFallback(QString file)
{
    auto r = co_await readTextWithBackup(file);
    // A failed read leaves the text empty, which does not parse, so unreadable files and non-list
    // content both give an empty list.
    auto j = parseJson(r.text);
    co_return (j && j->is_array()) ? *j : Json::array();
}
QCoro::Task<std::optional<Json>> decodeJsonOffMainThreadIfLarge(QString text)
{
    // Parsed at once on the calling thread, whatever the text's length.
    co_return parseJson(text);
}
