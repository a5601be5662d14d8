/*
 * Exercises a message looper from several threads, covering ordered delivery, locking, shutdown,
 * handler routing and dispatch on a caller's own thread. The tests post messages, and a per-test
 * action hook runs on the dispatching thread; when it returns false the message is recorded, when
 * it returns true it is consumed unrecorded. Loopers are heap objects that delete themselves on
 * quit, so a test must not touch the pointer afterwards and learns of the deletion through an
 * atomic flag or a life token. Results cross threads through atomics, joins or bounded waits on
 * the recorded count.
 */
#include <Looper.h>
#include <Message.h>
#include <OS.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestLoopers.h"

using zabo::test::QuitFromOutside;
using zabo::test::RecordingLooper;
using zabo::test::WaitFor;

namespace {

TEST(Looper, HandlesMessagesInOrderOnItsOwnNamedThread) {
    auto* looper = new RecordingLooper("History");
    // Starts at -1, which is no valid thread ID, so the final comparison can only pass if the
    // action really ran.
    std::atomic<thread_id> handlingThread{-1};
    looper->fAction = [&](RecordingLooper* self, BMessage*) {
        handlingThread = find_thread(nullptr);
        // The looper's thread holds the lock while it handles a message.
        EXPECT_TRUE(self->IsLocked());
        EXPECT_EQ(self->LockingThread(), find_thread(nullptr));
        EXPECT_EQ(self->CurrentMessage()->what, static_cast<uint32>('num '));
        return false;
    };
    // Posted before Run: queued, not lost.
    for (int32 i = 0; i < 10; ++i) {
        BMessage message('num ');
        message.AddInt32("i", i);
        ASSERT_EQ(looper->PostMessage(&message), B_OK);
    }
    // The action is installed before this call because the looper's thread may start on the ten
    // queued messages immediately.
    thread_id thread = looper->Run();
    ASSERT_GT(thread, 0);
    for (int32 i = 10; i < 2000; ++i) {
        BMessage message('num ');
        message.AddInt32("i", i);
        looper->PostMessage(&message);
    }
    // 10 early posts plus 1990 later ones give 2000. The loop below then finds value i at position
    // i, so a lost, repeated or reordered message would show up as a mismatch.
    ASSERT_TRUE(looper->WaitForCount(2000));
    std::vector<BMessage> received = looper->Received();
    for (int32 i = 0; i < 2000; ++i) {
        ASSERT_EQ(received[static_cast<size_t>(i)].GetInt32("i", -1), i);
    }
    EXPECT_EQ(handlingThread.load(), thread);
    // The looper's name doubles as its thread's name, which lets find_thread look it up while the
    // looper is still alive.
    EXPECT_EQ(find_thread("History"), thread);
    QuitFromOutside(looper);
}

TEST(Looper, PostingHandsOverACopy) {
    auto* looper = new RecordingLooper;
    looper->Run();
    BMessage message('copy');
    message.AddString("TEXT", "as posted");
    looper->PostMessage(&message);
    // Changes the sender's object while the post may still be queued. Had the queue kept a
    // reference, the looper could see the new text.
    message.ReplaceString("TEXT", "changed afterwards");
    ASSERT_TRUE(looper->WaitForCount(1));
    EXPECT_STREQ(looper->Received()[0].GetString("TEXT"), "as posted");
    QuitFromOutside(looper);
}

TEST(Looper, UnknownCodesAreDroppedByTheBaseClassAndLoopingGoesOn) {
    auto* looper = new RecordingLooper;
    looper->fAction = [](RecordingLooper* self, BMessage* message) {
        if (message->what == 'unkn') {
            // The qualified call bypasses the recording override and goes straight to the base
            // class. Returning true keeps 'unkn' out of the record, so the first entry must be
            // 'next', which also shows that the loop survived.
            self->BLooper::MessageReceived(message);
            return true;
        }
        return false;
    };
    looper->Run();
    looper->PostMessage('unkn');
    looper->PostMessage('next');
    ASSERT_TRUE(looper->WaitForCount(1));
    EXPECT_EQ(looper->Received()[0].what, static_cast<uint32>('next'));
    QuitFromOutside(looper);
}

TEST(Looper, LockIsRecursiveAndTimesOutForOtherThreads) {
    auto* looper = new RecordingLooper;
    looper->Run();
    ASSERT_TRUE(looper->Lock());
    ASSERT_TRUE(looper->Lock());
    // Nested locks by the same thread are counted, so two Unlock calls are needed before another
    // thread can get in.
    EXPECT_EQ(looper->CountLocks(), 2);
    status_t fromOther = B_OK;
    // The timeout is in microseconds, so this waits 20 ms. It has to be a different thread, as the
    // owner would simply nest its lock; the join makes fromOther readable here.
    std::thread([&] { fromOther = looper->LockWithTimeout(20000); }).join();
    EXPECT_EQ(fromOther, B_TIMED_OUT);
    looper->Unlock();
    looper->Unlock();
    std::thread([&] {
        fromOther = looper->LockWithTimeout(B_INFINITE_TIMEOUT);
        // The lock belongs to the thread that took it, so the release happens inside the helper
        // thread and not after the join.
        looper->Unlock();
    }).join();
    EXPECT_EQ(fromOther, B_OK);
    QuitFromOutside(looper);
}

TEST(Looper, MessagesWaitWhileAnotherThreadHoldsTheLock) {
    auto* looper = new RecordingLooper;
    looper->Run();
    ASSERT_TRUE(looper->Lock());
    looper->PostMessage('wait');
    // Gives the looper's thread 30 ms in which it could wrongly handle the message. The count must
    // still be 0, and only the Unlock below lets it rise to 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(looper->Count(), 0u);
    looper->Unlock();
    EXPECT_TRUE(looper->WaitForCount(1));
    QuitFromOutside(looper);
}

TEST(LooperQuit, FromAnotherThreadEndsAndDeletesTheLooper) {
    std::atomic<bool> deleted{false};
    auto* looper = new RecordingLooper("icq", &deleted);
    thread_id thread = looper->Run();
    looper->PostMessage('work');
    // Quit is called with the looper locked. No Unlock follows, because the lock disappears
    // together with the looper.
    ASSERT_TRUE(looper->Lock());
    looper->Quit();
    EXPECT_TRUE(deleted);
    status_t exitValue = -1;
    // The thread ID was saved from Run, so the thread can be waited for without using the deleted
    // looper.
    EXPECT_EQ(wait_for_thread(thread, &exitValue), B_OK);
}

TEST(LooperQuit, QuitRequestedMessageAsksFirst) {
    std::atomic<bool> deleted{false};
    std::atomic<bool> allow{false};
    auto* looper = new RecordingLooper("icq", &deleted);
    // Reads the flag on the looper's thread whenever a quit is requested, so the test can switch
    // from refusing to agreeing without replacing the hook.
    looper->fQuitRequested = [&] { return allow.load(); };
    thread_id thread = looper->Run();
    looper->PostMessage(B_QUIT_REQUESTED);
    // Messages are handled in order, so once 'live' is recorded the quit request ahead of it has
    // already been refused. The request itself does not add to the count of 1.
    looper->PostMessage('live');
    ASSERT_TRUE(looper->WaitForCount(1)); // refused: still running
    EXPECT_FALSE(deleted);
    // Must be set before the second request is posted, or the looper could refuse again and the
    // wait below would not end.
    allow = true;
    looper->PostMessage(B_QUIT_REQUESTED);
    status_t exitValue = -1;
    EXPECT_EQ(wait_for_thread(thread, &exitValue), B_OK);
    EXPECT_TRUE(deleted);
}

TEST(LooperQuit, FromInsideAHandlerAfterTheCurrentMessage) {
    std::atomic<bool> deleted{false};
    std::atomic<bool> aliveAfterQuit{false};
    auto* looper = new RecordingLooper("self", &deleted);
    looper->fAction = [&](RecordingLooper* self, BMessage*) {
        // The handler already runs with the looper locked, so it takes no lock of its own. Quit
        // returns here and deletion is put off, since the handler and the dispatch code around it
        // still use the object.
        self->Quit();
        aliveAfterQuit = !deleted;
        return false;
    };
    thread_id thread = looper->Run();
    looper->PostMessage('quit');
    status_t exitValue = -1;
    EXPECT_EQ(wait_for_thread(thread, &exitValue), B_OK);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(aliveAfterQuit);
}

TEST(LooperQuit, BeforeRunDeletesAtOnce) {
    std::atomic<bool> deleted{false};
    auto* looper = new RecordingLooper("idle", &deleted);
    // Leaves a message in the queue to show that deleting a looper that never ran does not depend
    // on the queue being empty.
    looper->PostMessage('left');
    looper->Lock();
    // With no looper thread to end, the deletion has happened by the time Quit returns.
    looper->Quit();
    EXPECT_TRUE(deleted);
}

// Counts 'hndl' messages on the looper's thread and passes other codes to the base class. The
// counter is atomic because the test polls it from its own thread.
class CountingHandler : public BHandler {
public:
    CountingHandler() : BHandler("counter") {}
    void MessageReceived(BMessage* message) override {
        if (message->what == 'hndl') {
            ++fCount;
        } else {
            BHandler::MessageReceived(message);
        }
    }
    std::atomic<int> fCount{0};
};

TEST(LooperHandlers, PostToAHandlerOfThisLooperOnly) {
    auto* looper = new RecordingLooper;
    auto* other = new RecordingLooper("other");
    // This handler lives on the stack, so it has to be removed from the looper before the looper
    // is deleted.
    CountingHandler handler;
    looper->AddHandler(&handler);
    EXPECT_EQ(handler.Looper(), looper);
    // The looper is itself a handler and counts as one, so adding one handler gives 2.
    EXPECT_EQ(looper->CountHandlers(), 2);
    looper->Run();

    EXPECT_EQ(looper->PostMessage('hndl', &handler), B_OK);
    // The handler belongs to the first looper, so posting to it through another looper is refused
    // and the count stays at 1.
    EXPECT_EQ(other->PostMessage('hndl', &handler), B_MISMATCHED_VALUES);
    ASSERT_TRUE(WaitFor([&] { return handler.fCount == 1; }));

    // A message for a handler removed before it was handled is dropped.
    looper->Lock();
    // Posted under the lock so that the looper's thread cannot deliver it before the removal on
    // the next line.
    looper->PostMessage('hndl', &handler);
    EXPECT_TRUE(looper->RemoveHandler(&handler));
    looper->Unlock();
    // Acts as a marker: it is queued behind the orphaned 'hndl', so once it is recorded the
    // earlier message has been dealt with. The handler's count still being 1 proves the drop.
    looper->PostMessage('sync');
    ASSERT_TRUE(looper->WaitForCount(1));
    EXPECT_EQ(handler.fCount, 1);
    EXPECT_EQ(handler.Looper(), nullptr);

    // Null handler: the preferred handler, else the looper itself.
    looper->Lock();
    looper->AddHandler(&handler);
    looper->SetPreferredHandler(&handler);
    looper->Unlock();
    looper->PostMessage('hndl', nullptr);
    ASSERT_TRUE(WaitFor([&] { return handler.fCount == 2; }));
    looper->Lock();
    looper->RemoveHandler(&handler);
    looper->Unlock();
    QuitFromOutside(looper);
    other->Lock();
    // This looper was never run, so Quit deletes it directly.
    other->Quit();
}

TEST(LooperHandlers, DetachedCurrentMessageOutlivesTheDispatch) {
    auto* looper = new RecordingLooper;
    std::atomic<BMessage*> kept{nullptr};
    looper->fAction = [&](RecordingLooper* self, BMessage*) {
        // Detaching passes ownership of the message to the test, which must delete it. Otherwise
        // it would go away when its dispatch ends.
        kept = self->DetachCurrentMessage();
        return true;
    };
    looper->Run();
    BMessage message('keep');
    message.AddInt32("x", 5);
    looper->PostMessage(&message);
    ASSERT_TRUE(WaitFor([&] { return kept.load() != nullptr; }));
    QuitFromOutside(looper);
    // Read after the looper has been deleted, so the message cannot depend on its looper for its
    // data.
    EXPECT_EQ(kept.load()->GetInt32("x", 0), 5);
    delete kept.load();
}

// A looper drained by its owner, as windows are on the GUI thread.
class ExternalLooper : public RecordingLooper {
public:
    ExternalLooper(BLocker* shared, std::atomic<int>* wakes, std::atomic<bool>* deleted)
        : RecordingLooper("window", deleted) {
        // The wake callback only counts. It holds the counter's address, so the counter must
        // outlive the looper, and it is atomic because posts may come from other threads.
        UseExternalDispatch(shared, [wakes] { ++*wakes; });
    }
};

TEST(LooperExternal, DispatchesOnTheCallersThreadUnderTheSharedLock) {
    BLocker shared("interface lock");
    std::atomic<int> wakes{0};
    std::atomic<bool> deleted{false};
    auto* looper = new ExternalLooper(&shared, &wakes, &deleted);
    looper->fAction = [&](RecordingLooper* self, BMessage*) {
        EXPECT_TRUE(shared.IsLocked());
        EXPECT_TRUE(self->IsLocked());
        return false;
    };
    looper->PostMessage('pre ');
    EXPECT_EQ(wakes, 0); // not running yet
    // Returns the calling thread's ID, because with external dispatch no new thread is started.
    EXPECT_EQ(looper->Run(), find_thread(nullptr));
    EXPECT_EQ(wakes, 1); // the early message is announced by Run
    std::thread([&] {
        looper->PostMessage('one ');
        looper->PostMessage('two ');
    }).join();
    // One wake came from Run and one from each of the two posts, giving 3. Nothing has been
    // dispatched yet.
    EXPECT_EQ(wakes, 3);
    // Returns true for each message handled and false once the queue is empty, which ends the
    // loop.
    while (looper->DispatchOneMessage()) {
    }
    std::vector<BMessage> received = looper->Received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].what, static_cast<uint32>('pre '));
    EXPECT_EQ(received[2].what, static_cast<uint32>('two '));
    EXPECT_FALSE(shared.IsLocked());

    // Quit inside a dispatch: deleted when that dispatch returns.
    std::weak_ptr<void> life = looper->LifeToken();
    looper->fAction = [&](RecordingLooper* self, BMessage*) {
        self->Quit();
        EXPECT_FALSE(deleted);
        return true;
    };
    looper->PostMessage('quit');
    // Still reports a handled message although the looper was deleted on the way out, so the
    // looper must not be used after this call.
    EXPECT_TRUE(looper->DispatchOneMessage());
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(life.expired());
}

