// The pace of requests and the cancel token, on a clock of the test's own:
// its waits move its time on at once, so the rules are checked by the time
// each turn is given, without sleeping.
#include "RequestPacer.h"
#include "CancelToken.h"

#include "Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace tessaro;
using namespace tessaro::test;

namespace {

using std::chrono::milliseconds;

// Time stands still until a wait asks for a later time, which it then is.
class SimulatedClock : public PacerClock {
public:
    TimePoint now() const override { return now_; }
    void waitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, TimePoint until) override
    {
        if (until > now_) now_ = until;
        ++waits;
    }
    void advance(milliseconds by) { now_ += by; }

    int waits = 0;

private:
    TimePoint now_ = TimePoint() + std::chrono::hours(1);
};

class RequestPacerTest : public testing::Test {
protected:
    // Milliseconds since the test began, at each of `turns` turns.
    std::vector<long long> turnTimes(RequestPacer& pacer, int turns)
    {
        std::vector<long long> times;
        for (int i = 0; i < turns; ++i) {
            EXPECT_TRUE(pacer.awaitTurn(never));
            times.push_back(sinceStart());
        }
        return times;
    }

    long long sinceStart() const { return std::chrono::duration_cast<milliseconds>(clock->now() - start).count(); }

    std::shared_ptr<SimulatedClock> clock = std::make_shared<SimulatedClock>();
    const PacerClock::TimePoint start = clock->now();
    CancelToken never;
};

} // namespace

TEST_F(RequestPacerTest, WithoutALimitEveryTurnGoesAtOnce)
{
    RequestPacer pacer(0, clock);
    EXPECT_EQ(turnTimes(pacer, 5), (std::vector<long long>{0, 0, 0, 0, 0}));
    EXPECT_EQ(clock->waits, 0);
}

TEST_F(RequestPacerTest, MaxRateSpacesTurnsAndNeverMakesUpForIdleTime)
{
    RequestPacer pacer(50, clock);
    EXPECT_EQ(turnTimes(pacer, 4), (std::vector<long long>{0, 20, 40, 60}));
    // An idle second earns no burst: the next turns are spaced as before.
    clock->advance(milliseconds(1000));
    EXPECT_EQ(turnTimes(pacer, 3), (std::vector<long long>{1060, 1080, 1100}));
}

TEST_F(RequestPacerTest, HoldKeepsEveryTurnBackUntilItsEndAndNeverShortens)
{
    RequestPacer pacer(0, clock);
    pacer.holdUntil(clock->now() + milliseconds(1000));
    pacer.holdUntil(clock->now() + milliseconds(300)); // a shorter hold later changes nothing
    EXPECT_EQ(turnTimes(pacer, 2), (std::vector<long long>{1000, 1000}));
    // Together with a rate: the hold first, then the spacing from there.
    RequestPacer paced(10, clock);
    paced.holdUntil(clock->now() + milliseconds(500));
    EXPECT_EQ(turnTimes(paced, 3), (std::vector<long long>{1500, 1600, 1700}));
}

TEST_F(RequestPacerTest, SleepEndsAtItsTimeOrAtOnceWhenCancelled)
{
    RequestPacer pacer(0, clock);
    EXPECT_TRUE(pacer.sleepUntil(clock->now() + milliseconds(250), never));
    EXPECT_EQ(sinceStart(), 250);

    CancelToken cancel;
    cancel.cancel();
    EXPECT_FALSE(pacer.sleepUntil(clock->now() + milliseconds(250), cancel));
    EXPECT_FALSE(pacer.awaitTurn(cancel));
    EXPECT_EQ(sinceStart(), 250);
}

// On the real clock: waits of an hour end when the token is cancelled, with
// no other call.
TEST(CancelToken, CancelWakesEveryWaitThatListens)
{
    auto pacer = std::make_shared<RequestPacer>(0);
    CancelToken cancel;
    cancel.wakeWith([pacer] { pacer->wakeAll(); });
    pacer->holdUntil(std::chrono::steady_clock::now() + std::chrono::hours(1));

    std::atomic<int> ended{0};
    std::atomic<int> gotTurnOrSlept{0};
    std::thread turn([&] {
        if (pacer->awaitTurn(cancel)) ++gotTurnOrSlept;
        ++ended;
    });
    std::thread sleep([&] {
        if (pacer->sleepUntil(std::chrono::steady_clock::now() + std::chrono::hours(1), cancel)) ++gotTurnOrSlept;
        ++ended;
    });

    cancel.cancel();
    EXPECT_TRUE(WaitUntil([&] { return ended.load() == 2; }));
    turn.join();
    sleep.join();
    EXPECT_EQ(gotTurnOrSlept.load(), 0);
    EXPECT_TRUE(cancel.cancelled());

    // A wait registered after the cancel is woken at once.
    int woken = 0;
    cancel.wakeWith([&woken] { ++woken; });
    EXPECT_EQ(woken, 1);
}
