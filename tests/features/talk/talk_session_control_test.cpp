// The talk controller as the screens see it: idle until one is installed, then the installed
// one until it goes.
#include "features/talk/talk_session_control.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A minimal controller that reports recording and refuses customer changes, so the installed one
// can be told apart from the idle default.
class BusyTalk final : public TalkSessionControl
{
public:
    TalkSessionStatus status() const override { return TalkSessionStatus::recording; }
    bool canChangeCustomer() const override { return false; }
    QCoro::Task<> prepareForExit(QString) override { co_return; }
};

TEST(TalkSessionControlTest, IdleUntilInstalledAndAgainWhenTheControllerGoes)
{
    // Before anything is installed, current() gives an idle default object that allows customer
    // changes.
    TalkSessionControl *idle = TalkSessionControl::current();
    EXPECT_EQ(idle->status(), TalkSessionStatus::idle);
    EXPECT_TRUE(idle->canChangeCustomer());

    QSignalSpy installed(TalkSessionControl::installNotifier(), &TalkSessionControl::installedChanged);
    auto *busy = new BusyTalk;
    TalkSessionControl::install(busy);
    EXPECT_EQ(TalkSessionControl::current(), busy);
    EXPECT_FALSE(TalkSessionControl::current()->canChangeCustomer());
    // Deleting the installed controller uninstalls it, and current() goes back to the same idle
    // object.
    delete busy;
    EXPECT_EQ(TalkSessionControl::current(), idle);
    // There are two signals: one for install and one for removal on delete.
    EXPECT_EQ(installed.count(), 2);
}

TEST(TalkSessionStatusTest, PredicatesAndNames)
{
    using S = TalkSessionStatus;
    const struct
    {
        S status;
        const char *name;
        bool canStart, needsRecovery;
    } table[] = {
        {S::idle, "idle", true, false},           {S::starting, "starting", false, false},
        {S::recording, "recording", false, true}, {S::stopping, "stopping", false, true},
        {S::uploading, "uploading", false, true}, {S::uploaded, "uploaded", true, false},
        {S::processing, "processing", true, false}, {S::completed, "completed", true, false},
        {S::failed, "failed", true, true},        {S::interrupted, "interrupted", false, true},
    };
    // Each row checks the name in both directions. failed is the only status that both allows a
    // new start and needs recovery.
    for (const auto &row : table) {
        EXPECT_EQ(TalkSessionStatuses::name(row.status), row.name);
        EXPECT_EQ(TalkSessionStatuses::fromName(row.name), row.status);
        EXPECT_EQ(TalkSessionStatuses::canStart(row.status), row.canStart) << row.name;
        EXPECT_EQ(TalkSessionStatuses::needsRecovery(row.status), row.needsRecovery) << row.name;
    }
    // fromName is exact and case-sensitive, so a differently cased, padded or empty name maps to
    // idle.
    for (const char *other : {"Recording", " recording", ""})
        EXPECT_EQ(TalkSessionStatuses::fromName(other), S::idle) << other;
}

} // namespace
