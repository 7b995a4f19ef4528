#pragma once

#include "commons/event_bus.h"
#include "commons/json_util.h"
#include "support/standin_fixture.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <ostream>
#include <utility>
#include <vector>

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

// The home screen's start-up against a fresh stand-in: the server client points at it, a
// salesperson of shop "shop-42" is signed in, and the catalogue events on the bus are recorded
// with the time they arrived.
class Navigator;
class QWidget;

class HomeFixture : public StandinFixture
{
protected:
    static constexpr const char *kShopId = "shop-42";

    void SetUp() override;
    void TearDown() override;

    QString shopDir() const;
    // The application's navigator filling window (1280 × 800, shown), with the app route
    // observer, as the global one.
    static Navigator *mountNavigator(QWidget &window);
    // "module/action" of every request the stand-in received, in order.
    QStringList requestRoutes() const;
    int requestCount(const QString &action) const;

    QStringList eventNames() const;
    std::vector<Json> payloadsOf(const QString &event) const;
    qint64 eventTimeMs(int index) const { return _events.at(std::size_t(index)).time; }
    bool waitForEvent(const QString &event, int timeoutMs = 10000) const;

    // Log lines (the mirror log) that contain fragment; waitForLine polls until one does.
    static QStringList linesWith(const QString &fragment);
    static bool waitForLine(const QString &fragment, int timeoutMs = 10000);

    // A works page reply, and a handler that serves `total` works (ids 1 … total in a scrambled
    // order) in pages as the server does.
    static Json worksPage(const std::vector<int> &ids);
    void serveWorks(int total);

private:
    struct Event
    {
        QString name;
        Json payload;
        qint64 time;
    };
    std::vector<Event> _events;
    std::vector<std::pair<QString, EventBus::ListenerId>> _listeners;
    QElapsedTimer _clock;
};
