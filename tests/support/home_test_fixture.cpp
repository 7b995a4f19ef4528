#include "support/home_test_fixture.h"

#include "commons/storage/app_logger.h"
#include "commons/net/dio_client.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/app_route_observer.h"
#include "commons/ui/navigator.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QHBoxLayout>
#include <QStandardPaths>
#include <QWidget>

void HomeFixture::SetUp()
{
    StandinFixture::SetUp();
    DioClient::setServerUrlForTests(baseUrl());
    SharedHelper::setString(QStringLiteral("keynumber"), QString::fromLatin1(kShopId));
    SharedHelper::setString(QStringLiteral("username"), QStringLiteral("sales1"));
    SharedHelper::setString(QStringLiteral("session_token"), QStringLiteral("sess-1"));
    SharedHelper::setString(QStringLiteral("isLogin"), QStringLiteral("yes"));
    // Event times are measured in milliseconds from here, so eventTimeMs compares arrivals within
    // one test.
    _clock.start();
    for (const char *name : {"uploadAboutMe", "uploadXinpin", "uploadTaocan", "uploadFilm", "startCatelogo",
                             "uploadWorks", "menuChange", "dioError"}) {
        const QString event = QString::fromLatin1(name);
        // The listener ids are kept so TearDown can remove exactly these listeners; the lambda
        // captures this, so it must not outlive the fixture.
        _listeners.emplace_back(event, bus().on(event, [this, event](const Json &payload) {
                                    _events.push_back({event, payload, _clock.elapsed()});
                                }));
    }
}

void HomeFixture::TearDown()
{
    for (const auto &[name, id] : _listeners)
        bus().off(name, id);
}

Navigator *HomeFixture::mountNavigator(QWidget &window)
{
    window.resize(1280, 800);
    auto *navigator = new Navigator(&window);
    navigator->addObserver(&appRouteObserver());
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator);
    Navigator::setGlobal(navigator);
    window.show();
    return navigator;
}

QString HomeFixture::shopDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/velmora/")
           + QString::fromLatin1(kShopId);
}

QStringList HomeFixture::requestRoutes() const
{
    QStringList routes;
    for (const StandinRequest &request : standin.requests()) {
        // Requests with no module are left out of the list.
        if (!request.module.isEmpty())
            routes << request.module + u'/' + request.action;
    }
    return routes;
}

int HomeFixture::requestCount(const QString &action) const
{
    // Counts only requests to module "index" that have the given action.
    return int(standin.requestsFor(QStringLiteral("index"), action).size());
}

QStringList HomeFixture::eventNames() const
{
    QStringList names;
    for (const Event &event : _events)
        names << event.name;
    return names;
}

std::vector<Json> HomeFixture::payloadsOf(const QString &event) const
{
    std::vector<Json> payloads;
    for (const Event &e : _events) {
        if (e.name == event)
            payloads.push_back(e.payload);
    }
    return payloads;
}

bool HomeFixture::waitForEvent(const QString &event, int timeoutMs) const
{
    // Polls the recorded events until one with this name has arrived; returns false once timeoutMs
    // passes.
    return TestEnv::waitUntil([&] { return eventNames().contains(event); }, timeoutMs);
}

QStringList HomeFixture::linesWith(const QString &fragment) { return LogCapture::mirrorLinesWith(fragment); }

// Unlike linesWith, which flushes the logger first, this reads the file as it stands on each poll.
bool HomeFixture::waitForLine(const QString &fragment, int timeoutMs)
{
    // Polls the file itself: lines land there from the logger's worker without waiting on it.
    return TestEnv::waitUntil(
        [&] { return QString::fromUtf8(TestEnv::readFile(AppLogger::mirrorLogPath())).contains(fragment); }, timeoutMs);
}

Json HomeFixture::worksPage(const std::vector<int> &ids)
{
    Json works = Json::array();
    for (int id : ids)
        works.push_back({{"id", std::to_string(id)}, {"name", "作品" + std::to_string(id)}});
    return {{"code", "1"}, {"msg", "ok"}, {"works", works}};
}

void HomeFixture::serveWorks(int total)
{
    // A fixed scramble, so that sorting has work to do: 7 is coprime to any total used here
    // that is not a multiple of 7.
    std::vector<int> ids;
    for (int i = 0; i < total; ++i)
        ids.push_back((i * 7) % total + 1);
    standin.setHandler(QStringLiteral("Localg"), QStringLiteral("index"), QStringLiteral("allworks"),
                       [ids](const StandinRequest &request) {
                           const int page = request.field(QStringLiteral("page")).toInt();
                           const int perPage = request.field(QStringLiteral("page_number")).toInt();
                           std::vector<int> slice;
                           // Pages are counted from 1: page 2 with page_number 4 takes indices 4
                           // to 7, here 9, 6, 3, 10. A page past the end gets an empty works list.
                           for (int i = (page - 1) * perPage; i < int(ids.size()) && i < page * perPage; ++i)
                               slice.push_back(ids[std::size_t(i)]);
                           return StandinReply::json(worksPage(slice));
                       });
}
