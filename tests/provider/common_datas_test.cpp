/*
 * Exercises the shared commonDatas state and the AppGlobal shop-type list. Every test reaches
 * commonDatas through commonDatas::instance(), so all of them act on the same object and watch its
 * changed signal with a QSignalSpy. The setter test runs table rows through one loop: call the
 * setter, read the getter back, call it again with the same value, and count notifications. The
 * other tests cover the starting values, the one setter that notifies only on change, and the
 * order in which the home menu setters store their arguments.
 */
#include "provider/app_global.h"
#include "provider/common_datas.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One table row: name labels the failure output through SCOPED_TRACE, call invokes a single setter
// on the shared state, and stored checks the getter after the call.
struct SetterCase
{
    const char *name;
    std::function<void(commonDatas &)> call;
    std::function<bool(const commonDatas &)> stored;
};

} // namespace

// Every setter notifies on every call, also when it writes the value already held.
TEST(CommonDatas, EverySetterStoresAndNotifiesEvenWithoutChange)
{
    // Some rows check more than a plain read-back: changeTypeId(21) must also give typeIdText
    // "21"; changeStoreid("3") must stay the string "3" and not equal Json(3); changeChooseText
    // must leave chooseText empty; and changeVrUrl's check always passes, so that row tests only
    // the notification count.
    const std::vector<SetterCase> cases = {
        {"changeFull", [](commonDatas &c) { c.changeFull(); }, [](const commonDatas &c) { return c.isFull(); }},
        {"changeUnFull", [](commonDatas &c) { c.changeUnFull(); }, [](const commonDatas &c) { return !c.isFull(); }},
        {"isCheckIndexLocalVideo", [](commonDatas &c) { c.isCheckIndexLocalVideo(); }, [](const commonDatas &c) { return c.isLocalIndexVideo(); }},
        {"isCheckIndexLocalVideo2", [](commonDatas &c) { c.isCheckIndexLocalVideo2(); }, [](const commonDatas &c) { return !c.isLocalIndexVideo(); }},
        {"changeIndexVideoUrl", [](commonDatas &c) { c.changeIndexVideoUrl("/v/a.mp4"); }, [](const commonDatas &c) { return c.indexVideoUrl() == "/v/a.mp4"; }},
        {"changeBannerType", [](commonDatas &c) { c.changeBannerType("2"); }, [](const commonDatas &c) { return c.bannertype() == "2"; }},
        {"changeIsZuopin", [](commonDatas &c) { c.changeIsZuopin(true); }, [](const commonDatas &c) { return c.isZuopin(); }},
        {"changeTypeId", [](commonDatas &c) { c.changeTypeId(21); }, [](const commonDatas &c) { return c.typeId() == 21 && c.typeIdText() == "21"; }},
        {"changeMenuRecommentId", [](commonDatas &c) { c.changeMenuRecommentId("12"); }, [](const commonDatas &c) { return c.menuRecommendId() == "12"; }},
        {"changeArtWorkCateId", [](commonDatas &c) { c.changeArtWorkCateId(7); }, [](const commonDatas &c) { return c.artWorkCateId() == 7; }},
        {"changeartWorkcate", [](commonDatas &c) { c.changeartWorkcate(true); }, [](const commonDatas &c) { return c.isartWorkcate(); }},
        {"changeMenuChooseId", [](commonDatas &c) { c.changeMenuChooseId(3); }, [](const commonDatas &c) { return c.menuChooseId() == 3; }},
        {"changeTertiaryChooseId", [](commonDatas &c) { c.changeTertiaryChooseId("9"); }, [](const commonDatas &c) { return c.tertiaryChooseId() == "9"; }},
        {"changeStoreid", [](commonDatas &c) { c.changeStoreid(4); }, [](const commonDatas &c) { return c.storeid() == 4; }},
        {"changeStoreid text", [](commonDatas &c) { c.changeStoreid("recommend"); }, [](const commonDatas &c) { return c.storeid() == "recommend"; }},
        {"changeStoreid \"3\" is not 3", [](commonDatas &c) { c.changeStoreid("3"); }, [](const commonDatas &c) { return c.storeid() != Json(3); }},
        {"changeIsQindan", [](commonDatas &c) { c.changeIsQindan(true); }, [](const commonDatas &c) { return c.isQingdan(); }},
        {"changeQingdanZuopinId", [](commonDatas &c) { c.changeQingdanZuopinId(88); }, [](const commonDatas &c) { return c.qingdanZuopinId() == 88; }},
        {"changeIsQinDetail", [](commonDatas &c) { c.changeIsQinDetail(true); }, [](const commonDatas &c) { return c.isQinDetail(); }},
        {"changeQindanid", [](commonDatas &c) { c.changeQindanid("5"); }, [](const commonDatas &c) { return c.qingdanid() == "5"; }},
        {"changeQindanName", [](commonDatas &c) { c.changeQindanName("婚纱"); }, [](const commonDatas &c) { return c.qingdanName() == "婚纱"; }},
        {"changeCustomerName", [](commonDatas &c) { c.changeCustomerName("张三"); }, [](const commonDatas &c) { return c.customername() == "张三"; }},
        {"changeScrollTop", [](commonDatas &c) { c.changeScrollTop(120.5); }, [](const commonDatas &c) { return c.scrollTop() == 120.5; }},
        {"changeTertiaryScrollOffset", [](commonDatas &c) { c.changeTertiaryScrollOffset(33.0); }, [](const commonDatas &c) { return c.tertiaryScrollOffset() == 33.0; }},
        {"changeRouteName (no talk bound)", [](commonDatas &c) { c.changeRouteName("artWork"); }, [](const commonDatas &c) { return c.routeName() == "artWork"; }},
        {"changeChooseText keeps nothing", [](commonDatas &c) { c.changeChooseText("婚纱"); }, [](const commonDatas &c) { return c.chooseText().isEmpty(); }},
        {"changeVrUrl keeps nothing", [](commonDatas &c) { c.changeVrUrl("https://vr"); }, [](const commonDatas &) { return true; }},
    };
    commonDatas &state = commonDatas::instance();
    // Counts changed emissions; each row clears it first, so the count reflects that row alone.
    QSignalSpy spy(&state, &commonDatas::changed);
    for (const SetterCase &c : cases) {
        SCOPED_TRACE(c.name);
        spy.clear();
        c.call(state);
        EXPECT_TRUE(c.stored(state));
        // Calling twice with the same value and expecting exactly 2 emissions shows that these
        // setters do not compare against the held value before notifying.
        c.call(state); // same value again
        EXPECT_TRUE(c.stored(state));
        EXPECT_EQ(spy.count(), 2);
    }
}

