// The allocator's arena limit, in a fresh process: threads started after it share the arenas
// instead of each keeping one of its own.
#include "process_heap.h"
#include "support/child_test_run.h"

#include <QByteArray>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>
#include <thread>
#include <vector>

namespace {

// The allocator's arenas, as its own report counts them.
int arenaCount()
{
    char *text = nullptr;
    size_t size = 0;
    FILE *report = open_memstream(&text, &size);
    malloc_info(0, report);
    std::fclose(report);
    const QByteArray xml(text, qsizetype(size));
    std::free(text);
    return int(xml.count("<heap nr="));
}

// Eight threads that allocate a photo-sized buffer at the same moment and hold it until all have.
void allocateOnEightThreadsAtOnce()
{
    constexpr int kThreads = 8;
    std::barrier together(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&together] {
            together.arrive_and_wait();
            std::vector<char> buffer(256 * 1024, 1);
            together.arrive_and_wait();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace

// Run by the test below in a process of its own: arenas made earlier in a process stay.
TEST(ProcessHeapChild, DISABLED_ThreadsShareAtMostTheLimitsArenas)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP() << "only run as the child process";
    const int before = arenaCount();
    ASSERT_TRUE(ProcessHeap::configure());
    allocateOnEightThreadsAtOnce();
    EXPECT_LE(arenaCount(), std::max(before, ProcessHeap::kMaximumArenas));
}

TEST(ProcessHeap, ThreadsShareAtMostTheLimitsArenas)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator stands in for the C library's, whose arenas this counts";
#endif
    const ChildTestRun::Outcome child = ChildTestRun::run(QStringLiteral("ProcessHeapChild.*"));
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}
