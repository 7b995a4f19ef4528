#pragma once

#include <QString>
#include <QVariant>

// Typed preference store. Reads of a missing key give the type's default ("nohave", -1, false);
// a key keeps the type it was last written with. Values live in a JSON file (owner-only, as it
// holds the session token) in the application's config folder, replaced atomically so the types
// survive restarts. Reads and writes of the in-memory store are synchronous and may come from any
// thread; the file is written once per event-loop turn for all changes of that turn, and at exit.
class SharedHelper final
{
public:
    SharedHelper() = delete;

    // Type names: "string", "int", "double", "bool". A read with another type than the stored
    // one fails: ok is false and the value is the type's default. A missing "double" reads as
    // the integer -1; an unknown type name reads as no value.
    struct Read
    {
        QVariant value;
        bool ok = true;
        QString error;
    };
    static Read getValue(const QString &key, const QString &type);
    // False (and nothing stored) when the value is not of the named type; an unknown type name
    // stores nothing and succeeds. A failing file write is logged when it happens; the value then
    // holds for this run only.
    static bool setValue(const QString &key, const QVariant &value, const QString &type);
    static void removeValue(const QString &key);
    // Writes pending changes now. False when the file could not be written (logged).
    static bool flush();
    // How often this process has written the store file.
    static int fileWriteCount();

    // Never-failing typed reads: a failed read is logged and gives the default.
    static QString getString(const QString &key);
    static qint64 getInt(const QString &key);
    static double getDouble(const QString &key);
    static bool getBool(const QString &key);
    static void setString(const QString &key, const QString &value);
    static void setInt(const QString &key, qint64 value);
    static void setDouble(const QString &key, double value);
    static void setBool(const QString &key, bool value);

    // The customer whose server lists are viewed ("nohave" = none).
    static void setNowCustomerName(const QString &name);
    static void setNowCustomerPhone(const QString &phone);
    static void syncNowCustomerPhoneFromEnrolled();
    static QString netListCustomerNameOrEmpty();
    static QString netListCustomerPhoneOrEmpty();

    // Where the store lives. resetForTests() writes pending changes (as an exit would), then the
    // store is reloaded from disk on the next access.
    static QString storePath();
    static void resetForTests();
};
