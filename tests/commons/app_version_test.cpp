/*
 * Checks AppGlobal::isVersionNewer against a table of remote version strings, each paired with the
 * answer expected against the built-in version.
 */
#include "commons/app_version.h"
#include "provider/app_global.h"

#include <gtest/gtest.h>

struct VersionCase
{
    const char *remote;
    bool newer;
};

// Makes gtest name a failing parameter by its remote string rather than dumping the struct's
// bytes.
void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.remote; }


class VersionNewerTest : public testing::TestWithParam<VersionCase>
{
};

TEST_P(VersionNewerTest, ComparesWithTheBuiltInVersion)
{
    // The whole table is written against 26.09.29, so if the built-in version changes this line
    // fails first.
    EXPECT_EQ(AppVersion::current(), QStringLiteral("26.09.29"));
    EXPECT_EQ(AppGlobal::isVersionNewer(QString::fromUtf8(GetParam().remote)), GetParam().newer) << GetParam().remote;
}

INSTANTIATE_TEST_SUITE_P(Table, VersionNewerTest,
                         testing::Values(VersionCase{"26.09.30", true}, VersionCase{"26.10", true}, VersionCase{"27", true},
                                         VersionCase{"26.09.29.1", true}, VersionCase{"26.09.29", false},
                                         VersionCase{"26.9.29", false}, VersionCase{"26.09", false},
                                         VersionCase{"26.09.28", false}, VersionCase{"25.12.31", false},
                                         VersionCase{"", false}, VersionCase{"abc", false},
                                         VersionCase{"26.x.1", false}, VersionCase{"026.09.29.0", true}));