TEST(LooperExternal, QuitFromAnotherThreadWaitsForTheDispatcher) {
    BLocker shared("interface lock");
    std::atomic<int> wakes{0};
    std::atomic<bool> deleted{false};
    auto* looper = new ExternalLooper(&shared, &wakes, &deleted);
    looper->Run();
    looper->PostMessage('seen');
    looper->DispatchOneMessage(); // this thread is now the dispatcher
    std::weak_ptr<void> life = looper->LifeToken();

    std::atomic<bool> quitReturned{false};
    // The quitter holds the shared lock twice, once directly and once through the looper. Quit
    // uses up the looper's hold, so one explicit Unlock is left to balance the direct one.
    std::thread quitter([&] {
        shared.Lock(); // holds the lock for another window too
        looper->Lock();
        looper->Quit();
        quitReturned = true;
        // The hold for the other window is given back.
        EXPECT_TRUE(shared.IsLocked());
        shared.Unlock();
    });
    // This thread has to keep dispatching while the other one quits, because Quit waits for the
    // dispatcher. The life token is consulted before each use of the looper pointer, which dangles
    // once the looper is deleted.
    ASSERT_TRUE(WaitFor([&] {
        if (!life.expired()) {
            if (auto alive = life.lock()) {
                looper->DispatchOneMessage();
            }
        }
        return quitReturned.load();
    }));
    // Joining comes before the checks because the quitter still uses the shared lock after setting
    // quitReturned.
    quitter.join();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(shared.IsLocked());
}

} // namespace
