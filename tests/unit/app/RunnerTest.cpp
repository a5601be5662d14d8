/*
 * Checks that BMessageRunner sends a message at a fixed interval, for a set count or without end.
 * A RecordingLooper collects the messages in its own thread while the test thread polls the number
 * received. The loopers are ended through QuitFromOutside and never deleted here, because
 * BLooper::Quit destroys the object itself.
 */
#include <Looper.h>
#include <MessageRunner.h>
#include <OS.h>

#include <gtest/gtest.h>

#include "TestLoopers.h"

using zabo::test::QuitFromOutside;
using zabo::test::RecordingLooper;

namespace {

TEST(MessageRunner, SendsCountTimesThenStops) {
    auto* looper = new RecordingLooper;
    looper->Run();
    BMessage tick('tiCK');
    bigtime_t start = system_time();
    BMessageRunner runner(BMessenger(looper), &tick, 10000, 3);
    ASSERT_EQ(runner.InitCheck(), B_OK);
    ASSERT_TRUE(looper->WaitForCount(3));
    // Three intervals at least (generous bound, not a timing test).
    EXPECT_GE(system_time() - start, 3 * 10000);
    // Six more intervals pass, enough for a wrong fourth message to show up in the count.
    snooze(60000);
    EXPECT_EQ(looper->Count(), 3u);
    bigtime_t interval = 0;
    int32 count = 0;
    EXPECT_EQ(runner.GetInfo(&interval, &count), B_BAD_VALUE);
    QuitFromOutside(looper);
}

TEST(MessageRunner, UnlimitedUntilDestroyed) {
    auto* looper = new RecordingLooper;
    looper->Run();
    BMessage poll('IPLL');
    auto* runner = new BMessageRunner(BMessenger(looper), &poll, 5000, -1);
    ASSERT_TRUE(looper->WaitForCount(5));
    bigtime_t interval = 0;
    int32 count = 0;
    ASSERT_EQ(runner->GetInfo(&interval, &count), B_OK);
    EXPECT_EQ(interval, 5000);
    EXPECT_EQ(count, -1);
    delete runner;
    // Read after the delete has returned, so that messages sent before it are not held against the
    // runner.
    size_t afterDelete = looper->Count();
    snooze(50000);
    // At most one send that was already under way.
    EXPECT_LE(looper->Count(), afterDelete + 1);
    QuitFromOutside(looper);
}

TEST(MessageRunner, RejectsUselessArgumentsAndStopsForAGoneTarget) {
    BMessage message('x   ');
    EXPECT_EQ(BMessageRunner(BMessenger(), nullptr, 1000).InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(BMessageRunner(BMessenger(), &message, 0).InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(BMessageRunner(BMessenger(), &message, 1000, 0).InitCheck(), B_BAD_VALUE);

    auto* looper = new RecordingLooper;
    looper->Run();
    BMessageRunner runner(BMessenger(looper), &message, 2000, -1);
    ASSERT_TRUE(looper->WaitForCount(1));
    QuitFromOutside(looper);
    // The runner may need another interval to find its target gone, so its status is polled; the
    // null pointers say that the values are not wanted.
    ASSERT_TRUE(zabo::test::WaitFor([&] { return runner.GetInfo(nullptr, nullptr) != B_OK; }));
}

} // namespace
