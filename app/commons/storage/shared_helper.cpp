#include "commons/storage/shared_helper.h"

#include "commons/storage/app_logger.h"
#include "commons/json_util.h"
#include "commons/storage/posix_io.h"

#include <QCoreApplication>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

const QString kNohave = QStringLiteral("nohave");
const QString kTagStorage = QStringLiteral("storage");
// The store holds a few dozen short values and the grid layouts; a megabyte is far beyond it.
constexpr qint64 kMaxStoreFileBytes = 1024 * 1024;

// The store file holds one JSON object; each value keeps its JSON kind (text, integer, real with
// its decimal point, boolean), which is how a key keeps its type across restarts. Values are
// never logged: some of them (the session token) must not reach a log line.
struct PreferenceStore
{
    QMutex mutex;
    bool loaded = false;
    Json values = Json::object();
    bool dirty = false;          // values changed since the file was last written
    bool writeScheduled = false; // a write is queued for the next event-loop turn
    bool exitHookSet = false;
    int fileWrites = 0;
};

PreferenceStore &store()
{
    static PreferenceStore instance;
    return instance;
}

// A store file that cannot be read is moved aside rather than overwritten by the next write.
void setAsideBrokenFile(const QString &path, const QString &reason = {})
{
    const QString aside = path + ".broken-" + QString::number(QDateTime::currentMSecsSinceEpoch());
    QFile::rename(path, aside);
    AppLogger::warn(kTagStorage, "prefs_file_unreadable path=" + path + " moved_to=" + aside
                                     + (reason.isEmpty() ? QString() : " reason=" + reason));
}

void ensureLoaded(PreferenceStore &s)
{
    if (s.loaded)
        return;
    s.loaded = true;
    s.values = Json::object();
    const QString path = SharedHelper::storePath();
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::warn(kTagStorage, "prefs_file_unreadable path=" + path + " error=" + file.errorString());
        setAsideBrokenFile(path);
        return;
    }
    // The first read happens on the UI thread before the window shows: a file far beyond what
    // the store ever writes is set aside unread instead of parsed there.
    if (file.size() > kMaxStoreFileBytes) {
        file.close();
        setAsideBrokenFile(path, "too_large bytes=" + QString::number(QFileInfo(path).size()));
        return;
    }
    std::optional<Json> parsed = parseJson(file.readAll());
    file.close();
    if (!parsed || !parsed->is_object()) {
        setAsideBrokenFile(path);
        return;
    }
    s.values = std::move(*parsed);
}

// The store holds the session token: its folder and the file are owner-only.
bool save(PreferenceStore &s)
{
    const QString path = SharedHelper::storePath();
    ensurePrivateDir(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(dumpJson(s.values, 2).toUtf8());
        if (file.commit()) {
            s.dirty = false;
            ++s.fileWrites;
            return true;
        }
    }
    AppLogger::error(kTagStorage, "pref_save_failed path=" + path, file.errorString());
    return false;
}

bool writeIfDirty()
{
    PreferenceStore &s = store();
    QMutexLocker lock(&s.mutex);
    s.writeScheduled = false;
    return !s.dirty || save(s);
}

// Changes made in one event-loop turn (a sign-in, the logout reset) cost one file write. Without
// an event loop to batch in, the write happens at once. Called with the mutex held.
void scheduleWrite(PreferenceStore &s)
{
    s.dirty = true;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        save(s);
        return;
    }
    if (!s.exitHookSet) {
        s.exitHookSet = true;
        qAddPostRoutine([] { writeIfDirty(); });
        std::atexit([] { writeIfDirty(); });
    }
    if (s.writeScheduled)
        return;
    s.writeScheduled = true;
    QMetaObject::invokeMethod(app, [] { writeIfDirty(); }, Qt::QueuedConnection);
}

QString kindOf(const Json &value)
{
    if (value.is_string())
        return QStringLiteral("string");
    if (value.is_number_integer())
        return QStringLiteral("int");
    if (value.is_number_float())
        return QStringLiteral("double");
    if (value.is_boolean())
        return QStringLiteral("bool");
    return QStringLiteral("unknown");
}

bool isKnownType(const QString &type)
{
    return type == "string" || type == "int" || type == "double" || type == "bool";
}

QVariant defaultFor(const QString &type)
{
    if (type == "string")
        return kNohave;
    if (type == "int" || type == "double")
        return QVariant::fromValue<qint64>(-1);
    if (type == "bool")
        return false;
    return {};
}

QVariant toVariant(const Json &value)
{
    if (value.is_string())
        return fromStd(value.get<std::string>());
    if (value.is_number_integer())
        return QVariant::fromValue<qint64>(value.get<qint64>());
    if (value.is_number_float())
        return value.get<double>();
    return value.get<bool>();
}

bool isIntegerType(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    case QMetaType::ULongLong:
        return value.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
    default:
        return false;
    }
}

bool isDoubleType(const QVariant &value)
{
    const int id = value.metaType().id();
    // NaN and infinity have no JSON form and would not survive a restart.
    return (id == QMetaType::Double || id == QMetaType::Float) && std::isfinite(value.toDouble());
}

