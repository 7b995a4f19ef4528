#pragma once

#include <QString>

// The application's own version and the comparison with the version the server offers.
class AppVersion final
{
public:
    AppVersion() = delete;

    static QString current(); // "26.09.29"
    // Whether remote is newer than current(): dotted parts compared as decimal numbers from the
    // left (a part that is no number counts as 0); equal common parts make the longer one newer.
    static bool isNewer(const QString &remote);
    static bool isNewer(const QString &remote, const QString &local);
};
