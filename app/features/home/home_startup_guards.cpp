#include "features/home/home_startup_guards.h"

#include <QElapsedTimer>

namespace {

std::function<qint64()> &testClock()
{
    static std::function<qint64()> clock;
    return clock;
}

} // namespace

HomeStartupGuards &HomeStartupGuards::instance()
{
    static HomeStartupGuards guards;
    return guards;
}

qint64 HomeStartupGuards::nowMs()
{
    if (testClock())
        return testClock()();
    static QElapsedTimer monotonic = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return monotonic.elapsed();
}

void HomeStartupGuards::setClockForTests(std::function<qint64()> nowMs) { testClock() = std::move(nowMs); }

void HomeStartupGuards::resetForTests()
{
    instance() = HomeStartupGuards();
    testClock() = nullptr;
}
