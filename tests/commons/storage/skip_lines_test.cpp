#include "commons/storage/skip_lines.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace {

struct BoundCase
{
    int skips;
    int named;     // lines of their own
    int heldBack;  // counted by the one line at the end; 0: no such line
};

void PrintTo(const BoundCase &c, std::ostream *os) { *os << c.skips << " skips"; }

class SkipLinesBound : public ::testing::TestWithParam<BoundCase>
{
};

// The first 500 skips of a pass are named in order, each made only then; the rest cost one
// counting line, written once, however often the pass is finished.
TEST_P(SkipLinesBound, NamesTheFirstFiveHundredAndCountsTheRest)
{
    const BoundCase c = GetParam();
    LogCapture::clearMirror();
    int made = 0;
    {
        SkipLines lines(QStringLiteral("sync"), QStringLiteral("demo_skipped_more"));
        for (int i = 0; i < c.skips; ++i) {
            lines.warn([&] {
                ++made;
                return QStringLiteral("demo_record_skipped index=%1").arg(i);
            });
        }
        EXPECT_EQ(lines.heldBack(), std::size_t(c.heldBack));
        lines.finish();
    }
    EXPECT_EQ(made, c.named);
    const QStringList named = LogCapture::mirrorLinesWith(QStringLiteral("[WARN][sync] demo_record_skipped "));
    ASSERT_EQ(named.size(), c.named);
    if (c.named > 0)
        EXPECT_TRUE(named.last().endsWith(QStringLiteral("index=%1").arg(c.named - 1)));
    const QStringList more = LogCapture::mirrorLinesWith(QStringLiteral("demo_skipped_more"));
    if (c.heldBack == 0) {
        EXPECT_TRUE(more.isEmpty());
    } else {
        ASSERT_EQ(more.size(), 1);
        EXPECT_TRUE(more.front().endsWith(QStringLiteral("[WARN][sync] demo_skipped_more count=%1").arg(c.heldBack)));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SkipLinesBound,
                         ::testing::Values(BoundCase{0, 0, 0}, BoundCase{1, 1, 0}, BoundCase{500, 500, 0},
                                           BoundCase{501, 500, 1}, BoundCase{1234, 500, 734}));

// A line is made only when it is written; a skip past the bound is still counted.
TEST(SkipLines, AMadeLineIsMadeOnlyWhenItIsWritten)
{
    LogCapture::clearMirror();
    {
        SkipLines lines(QStringLiteral("home"), QStringLiteral("asked_skipped_more"));
        int made = 0;
        for (int i = 0; i < 503; ++i)
            lines.warn([&] {
                ++made;
                return QStringLiteral("asked_skipped index=%1").arg(i);
            });
        EXPECT_EQ(made, 500);
    } // the count line is written when the pass's lines go
    EXPECT_EQ(LogCapture::mirrorLinesWith(QStringLiteral("[WARN][home] asked_skipped_more count=3")).size(), 1);
}

} // namespace
