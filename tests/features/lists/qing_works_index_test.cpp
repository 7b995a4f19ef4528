// The works index as the list screens decode it: straight from the bytes, keeping only the
// fields a card shows. Whatever the text, every lookup must give what decoding the whole text
// and then looking the work up gives.
#include "features/lists/qing_works_index.h"

#include <gtest/gtest.h>

namespace {

const char *const kKept[] = {"id", "name", "title", "nameS"};

// A work as the cards see it: the kept fields of the full decode.
Json keptOf(const Json *work)
{
    if (!work)
        return Json();
    Json kept = Json::object();
    for (const char *key : kKept) {
        if (work->contains(key))
            kept[key] = (*work)[key];
    }
    return kept;
}

TEST(QingWorksIndex, LookupsMatchTheFullDecode)
{
    const Json probes = Json::array({"1", 1, "2", 2, "3", 2.5, "2.5", "x", "../x", Json(), Json::object(), true});
    const char *const texts[] = {
        R"([{"id":"1","name":"a.jpg","nameS":"a_s.jpg","title":"甲","detail":"长文","type":4}])",
        // the first work of an id wins; a number id matches its text
        R"([{"id":"1","name":"first"},{"id":"1","name":"second"},{"id":2,"name":"n"},{"id":2.5,"name":"f"}])",
        // a repeated field keeps its last value; wanted fields are kept whole whatever they hold
        R"([{"id":"3","name":"old","name":"new","title":{"zh":["标","题"],"n":null},"nameS":[1,{"a":2}]}])",
        // elements that are no records, records without a usable id, and unwanted nesting
        R"([1,"1",null,[{"id":"1"}],{"name":"no id"},{"id":null},{"id":{"x":1}},{"id":"2","extra":{"id":"x","name":"deep"}}])",
        R"([])",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const std::optional<QingWorksIndex> decoded = QingWorksIndex::decode(QByteArray(text), QStringLiteral("nameS"));
        ASSERT_TRUE(decoded);
        const QingWorksIndex full = QingWorksIndex::of(*parseJson(QByteArray(text)));
        for (const Json &probe : probes) {
            SCOPED_TRACE(probe.dump());
            EXPECT_EQ(keptOf(decoded->workFor(probe)), keptOf(full.workFor(probe)));
        }
    }
}

TEST(QingWorksIndex, TextThatIsNoArrayOfJsonIsRefused)
{
    for (const char *text : {"{broken", R"({"id":"1"})", R"("text")", "7", R"([{"id":"1"}] trailing)", R"([{"id":"1"})", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(QingWorksIndex::decode(QByteArray(text), QStringLiteral("nameS")));
    }
}

} // namespace
