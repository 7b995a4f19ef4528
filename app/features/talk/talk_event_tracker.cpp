/*
 * Turns page changes and clicks into TalkEvents buffered for the attached talk record. onPageEnter
 * and onRouteNameChanged follow the current page, emitting a page_leave for the old page and then
 * a page_enter for the new one. track builds each event and drops it unless the record is
 * recording, and drain hands the buffer over. detach emits the final page_leave before dropping
 * the record.
 */
#include "features/talk/talk_event_tracker.h"

#include "features/talk/talk_page_catalog.h"

void TalkEventTracker::attach(const TalkSession &record)
{
    _record = record;
    // Discards the earlier record's undrained events without emitting anything.
    _buffer.clear();
    resetPage();
}

void TalkEventTracker::detach()
{
    // Must run before the reset: flushPageLeave needs the record and the page still set to emit
    // the final page_leave.
    flushPageLeave();
    _record.reset();
    resetPage();
}

QList<TalkEvent> TalkEventTracker::drain()
{
    // A moved-from list is only valid, not known to be empty; clear() makes it empty for the next
    // events.
    QList<TalkEvent> events = std::move(_buffer);
    _buffer.clear();
    return events;
}

bool TalkEventTracker::recording() const { return _record && _record->status == TalkSessionStatus::recording; }

QDateTime TalkEventTracker::now() const { return _clock ? _clock() : QDateTime::currentDateTime(); }

void TalkEventTracker::resetPage()
{
    _route.clear();
    _page.clear();
    _targetType.clear();
    _targetId.clear();
    _metadata = Json::object();
    _enteredAt.reset();
}

Json TalkEventTracker::withTitle(Json metadata, const QString &targetName)
{
    // A blank name returns the metadata unchanged, even when it is not an object. Otherwise a
    // non-object is replaced by an object before "title" is set.
    const QString title = targetName.trimmed();
    if (title.isEmpty())
        return metadata;
    if (!metadata.is_object())
        metadata = Json::object();
    metadata["title"] = toStd(title);
    return metadata;
}

void TalkEventTracker::track(const QString &actionName, const QString &eventType)
{
    track(actionName, eventType, Track());
}

void TalkEventTracker::track(const QString &actionName, const QString &eventType, const Track &o)
{
    if (!recording())
        return;
    const TalkSession &record = *_record;
    // Each option that is set overrides the clock, the current route or the current page; each
    // unset one falls back to it.
    const QDateTime time = o.at.value_or(now());
    const QString route = o.routeName.value_or(_route);
    const QString page = o.pageName.value_or(_page);
    QString targetType = o.targetType;
    QString targetId = o.targetId;
    // Defaults apply only when both type and id are empty. Session start and end point at the
    // customer (its id, else its phone), and other events point at the page (the route, else the
    // page label).
    if (targetType.isEmpty() && targetId.isEmpty()) {
        if (eventType == QLatin1String("session_start") || eventType == QLatin1String("session_end")) {
            targetType = QStringLiteral("customer");
            targetId = record.customerId.isEmpty() ? record.customerPhone : record.customerId;
        } else {
            targetType = QStringLiteral("page");
            targetId = route.isEmpty() ? page : route;
        }
    }
    TalkEvent event;
    event.talkSessionId = record.talkSessionId;
    event.userId = record.userId;
    event.customerId = record.customerId;
    event.eventType = eventType;
    event.eventTime = time;
    // The offset is measured from the record's start and clamped at 0. A start that is invalid or
    // at the epoch gives 0. For example, a start of 10:00:00.000 and an event at 10:00:02.500 give
    // 2500.
    const bool startKnown = record.startedAt.isValid() && record.startedAt.toMSecsSinceEpoch() > 0;
    event.offsetMs = startKnown ? std::max<qint64>(0, record.startedAt.msecsTo(time)) : 0;
    event.routeName = route;
    event.pageName = page;
    event.actionName = actionName;
    event.targetType = targetType;
    event.targetId = targetId;
    event.durationMs = o.durationMs;
    event.metadata = withTitle(o.metadata, o.targetName);
    _buffer.append(std::move(event));
}

void TalkEventTracker::trackClick(const QString &actionName, const Json &metadata,
                                  const std::optional<QString> &pageName, const QString &targetId,
                                  const QString &targetName, const QString &targetType)
{
    Track options;
    options.metadata = metadata.is_object() ? metadata : Json::object();
    options.pageName = pageName;
    options.targetId = targetId;
    options.targetName = targetName;
    options.targetType = targetType;
    track(actionName, QStringLiteral("click"), options);
}

void TalkEventTracker::setPage(const QString &page, const QString &route, const QString &targetId,
                               const QString &targetName, const QString &targetType)
{
    _route = route;
    _page = page;
    // For example, setPage("Home", "/home") with no target gives type "page" and id "/home".
    _targetType = targetType.isEmpty() ? QStringLiteral("page") : targetType;
    _targetId = targetId.isEmpty() ? route : targetId;
    _metadata = withTitle(Json::object(), targetName);
    _enteredAt = now();
}

void TalkEventTracker::onPageEnter(const QString &page, const QString &route, const QString &targetId,
                                   const QString &targetName, const QString &targetType)
{
    // While not recording, the page and its entry stamp are only remembered, and no event is
    // emitted.
    if (!recording()) {
        setPage(page, route, targetId, targetName, targetType);
        return;
    }
    // Same route and page means no new enter. A non-blank name only updates the target and title
    // carried by the later page_leave.
    if (route == _route && page == _page) {
        if (targetName.trimmed().isEmpty())
            return;
        if (!targetType.isEmpty())
            _targetType = targetType;
        if (!targetId.isEmpty())
            _targetId = targetId;
        _metadata = withTitle(Json::object(), targetName);
        return;
    }
    // The old page must be flushed before setPage overwrites the route, the page and the entry
    // stamp.
    flushPageLeave();
    setPage(page, route, targetId, targetName, targetType);
    Track options;
    // The enter event reuses the entry stamp set by setPage, so the later page_leave's duration
    // counts from the same instant.
    options.at = _enteredAt;
    options.routeName = _route;
    options.pageName = _page;
    options.targetType = _targetType;
    options.targetId = _targetId;
    options.metadata = _metadata;
    track(QStringLiteral("进入「") + _page + QStringLiteral("」"), QStringLiteral("page_enter"), options);
}

void TalkEventTracker::onRouteNameChanged(const QString &route)
{
    // The label comes from TalkPageCatalog. The target fields default inside setPage.
    onPageEnter(TalkPageCatalog::labelOf(route), route);
}

void TalkEventTracker::flushPageLeave()
{
    if (!recording()) {
        // Dropping the stamp means a page entered before this point is never reported as left.
        _enteredAt.reset();
        return;
    }
    if (_page.isEmpty() || !_enteredAt)
        return;
    const QDateTime leftAt = now();
    Track options;
    options.at = leftAt;
    options.routeName = _route;
    options.pageName = _page;
    options.targetType = _targetType.isEmpty() ? QStringLiteral("page") : _targetType;
    options.targetId = _targetId.isEmpty() ? _route : _targetId;
    options.metadata = _metadata;
    // For example, entering at 10:00:00 and leaving at 10:00:45 gives 45000. A clock that went
    // backwards gives 0.
    options.durationMs = std::max<qint64>(0, _enteredAt->msecsTo(leftAt));
    track(QStringLiteral("离开「") + _page + QStringLiteral("」"), QStringLiteral("page_leave"), options);
    _enteredAt.reset();
}
