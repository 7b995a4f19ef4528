#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class TalkEventTarget;

// Static entry point through which screens report pages and clicks to the talk controller.
// Until a target is bound every report is ignored.
class TalkEvents final
{
public:
    TalkEvents() = delete;

    // The one target reports go to; null unbinds. The target must outlive its binding.
    static void bind(TalkEventTarget *target);
    static TalkEventTarget *bound();

    // Records the page of a running talk; nothing while no controller is bound.
    static void route(const QString &name);
    static void click(const QString &action, const QString &targetId, const QString &targetType,
                      const Json &metadata = Json::object(), const std::optional<QString> &pageName = std::nullopt,
                      const QString &targetName = {});
    static void page(const QString &pageLabel, const QString &routeName, const QString &targetId = {},
                     const QString &targetName = {}, const QString &targetType = {});
    // For a map the first non-null of "title", "name", "product_name", else the value; trimmed text.
    static QString titleOf(const Json &value);
    // Stops and clears a running talk when a session ends; done at once while no controller is bound.
    static QCoro::Task<> forceStopAndClear();
};