TEST(CommonDatas, StartsWithItsInitialValues)
{
    const commonDatas &state = commonDatas::instance();
    EXPECT_FALSE(state.isFull());
    EXPECT_EQ(state.bannertype(), "0");
    EXPECT_FALSE(state.typeId().has_value());
    EXPECT_EQ(state.typeIdText(), "");
    EXPECT_EQ(state.tertiaryChooseId(), "all");
    // storeid is compared with the number -1, not with a string; the "changeStoreid text" row
    // shows it can also hold text.
    EXPECT_EQ(state.storeid(), -1);
    EXPECT_EQ(state.menuChooseId(), -1);
    EXPECT_EQ(state.artWorkCateId(), -1);
    EXPECT_EQ(state.qingdanZuopinId(), -1);
    // Nothing is shown before the first menu update: no flag reads as "1" / 1.
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(state.name_show(n), -1);
    // Every key from homeMenu2Keys is checked, so a flag that starts as "1" anywhere in the 60
    // fails here.
    for (const QString &key : commonDatas::homeMenu2Keys())
        EXPECT_NE(state.homeMenu2(key), "1") << key.toStdString();
    EXPECT_EQ(state.homeMenu2("name_b_show21"), "-1");
}

// Unlike the setters in the first test, changeqingdanformstatus notifies only when the value
// flips. Trace: false on false gives 0 emissions, true then true gives 1, false gives 2.
TEST(CommonDatas, FormStatusNotifiesOnlyOnChange)
{
    commonDatas &state = commonDatas::instance();
    QSignalSpy spy(&state, &commonDatas::changed);
    state.changeqingdanformstatus(false); // already false
    EXPECT_EQ(spy.count(), 0);
    state.changeqingdanformstatus(true);
    state.changeqingdanformstatus(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(state.qingdanformstatus());
    state.changeqingdanformstatus(false);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(state.qingdanformstatus());
}

// changeHomeMenu takes five (name, English name) pairs and then five show flags, read back with
// 1-based indices. For example, name(3) is the third pair's first string "作品", and name_show(2) is
// the second flag, 0.
TEST(CommonDatas, HomeMenusStoreInArgumentOrderAndOnlyTheMainOneNotifies)
{
    commonDatas &state = commonDatas::instance();
    QSignalSpy spy(&state, &commonDatas::changed);
    state.changeHomeMenu("关于我们", "ABOUT", "新品", "NEW", "作品", "WORKS", "价目表", "PRICE", "微电影", "FILM",
                         1, 0, 1, 1, 2);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(state.name(3), "作品");
    EXPECT_EQ(state.name_e(5), "FILM");
    EXPECT_EQ(state.name_show(2), 0);
    EXPECT_EQ(state.name_show(5), 2);

    // Layout checked below: 18 entries of name/flag pairs (indices 0 to 17, ending with name_b15
    // and name_b_show15), then 21 titles (name_b16 at 18, then name_b21 to name_b40 at 19 to 38),
    // then their 21 flags (39 to 59).
    const QStringList keys = commonDatas::homeMenu2Keys();
    ASSERT_EQ(keys.size(), 60);
    // The order writers rely on: pairs up to 15, then titles 16/21…40, then their flags.
    EXPECT_EQ(keys.mid(0, 4), QStringList({"name_b", "name_b_show", "name_m", "name_m_show"}));
    EXPECT_EQ(keys.mid(16, 2), QStringList({"name_b15", "name_b_show15"}));
    EXPECT_EQ(keys.at(18), "name_b16");
    EXPECT_EQ(keys.at(19), "name_b21");
    EXPECT_EQ(keys.at(39), "name_b_show16");
    EXPECT_EQ(keys.at(59), "name_b_show40");

    // Each value is its key in upper case, so any value that lands in the wrong slot shows up as a
    // mismatch. changeHomeMenu2 stores the values by position in homeMenu2Keys order.
    QStringList values;
    for (const QString &key : keys)
        values << key.toUpper();
    state.changeHomeMenu2(values);
    // The count is still 1 from changeHomeMenu, so changeHomeMenu2 emits nothing.
    EXPECT_EQ(spy.count(), 1);
    for (const QString &key : keys)
        EXPECT_EQ(state.homeMenu2(key), key.toUpper());
    // A key outside the list reads as an empty string, not "-1".
    EXPECT_EQ(state.homeMenu2("no_such_key"), "");
}

// Passing std::nullopt to setShopTypes clears an existing list and leaves it empty.
TEST(AppGlobal, AbsentShopTypeListBecomesEmpty)
{
    AppGlobal &global = AppGlobal::instance();
    ShopTypeEntry type;
    type.id = "3";
    global.setShopTypes(QList<ShopTypeEntry>{type});
    ASSERT_EQ(global.shopTypes().size(), 1);
    global.setShopTypes(std::nullopt);
    EXPECT_TRUE(global.shopTypes().isEmpty());
}
