#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "provider/home_return.h"

#include <QLabel>
#include <gtest/gtest.h>

// Going home replaces a screen with nothing below it, pops to a page below it otherwise; only the
// replacement is recorded as the route "home", and nothing is recorded off any navigator.
TEST(HomeReturn, RecordsHomeOnlyWhenTheStepReplacesTheScreen)
{
    commonDatas &datas = commonDatas::instance();
    Navigator navigator;
    auto *works = new QLabel("works");
    navigator.push("artWork", works);
    auto *cover = new QLabel("download center");
    navigator.push("downLoad", cover);

    datas.changeRouteName("artWork");
    HomeReturn::recordRoute(cover);
    EXPECT_EQ(datas.routeName(), "artWork") << "a pop back to the works";
    QLabel outside("outside");
    HomeReturn::recordRoute(&outside);
    HomeReturn::recordRoute(nullptr);
    EXPECT_EQ(datas.routeName(), "artWork");

    navigator.pop();
    HomeReturn::recordRoute(works);
    EXPECT_EQ(datas.routeName(), "home");
}