// The value as it is stored, or nullopt when it is not of the named type.
std::optional<Json> typedJson(const QVariant &value, const QString &type)
{
    if (type == "string" && value.metaType().id() == QMetaType::QString)
        return Json(toStd(value.toString()));
    if (type == "int" && isIntegerType(value))
        return Json(value.toLongLong());
    if (type == "double" && isDoubleType(value))
        return Json(value.toDouble());
    if (type == "bool" && value.metaType().id() == QMetaType::Bool)
        return Json(value.toBool());
    return std::nullopt;
}

QVariant readOrDefault(const QString &key, const QString &type)
{
    const SharedHelper::Read read = SharedHelper::getValue(key, type);
    if (!read.ok)
        AppLogger::warn(kTagStorage, "pref_read_failed key=" + key + " type=" + type + " error=" + read.error);
    return read.value;
}

// "nohave", blank and missing all mean "none".
QString trimmedOrEmpty(const QString &stored)
{
    const QString trimmed = stored.trimmed();
    return trimmed == kNohave ? QString() : trimmed;
}

QString trimmedOrNohave(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? kNohave : trimmed;
}

} // namespace

SharedHelper::Read SharedHelper::getValue(const QString &key, const QString &type)
{
    if (!isKnownType(type))
        return {QVariant(), true, {}};
    PreferenceStore &s = store();
    QMutexLocker lock(&s.mutex);
    ensureLoaded(s);
    const auto it = s.values.find(toStd(key));
    if (it == s.values.end())
        return {defaultFor(type), true, {}};
    const QString stored = kindOf(*it);
    if (stored != type)
        return {defaultFor(type), false, "type mismatch: stored " + stored + ", read as " + type};
    return {toVariant(*it), true, {}};
}

bool SharedHelper::setValue(const QString &key, const QVariant &value, const QString &type)
{
    if (!isKnownType(type))
        return true;
    const std::optional<Json> typed = typedJson(value, type);
    if (!typed) {
        AppLogger::warn(kTagStorage, "pref_write_rejected key=" + key + " type=" + type
                                         + " value_type=" + QString::fromLatin1(value.typeName()));
        return false;
    }
    PreferenceStore &s = store();
    QMutexLocker lock(&s.mutex);
    ensureLoaded(s);
    // Screens store what the server sends on every visit; the same value again is no change and
    // must not cost a synced file write on the UI thread. The JSON type must match too: 5 and
    // 5.0 compare equal, but a key stored as an int does not read back as a double.
    const std::string name = toStd(key);
    if (const auto found = s.values.find(name);
        found != s.values.end() && found->type() == typed->type() && *found == *typed)
        return true;
    s.values[name] = *typed;
    scheduleWrite(s);
    return true;
}

void SharedHelper::removeValue(const QString &key)
{
    PreferenceStore &s = store();
    QMutexLocker lock(&s.mutex);
    ensureLoaded(s);
    if (s.values.erase(toStd(key)) > 0)
        scheduleWrite(s);
}

bool SharedHelper::flush() { return writeIfDirty(); }

int SharedHelper::fileWriteCount()
{
    PreferenceStore &s = store();
    QMutexLocker lock(&s.mutex);
    return s.fileWrites;
}

QString SharedHelper::getString(const QString &key) { return readOrDefault(key, QStringLiteral("string")).toString(); }
qint64 SharedHelper::getInt(const QString &key) { return readOrDefault(key, QStringLiteral("int")).toLongLong(); }
double SharedHelper::getDouble(const QString &key) { return readOrDefault(key, QStringLiteral("double")).toDouble(); }
bool SharedHelper::getBool(const QString &key) { return readOrDefault(key, QStringLiteral("bool")).toBool(); }

void SharedHelper::setString(const QString &key, const QString &value) { setValue(key, value, QStringLiteral("string")); }
void SharedHelper::setInt(const QString &key, qint64 value) { setValue(key, QVariant::fromValue(value), QStringLiteral("int")); }
void SharedHelper::setDouble(const QString &key, double value) { setValue(key, value, QStringLiteral("double")); }
void SharedHelper::setBool(const QString &key, bool value) { setValue(key, value, QStringLiteral("bool")); }

void SharedHelper::setNowCustomerName(const QString &name)
{
    setString(QStringLiteral("nowcustomername"), trimmedOrNohave(name));
}

void SharedHelper::setNowCustomerPhone(const QString &phone)
{
    setString(QStringLiteral("nowcustomephone"), trimmedOrNohave(phone));
}

void SharedHelper::syncNowCustomerPhoneFromEnrolled()
{
    const QString phone = trimmedOrEmpty(getString(QStringLiteral("customerphone")));
    setString(QStringLiteral("nowcustomephone"), trimmedOrNohave(phone));
    const QString name = trimmedOrEmpty(getString(QStringLiteral("customername")));
    setNowCustomerName(name);
}

QString SharedHelper::netListCustomerNameOrEmpty() { return trimmedOrEmpty(getString(QStringLiteral("nowcustomername"))); }
QString SharedHelper::netListCustomerPhoneOrEmpty() { return trimmedOrEmpty(getString(QStringLiteral("nowcustomephone"))); }

QString SharedHelper::storePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json";
}

void SharedHelper::resetForTests()
{
    PreferenceStore &s = store();
    QMutexLocker lock(&s.mutex);
    if (s.dirty)
        save(s);
    s.loaded = false;
    s.values = Json::object();
    s.dirty = false;
}
