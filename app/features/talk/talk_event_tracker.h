#pragma once

#include "features/talk/talk_event.h"
#include "features/talk/talk_session.h"

#include <QDateTime>
#include <QList>
#include <functional>
#include <optional>

// Notes what the salesperson shows while a talk records: pages entered and left, clicks, the
// start, the end and interruptions. Events are only recorded while the attached record is
// recording; the current page is followed always, so the first change after a start leaves the
// right page.
class TalkEventTracker final
{
public:
    struct Track
    {
        std::optional<QDateTime> at;
        std::optional<qint64> durationMs;
        Json metadata = Json::object();
        std::optional<QString> pageName;
        std::optional<QString> routeName;
        QString targetId;
        QString targetName;
        QString targetType;
    };

    void attach(const TalkSession &record);
    void detach();
    // Replaces the attached record (the server's id arrived, or the closing events follow).
    void setRecord(const std::optional<TalkSession> &record) { _record = record; }
    const std::optional<TalkSession> &record() const { return _record; }

    QList<TalkEvent> drain();
    int buffered() const { return int(_buffer.size()); }

    void track(const QString &actionName, const QString &eventType);
    void track(const QString &actionName, const QString &eventType, const Track &options);
    void trackClick(const QString &actionName, const Json &metadata, const std::optional<QString> &pageName,
                    const QString &targetId, const QString &targetName, const QString &targetType);
    void onPageEnter(const QString &page, const QString &route, const QString &targetId = {},
                     const QString &targetName = {}, const QString &targetType = {});
    void onRouteNameChanged(const QString &route);
    void flushPageLeave();

    QString currentRoute() const { return _route; }
    QString currentPage() const { return _page; }

    void setClockForTests(std::function<QDateTime()> clock) { _clock = std::move(clock); }

private:
    bool recording() const;
    QDateTime now() const;
    void resetPage();
    void setPage(const QString &page, const QString &route, const QString &targetId, const QString &targetName,
                 const QString &targetType);
    static Json withTitle(Json metadata, const QString &targetName);

    std::optional<TalkSession> _record;
    QList<TalkEvent> _buffer;
    QString _route;
    QString _page;
    QString _targetType;
    QString _targetId;
    Json _metadata = Json::object();
    std::optional<QDateTime> _enteredAt;
    std::function<QDateTime()> _clock;
};
