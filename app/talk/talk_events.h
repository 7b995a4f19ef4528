#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// What a bound talk controller takes from the screens' reports.
class TalkEventSink
{
public:
    virtual ~TalkEventSink() = default;
    virtual void onRouteNameChanged(const QString &route) = 0;
    virtual void trackClick(const QString &actionName, const Json &metadata, const std::optional<QString> &pageName,
                            const QString &targetId, const QString &targetName, const QString &targetType) = 0;
};

// Static entry point through which screens report pages and clicks to the talk controller.
// Until a controller is bound every report is ignored; the talk sessions fill these in.
class TalkEvents final
{
public:
    TalkEvents() = delete;

    // Makes sink the receiver of every report (not owned); null unbinds.
    static void bind(TalkEventSink *sink);
    static TalkEventSink *bound();

    // Records the page of a running talk; nothing while no controller is bound.
    static void route(const QString &name);
    // Records a click of a running talk; nothing while no controller is bound.
    static void click(const QString &actionName, const QString &targetId, const QString &targetType,
                      const Json &metadata = Json::object(), const std::optional<QString> &pageName = std::nullopt,
                      const QString &targetName = QString());
    // Stops and clears a running talk when a session ends; done at once while no controller is bound.
    static QCoro::Task<> forceStopAndClear();
};
