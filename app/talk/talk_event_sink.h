/*
 * Interface for the talk controller's report handlers: page entries, clicks, route changes and the
 * two exit steps. Every member is pure virtual, so an implementer supplies all five.
 */
#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// What TalkEvents forwards to: the talk controller, once one is bound.
class TalkEventSink
{
public:
    virtual ~TalkEventSink() = default;

    virtual void onPageEnter(const QString &page, const QString &route, const QString &targetId,
                             const QString &targetName, const QString &targetType) = 0;
    // The click report takes the target id and type first, then metadata and page name, with the
    // target name last.
    virtual void trackClick(const QString &actionName, const QString &targetId, const QString &targetType,
                            const Json &metadata, const std::optional<QString> &pageName,
                            const QString &targetName) = 0;
    virtual void onRouteNameChanged(const QString &route) = 0;
    virtual QCoro::Task<> ensureExitGuards() = 0;
    virtual QCoro::Task<> prepareForExit(QString reason) = 0;
};
