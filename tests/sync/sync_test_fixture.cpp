/*
 * Sets up a sync test: shared settings are written, the shop folder is resolved, and a fresh
 * SyncEngine is built on the real download service, with an upload gate that reads the fixture's
 * allowUpload flag. Bus events are subscribed in three groups: routed to the engine only, routed
 * and recorded, and recorded only. The query helpers read the recorded events and the standin's
 * requests. TearDown removes every listener before destroying the engine, so no callback reaches a
 * freed engine.
 */
#include "sync/sync_test_fixture.h"

#include "commons/event_bus.h"
#include "support/real_sync_downloads.h"
#include "commons/storage/shared_helper.h"
#include "support/test_env.h"

#include <QFile>

void SyncFixture::SetUp()
{
    StandinFixture::SetUp();
    // These settings are written before the engine is constructed, so they are already in place
    // when the first event reaches it.
    SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop1"));
    SharedHelper::setString(QStringLiteral("imagesize_desk"), QStringLiteral("2250"));
    // Every path that media() and the tests build starts from this folder.
    _shopDir = TestEnv::run(resolveShopDataDirectory());

    // The gate lambda reads allowUpload on every call, so a test can flip the flag in the middle
    // of a run. It captures this, so TearDown must reset the engine before the fixture goes away.
    engine = std::make_unique<SyncEngine>(realSyncDownloads(), [this] { return allowUpload; });

    // "uploadImage" and "uploadIndexVideo" are also in the record-only group below, so those two
    // get two listeners each: one routes them and one records them.
    for (const char *event : {"uploadImage", "uploadIndexVideo", "startCatelogo", "uploadTaocan", "uploadFilm"}) {
        const QString name = QString::fromLatin1(event);
        // The name is captured by value because the loop's QString dies with each iteration.
        _listeners.emplace_back(name, bus().on(name, [this, name](const Json &payload) { engine->receive(name, payload); }));
    }
    // The catalogue kinds with follow-up stages, and what they emit.
    for (const char *event : {"uploadAboutMe", "uploadXinpin", "uploadWorks", "startAboutUsList", "startAboutUsDetail",
                              "startAboutUsListOther", "startAboutUsDetailOther", "startXinpinList", "startXinpinDetail",
                              "startXinpinListOther", "startXinpinDetailOther", "startWorksList", "startWorksDetail",
                              "startWorksListOther", "startWorksDetailOther", "worksSave"}) {
        const QString name = QString::fromLatin1(event);
        _listeners.emplace_back(name, bus().on(name, [this, name](const Json &payload) {
            // The event is recorded before the engine sees it, so the triggering event comes
            // before anything the engine emits from inside receive().
            _events.emplace_back(name, payload);
            engine->receive(name, payload);
        }));
    }
    for (const char *event : {"downloadProgress", "homePage", "catelogoUpdated", "catelogoImageRefreshed", "menuChange",
                              "uploadImage", "uploadIndexVideo", "taocan", "films", "boVideo"}) {
        const QString name = QString::fromLatin1(event);
        _listeners.emplace_back(name, bus().on(name, [this, name](const Json &payload) { _events.emplace_back(name, payload); }));
    }
}

void SyncFixture::TearDown()
{
    // Listeners are removed first, so an emit that arrives while the engine is being torn down
    // finds no subscriber.
    for (const auto &[name, id] : _listeners)
        bus().off(name, id);
    engine.reset();
}

QString SyncFixture::media(const QString &folder, const QString &name) const
{
    // For example, folder "108" and name "2250_108_d2.jpg" give
    // <shopDir>/imagedatas/108/2250_108_d2.jpg.
    return _shopDir + QStringLiteral("/imagedatas/") + folder + '/' + name;
}

QStringList SyncFixture::eventNames() const
{
    QStringList names;
    for (const auto &[name, payload] : _events)
        if (name != QLatin1String("downloadProgress"))
            names << name;
    return names;
}

std::vector<Json> SyncFixture::payloadsOf(const QString &event) const
{
    std::vector<Json> found;
    for (const auto &[name, payload] : _events)
        if (name == event)
            found.push_back(payload);
    return found;
}

bool SyncFixture::waitForEvent(const QString &event, int count, int timeoutMs) const
{
    // Polls the recorded events until at least count of them carry this name, and returns false if
    // timeoutMs passes first.
    return TestEnv::waitUntil([&] { return countOf(event) >= count; }, timeoutMs);
}

int SyncFixture::requestsFor(const QString &path) const
{
    int n = 0;
    // Matches request.path exactly, so a query string has to be kept out of that field for the
    // count to hold.
    for (const StandinRequest &request : standin.requests())
        if (request.path == path)
            ++n;
    return n;
}

Json SyncFixture::readJsonFile(const QString &path) const
{
    // A file that doesn't parse yields a default Json, so a comparison fails visibly instead of
    // throwing.
    return parseJson(TestEnv::readFile(path)).value_or(Json());
}

Json SyncFixture::homeItem(const QString &url, const QString &name)
{
    // The type is always "jpg" and the index always 0.
    return Json{{"url", toStd(url)}, {"name", toStd(name)}, {"type", "jpg"}, {"index", 0}};
}
