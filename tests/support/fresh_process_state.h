#pragma once

#include <QString>
#include <gtest/gtest.h>

// Gives each test of a test process what a process of its own would give it: its own HOME and
// XDG folders, and every process-wide store, setting, clock and window back at its start. Tests
// can then run together in one process, in any order.
class FreshProcessState final : public testing::EmptyTestEventListener
{
public:
    // root holds one HOME folder per test.
    explicit FreshProcessState(QString root);

    void OnTestStart(const testing::TestInfo &test) override;
    void OnTestEnd(const testing::TestInfo &test) override;

private:
    QString _root;
    int _count = 0;
    QByteArray _sessionBus;
};
