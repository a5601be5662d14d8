/*
 * Checks how messages reach a target through messengers and invokers, and how answers come back. A
 * sender either blocks until a reply, a timeout or the loss of the message, or names a handler
 * that later receives the reply as an ordinary message. Replies are tied to the received message,
 * so detaching, deleting or answering it decides what the sender sees. Targets run on looper
 * threads, so the tests wait for atomic values or recorded counts before checking results.
 */
#include <Invoker.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestLoopers.h"

using zabo::test::QuitFromOutside;
using zabo::test::RecordingLooper;
using zabo::test::WaitFor;

namespace {

// Answers 'ping' with 'pong' carrying the ping's "n" doubled; keeps 'hold'
// without answering; drops 'drop'.
RecordingLooper* StartAnsweringLooper() {
    auto* looper = new RecordingLooper("answerer");
    looper->fAction = [](RecordingLooper* self, BMessage* message) {
        switch (message->what) {
        case 'ping': {
            EXPECT_TRUE(message->IsSourceWaiting());
            BMessage reply('pong');
            reply.AddInt32("n", message->GetInt32("n", 0) * 2);
            EXPECT_EQ(message->SendReply(&reply), B_OK);
            // A message can be answered once; the second attempt is refused and the sender keeps
            // the first answer.
            EXPECT_EQ(message->SendReply(&reply), B_DUPLICATE_REPLY);
            return true;
        }
        case 'hold':
            // Detaching makes this code the owner, so the delete is its duty. Destroying a message
            // whose sender still waits releases that sender with B_NO_REPLY.
            delete self->DetachCurrentMessage();
            return true;
        case 'drop':
            return true;
        default:
            // The base class answers codes it does not know, which gives a waiting sender
            // B_MESSAGE_NOT_UNDERSTOOD instead of silence.
            self->BLooper::MessageReceived(message);
            return true;
        }
    };
    looper->Run();
    return looper;
}

TEST(Messenger, InvalidMessengerFailsAtOnce) {
    BMessenger empty;
    EXPECT_FALSE(empty.IsValid());
    BMessage message('none');
    EXPECT_NE(empty.SendMessage(&message), B_OK);
    BMessage reply;
    // Zero timeouts for delivery and reply mean this call could not wait even if the messenger had
    // a target.
    EXPECT_NE(empty.SendMessage(&message, &reply, 0, 0), B_OK);

    status_t status = B_OK;
    // A handler can be addressed only through the looper it belongs to, so one without a looper
    // gives an invalid messenger and a status explaining why.
    BHandler loose("not in a looper");
    BMessenger toLoose(&loose, nullptr, &status);
    EXPECT_EQ(status, B_MISMATCHED_VALUES);
    EXPECT_FALSE(toLoose.IsValid());

    BMessenger bySignature("application/x-vnd.nobody-runs-this", -1, &status);
    EXPECT_NE(status, B_OK);
    EXPECT_FALSE(bySignature.IsValid());
}

TEST(Messenger, MessengerToADeletedLooperBecomesInvalid) {
    auto* looper = new RecordingLooper;
    looper->Run();
    BMessenger messenger(looper);
    EXPECT_TRUE(messenger.IsValid());
    EXPECT_TRUE(messenger.IsTargetLocal());
    QuitFromOutside(looper);
    EXPECT_FALSE(messenger.IsValid());
    BMessage message('late');
    // The messenger outlives its target without dangling: it notices the deletion and reports a
    // missing port.
    EXPECT_EQ(messenger.SendMessage(&message), B_BAD_PORT_ID);
    EXPECT_FALSE(messenger.LockTarget());
}

TEST(Messenger, SynchronousReplyAndReplyOutcomes) {
    RecordingLooper* looper = StartAnsweringLooper();
    BMessenger messenger(looper);
    struct Case {
        uint32 what;
        // In microseconds, so the 'hold' case allows 50 ms. The call must succeed within that
        // time, which shows that deleting the message ends the wait early.
        bigtime_t replyTimeout;
        status_t status;
        uint32 replyWhat;
    };
    const Case cases[] = {
        {'ping', B_INFINITE_TIMEOUT, B_OK, 'pong'},
        {'drop', B_INFINITE_TIMEOUT, B_OK, B_NO_REPLY}, // handled without an answer
        {'hold', 50000, B_OK, B_NO_REPLY},              // deleted unanswered
        {'unkn', B_INFINITE_TIMEOUT, B_OK, B_MESSAGE_NOT_UNDERSTOOD},
    };
    for (const Case& c : cases) {
        BMessage message(c.what);
        // Sent in every case, but only 'ping' uses it: the answerer doubles 21 to 42.
        message.AddInt32("n", 21);
        BMessage reply;
        EXPECT_EQ(messenger.SendMessage(&message, &reply, B_INFINITE_TIMEOUT, c.replyTimeout),
                  c.status);
        EXPECT_EQ(reply.what, c.replyWhat);
        // Outcomes such as B_NO_REPLY also arrive marked as replies, so the status alone does not
        // tell whether the target answered; the code in what does.
        EXPECT_TRUE(reply.IsReply());
        if (c.what == 'ping') {
            EXPECT_EQ(reply.GetInt32("n", 0), 42);
        }
    }
    QuitFromOutside(looper);
}

TEST(Messenger, ReplyTimeOutWhenTheTargetKeepsTheMessage) {
    auto* looper = new RecordingLooper;
    std::atomic<BMessage*> kept{nullptr};
    looper->fAction = [&](RecordingLooper* self, BMessage*) {
        kept = self->DetachCurrentMessage();
        return true;
    };
    looper->Run();
    BMessage message('keep');
    // Given a code of its own beforehand, so the check below proves that a timeout overwrites the
    // caller's reply object.
    BMessage reply('old ');
    EXPECT_EQ(BMessenger(looper).SendMessage(&message, &reply, B_INFINITE_TIMEOUT, 30000),
              B_TIMED_OUT);
    EXPECT_EQ(reply.what, static_cast<uint32>(B_NO_REPLY));
    QuitFromOutside(looper);
    // A late answer to a sender that gave up goes nowhere and harms nothing.
    BMessage late('late');
    // Both the looper and the waiting sender are gone by now. The detached message can still be
    // answered, and the call reports success although nobody receives the reply.
    EXPECT_EQ(kept.load()->SendReply(&late), B_OK);
    delete kept.load();
}

TEST(Messenger, ReplyToAHandlerArrivesAsAMessage) {
    RecordingLooper* answerer = StartAnsweringLooper();
    auto* requester = new RecordingLooper("requester");
    requester->Run();
    BMessage ping('ping');
    ping.AddInt32("n", 5);
    // Not waiting: the answer goes to the reply handler.
    answerer->fAction = [](RecordingLooper*, BMessage* message) {
        EXPECT_FALSE(message->IsSourceWaiting());
        BMessage reply('pong');
        reply.AddInt32("n", 10);
        EXPECT_EQ(message->SendReply(&reply), B_OK);
        return true;
    };
    // A handler as second argument makes the send asynchronous: it returns after delivery, and the
    // reply goes to the requester's queue.
    EXPECT_EQ(BMessenger(answerer).SendMessage(&ping, requester), B_OK);
    ASSERT_TRUE(requester->WaitForCount(1));
    BMessage reply = requester->Received()[0];
    EXPECT_EQ(reply.what, static_cast<uint32>('pong'));
    EXPECT_TRUE(reply.IsReply());
    QuitFromOutside(answerer);
    QuitFromOutside(requester);
}

TEST(Messenger, WaitingOnItsOwnThreadDoesNotDeadlock) {
    auto* looper = new RecordingLooper("self-asker");
    // Zero stands for no answer yet, which is what the wait below polls for.
    std::atomic<uint32> answer{0};
    looper->fAction = [&](RecordingLooper* self, BMessage* message) {
        if (message->what == 'ask ') {
            BMessage question('q   ');
            BMessage reply;
            // The looper's only thread is busy in this handler, so 'q   ' must be handled from
            // within the wait. If it stayed queued until 'ask ' finished, neither could proceed.
            EXPECT_EQ(BMessenger(self).SendMessage(&question, &reply), B_OK);
            answer = reply.what;
            return true;
        }
        if (message->what == 'q   ') {
            message->SendReply('a   ');
            return true;
        }
        return false;
    };
    looper->Run();
    looper->PostMessage('ask ');
    ASSERT_TRUE(WaitFor([&] { return answer != 0; }));
    EXPECT_EQ(answer.load(), static_cast<uint32>('a   '));
    QuitFromOutside(looper);
}

class Target : public BHandler {
public:
    Target() : BHandler("target") {}
    void MessageReceived(BMessage* message) override {
        if (message->what == 'rept') {
            // Stored before the counter goes up, so a test that sees the new count also sees the
            // matching value.
            fLast = message->GetInt32("value", -1);
            ++fCount;
        }
    }
    std::atomic<int32> fLast{0};
    std::atomic<int> fCount{0};
};

TEST(Invoker, InvokePostsACopyToTheTarget) {
    auto* looper = new RecordingLooper;
    Target target;
    looper->AddHandler(&target);
    looper->Run();

    BInvoker invoker;
    EXPECT_EQ(invoker.Invoke(), B_BAD_VALUE); // no message
    auto* own = new BMessage('rept');
    own->AddInt32("value", 1);
    // The invoker takes ownership of this message, which is why the test does not delete it.
    invoker.SetMessage(own);
    EXPECT_NE(invoker.Invoke(), B_OK); // no target yet
    ASSERT_EQ(invoker.SetTarget(&target, nullptr), B_OK);
    EXPECT_EQ(invoker.Command(), static_cast<uint32>('rept'));
    EXPECT_EQ(invoker.Invoke(), B_OK);
    ASSERT_TRUE(WaitFor([&] { return target.fCount == 1; }));
    EXPECT_EQ(target.fLast, 1);

    BMessage report('rept');
    report.AddInt32("value", 7);
    // Sends the given message in place of the invoker's own, so the target sees 7 and not 1.
    EXPECT_EQ(invoker.Invoke(&report), B_OK);
    report.ReplaceInt32("value", 8); // the copy already went
    ASSERT_TRUE(WaitFor([&] { return target.fCount == 2; }));
    EXPECT_EQ(target.fLast, 7);

    BLooper* looperOfTarget = nullptr;
    EXPECT_EQ(invoker.Target(&looperOfTarget), &target);
    EXPECT_EQ(looperOfTarget, looper);
    looper->Lock();
    // The target is a local variable, so it is detached, under the lock of the running looper,
    // before the looper is deleted.
    looper->RemoveHandler(&target);
    looper->Unlock();
    QuitFromOutside(looper);
}

class ScriptedLooper : public RecordingLooper {
public:
    ScriptedLooper() : RecordingLooper("scripted") { AddHandler(&fShelf); }
    // Detaches the member handler while it still exists; members are destroyed before the base
    // class destructor runs, which would otherwise find a dead handler in its list.
    ~ScriptedLooper() override { RemoveHandler(&fShelf); }
    // Picks the handler for a message that carries specifiers. A match on "Shelf" pops the
    // specifier, marking it as resolved, and redirects the message to the member handler; other
    // properties are left to the base class.
    BHandler* ResolveSpecifier(BMessage* message, int32 index, BMessage* specifier, int32 what,
                               const char* property) override {
        if (std::string(property) == "Shelf") {
            message->PopSpecifier();
            return &fShelf;
        }
        return RecordingLooper::ResolveSpecifier(message, index, specifier, what, property);
    }
    Target fShelf;
};

TEST(Messenger, SpecifiersPickTheHandler) {
    auto* looper = new ScriptedLooper;
    looper->Run();
    BMessage message('rept');
    message.AddInt32("value", 3);
    message.AddSpecifier("Shelf");
    BMessenger(looper).SendMessage(&message);
    ASSERT_TRUE(WaitFor([&] { return looper->fShelf.fCount == 1; }));
    // The looper's own record stays empty, so the message went to the chosen handler instead of
    // the looper, not to both.
    EXPECT_EQ(looper->Count(), 0u);
    QuitFromOutside(looper);
}

} // namespace
