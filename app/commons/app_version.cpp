/*
 * Answers whether a version text offered from outside is newer than the one built into the
 * application. The comparison splits both texts on dots and compares the parts left to right as
 * decimal numbers. The first unequal part decides, and when every shared part is equal the text
 * with more parts wins.
 */
#include "commons/app_version.h"

#include "build_settings.h"

#include <QStringList>

QString AppVersion::current() { return QString::fromUtf8(kestrova::build::kAppVersion); }

bool AppVersion::isNewer(const QString &remote) { return isNewer(remote, current()); }

// A part that is empty or is not a decimal number counts as 0, so "26.x" compares like "26.0".
static qint64 partNumber(const QString &part)
{
    bool ok = false;
    const qint64 value = part.toLongLong(&ok, 10);
    return ok ? value : 0;
}

bool AppVersion::isNewer(const QString &remote, const QString &local)
{
    const QStringList localParts = local.split(QLatin1Char('.'));
    const QStringList remoteParts = remote.split(QLatin1Char('.'));
    const qsizetype common = std::min(localParts.size(), remoteParts.size());
    for (qsizetype i = 0; i < common; ++i) {
        const qint64 mine = partNumber(localParts[i]);
        const qint64 theirs = partNumber(remoteParts[i]);
        if (mine < theirs)
            return true;
        if (mine > theirs)
            return false;
    }
    return remoteParts.size() > localParts.size();
}
