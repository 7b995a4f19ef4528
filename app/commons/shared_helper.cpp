// Placeholder until the real store lands: values live in memory only.
#include "commons/shared_helper.h"

#include <QHash>

// Every value lives in this function-local static, keyed by name and paired with the type text it
// was stored under; values are kept for the process's lifetime only.
static QHash<QString, QPair<QString, QVariant>> &store()
{
    static QHash<QString, QPair<QString, QVariant>> s;
    return s;
}

static QVariant defaultFor(const QString &type)
{
    // A read of an absent or mismatched key yields this: "nohave" for strings, -1 for int and
    // double, false for bool, and an invalid QVariant for any other type text.
    if (type == "string") return QString("nohave");
    if (type == "int" || type == "double") return qint64(-1);
    if (type == "bool") return false;
    return {};
}

SharedHelper::Read SharedHelper::getValue(const QString &key, const QString &type)
{
    auto it = store().find(key);
    if (it == store().end())
        return {defaultFor(type), true, {}};
    // The stored type text must match exactly: a key set by setInt and read by getString yields
    // "nohave" with ok false.
    if (it->first != type)
        return {defaultFor(type), false, "type mismatch"};
    return {it->second, true, {}};
}
bool SharedHelper::setValue(const QString &key, const QVariant &value, const QString &type)
{
    // Overwrites any earlier value and type under the key, so the last write decides the type.
    store().insert(key, {type, value});
    return true;
}
void SharedHelper::removeValue(const QString &key) { store().remove(key); }
QString SharedHelper::getString(const QString &key) { return getValue(key, "string").value.toString(); }
// An absent key gives -1, the qint64 default converted through toLongLong.
qint64 SharedHelper::getInt(const QString &key) { return getValue(key, "int").value.toLongLong(); }
double SharedHelper::getDouble(const QString &key) { return getValue(key, "double").value.toDouble(); }
bool SharedHelper::getBool(const QString &key) { return getValue(key, "bool").value.toBool(); }
void SharedHelper::setString(const QString &key, const QString &value) { setValue(key, value, "string"); }
void SharedHelper::setInt(const QString &key, qint64 value) { setValue(key, value, "int"); }
void SharedHelper::setDouble(const QString &key, double value) { setValue(key, value, "double"); }
void SharedHelper::setBool(const QString &key, bool value) { setValue(key, value, "bool"); }
// A blank or whitespace-only name is stored as "nohave", the string default, so a later read
// cannot tell it from a never-set key.
void SharedHelper::setNowCustomerName(const QString &name) { setString("nowcustomername", name.trimmed().isEmpty() ? "nohave" : name.trimmed()); }
void SharedHelper::setNowCustomerPhone(const QString &phone) { setString("nowcustomephone", phone.trimmed().isEmpty() ? "nohave" : phone.trimmed()); }
void SharedHelper::syncNowCustomerPhoneFromEnrolled() {}
QString SharedHelper::netListCustomerNameOrEmpty() { return {}; }
QString SharedHelper::netListCustomerPhoneOrEmpty() { return {}; }
QString SharedHelper::storePath() { return {}; }
void SharedHelper::resetForTests() { store().clear(); }
