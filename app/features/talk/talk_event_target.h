#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// What TalkEvents forwards reports to: the talk controller once it exists, a recorder in tests.
// Every report is ignored unless overridden.
class TalkEventTarget
{
public:
    virtual ~TalkEventTarget() = default;
    virtual void onRouteNameChanged(const QString &routeName) { Q_UNUSED(routeName); }
    virtual void trackClick(const QString &action, const Json &metadata, const std::optional<QString> &pageName,
                            const QString &targetId, const QString &targetName, const QString &targetType)
    {
        Q_UNUSED(action); Q_UNUSED(metadata); Q_UNUSED(pageName);
        Q_UNUSED(targetId); Q_UNUSED(targetName); Q_UNUSED(targetType);
    }
    virtual void onPageEnter(const QString &pageLabel, const QString &routeName, const QString &targetId,
                             const QString &targetName, const QString &targetType)
    {
        Q_UNUSED(pageLabel); Q_UNUSED(routeName); Q_UNUSED(targetId); Q_UNUSED(targetName); Q_UNUSED(targetType);
    }
    // Installs the guards that keep a recording talk from being lost when the app exits.
    virtual QCoro::Task<> ensureExitGuards() { co_return; }
    // Ends or clears a running talk before the app leaves the account ("kicked_offline", …).
    virtual QCoro::Task<> prepareForExit(QString reason)
    {
        Q_UNUSED(reason);
        co_return;
    }
};
