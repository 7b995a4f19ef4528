// Catalogue payloads as a proxy that changes the server's replies may deliver them: every kind
// of the sync takes them without crashing and ends its run, whatever types, sizes and names
// the records hold.
#include "commons/event_bus.h"
#include "sync/entry_section_sync.h"
#include "sync/film_sync.h"
#include "sync/home_catalogue_requests.h"
#include "sync/price_list_sync.h"
#include "sync/sync_test_fixture.h"
#include "sync/works_sync.h"
#include "support/json_fuzz.h"
#include "support/test_env.h"

#include <functional>

// Reads a works reply as the sync does.
class WorksSyncTestPeer
{
public:
    static bool isUploadWorksFetchComplete(const Json &payload) { return WorksSync::_isUploadWorksFetchComplete(payload); }
    // The working lists of a payload the sync takes, made as the sync makes them.
    static void buildListsIfTaken(const Json &payload)
    {
        if (WorksSync::_resolvesUploadWorksList(payload))
            WorksSync::buildLists(payload);
    }
};

namespace {

class CatalogueFuzzTest : public SyncFixture
{
};

QByteArray text(const Json &value) { return QByteArray::fromStdString(value.dump()); }

} // namespace

TEST_F(CatalogueFuzzTest, MutatedPayloadsOfEveryKindEndTheirRun)
{
    struct Kind
    {
        const char *event;
        Json seed;
        std::function<bool()> busy;
    };
    const std::vector<Kind> kinds = {
        {"uploadWorks", Json{{"works", catalogue.worksPage(baseUrl(), 1, 2)}, {"fetchComplete", true}},
         [&] { return engine->works().busy(); }},
        {"uploadAboutMe", catalogue.aboutUsPart(baseUrl()), [&] { return engine->aboutUs().busy(); }},
        {"uploadXinpin", catalogue.newProductsPart(baseUrl()), [&] { return engine->xinpin().busy(); }},
        {"uploadTaocan", catalogue.taocanPart(baseUrl()), [&] { return engine->priceList().busy(); }},
        {"uploadFilm", catalogue.mvPart(baseUrl()), [&] { return engine->films().busy(); }},
    };
    std::uint32_t seed = 1;
    for (const Kind &kind : kinds) {
        // Well-formed text only: a reply that is no JSON never becomes a payload.
        for (const QByteArray &mutated : JsonFuzz::mutations({text(kind.seed)}, 40, seed++, 0)) {
            const std::optional<Json> payload = parseJson(mutated);
            if (!payload)
                continue;
            bus().emit(QString::fromLatin1(kind.event), *payload);
            ASSERT_TRUE(TestEnv::waitUntil([&] { return !kind.busy(); }, 30000))
                << kind.event << " " << mutated.left(300).toStdString();
        }
    }
}

// The pieces of the catalogue requests that take a whole reply apart.
TEST(CatalogueRepliesFuzz, MutatedRepliesAreTakenApartSafely)
{
    const QList<QByteArray> seeds = {
        R"({"code":"1","data":{"aboutus":[{"id":1}],"xinpin":[],"taocan":[{"storeid":"2","list":[]}],"mv":[]}})",
        R"({"code":"1","works":[{"id":9,"name":"a"},{"id":"10"},{"id":2.5}],"count":3})",
    };
    for (const QByteArray &body : JsonFuzz::mutations(seeds, 3000)) {
        const std::optional<Json> reply = parseJson(body);
        if (!reply)
            continue;
        HomeCatalogueRequests::cataloguePartPayloads(*reply);
        // The works of all pages, gathered into one list as the page loop does.
        if (reply->is_object() && reply->contains("works") && (*reply)["works"].is_array())
            HomeCatalogueRequests::sortWorksByIdDescending((*reply)["works"]);
        WorksSyncTestPeer::isUploadWorksFetchComplete(*reply);
        WorksSyncTestPeer::buildListsIfTaken(*reply);
    }
}
