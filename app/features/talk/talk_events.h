#pragma once

#include "commons/json_util.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class TalkEventTarget;

// Static entry point through which screens report pages and clicks to the talk controller.
// Until a target is bound every report is dropped.
class TalkEvents final
{
public:
    TalkEvents() = delete;

    // The one target reports go to; it is asked to install its exit guards (not waited for).
    // Null unbinds. The target must outlive its binding.
    static void bind(TalkEventTarget *target);
    // Forgets the target if it is the bound one.
    static void unbind(TalkEventTarget *target);
    static TalkEventTarget *bound();

    static void page(const QString &pageLabel, const QString &routeName, const QString &targetId = {},
                     const QString &targetName = {}, const QString &targetType = {});
    static void click(const QString &action, const QString &targetId, const QString &targetType,
                      const Json &metadata = Json::object(), const std::optional<QString> &pageName = std::nullopt,
                      const QString &targetName = {});
    // Records the page of a running talk.
    static void route(const QString &name);
    // The name of an item for a report: an object's first non-null "title", "name" or
    // "product_name", else the item itself; as trimmed text, empty for null and for an object
    // without any of the three.
    static QString titleOf(const Json &item);
    // Stops and clears a running talk when a session ends; done at once while none is bound.
    static QCoro::Task<> forceStopAndClear();
};
