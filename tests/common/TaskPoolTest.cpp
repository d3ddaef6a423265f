#include "TaskPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace tessaro;

// Every task of a job runs once, whether the job is run at once or started
// and waited for, and on a pool of one thread or of several.
class TaskPools : public ::testing::TestWithParam<unsigned> {};

TEST_P(TaskPools, RunEveryTaskOnceWhicheverWayTheJobGoes)
{
    TaskPool pool(GetParam());
    std::vector<std::atomic<int>> runs(500);
    pool.run(250, [&](int i) { ++runs[static_cast<std::size_t>(i)]; });
    pool.start(250, [&](int i) { ++runs[static_cast<std::size_t>(250 + i)]; });
    pool.wait();
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].load(), 1) << i;
}

// Without helpers nothing runs behind the caller's back: a started job waits
// for wait().
TEST(TaskPool, OneThreadRunsAStartedJobOnlyInWait)
{
    TaskPool pool(1);
    std::atomic<int> runs{0};
    pool.start(10, [&](int) { ++runs; });
    EXPECT_EQ(runs.load(), 0);
    pool.wait();
    EXPECT_EQ(runs.load(), 10);
}

// A pool that ends with a started job still running joins its helpers.
TEST(TaskPool, EndsWithAStartedJobNotWaitedFor)
{
    std::atomic<int> runs{0};
    {
        TaskPool pool(3);
        pool.start(100000, [&](int) { ++runs; });
    }
    EXPECT_LE(runs.load(), 100000);
}

INSTANTIATE_TEST_SUITE_P(Threads, TaskPools, ::testing::Values(1u, 2u, 4u),
                         [](const auto& test) { return std::to_string(test.param) + "Threads"; });
