// Staying connected: the session looper against the loopback test server when
// the connection is lost, the server refuses, falls silent or limits the rate.
// Waits are read off an injected clock; nothing here sleeps for a backoff.
#include "ReportCollector.h"

#include <Messenger.h>

#include "Globals.h"
#include "TestServer.h"
#include "protoICQ.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr uint32 kAlice = 220001;
constexpr uint32 kBob = 220002;
constexpr const char* kAlicePassword = "alice-pw";
constexpr const char* kBobPassword = "bob-pw";
constexpr bigtime_t kSecond = 1000000;

int32 Int32(const BMessage& message, const char* name) {
    int32 value = -12345;
    message.FindInt32(name, &value);
    return value;
}

std::string String(const BMessage& message, const char* name) {
    const char* value = nullptr;
    return message.FindString(name, &value) == B_OK && value ? value : "<missing>";
}

// A session looper reporting to its own collector, on a clock the test moves.
class Session {
public:
    explicit Session(bool fakeClock = true) : icq(new protoICQ(nullptr)) {
        icq->SetTarget(target.collector);
        icq->SetReconnectEnabled(true);
        if (fakeClock) {
            now = system_time();
            icq->SetClock([this] { return now.load(); });
        }
    }
    ~Session() {
        icq->Lock();
        icq->Quit();
    }

    void Post(BMessage message) { icq->PostMessage(&message); }

    void Login(uint16 port, uint32 uin, const char* password, int32 status = 0) {
        BMessage login(ICQ_LOGIN);
        login.AddInt32("UIN", static_cast<int32>(uin));
        login.AddString("PASSWORD", password);
        login.AddInt32("STATUS", status);
        login.AddString("HOST", "127.0.0.1");
        login.AddInt32("PORT", port);
        Post(login);
    }

    std::unique_ptr<BMessage> WaitFor(uint32 what) { return target.collector->WaitFor(what); }

    // Returns once the looper has handled everything posted before: an
    // unknown code that wants a reply is answered when it is dropped.
    bool Barrier() {
        BMessage probe('prob');
        BMessage reply;
        constexpr bigtime_t kPatience = 10000000;
        return BMessenger(icq).SendMessage(&probe, &reply, kPatience, kPatience) == B_OK;
    }

    // The next report that a reconnect waits (DELAY > 0), skipping the
    // "trying now" ones.
    std::unique_ptr<BMessage> NextWait() {
        while (auto report = WaitFor(ICQ_RECONNECTING)) {
            if (Int32(*report, "DELAY") > 0) {
                return report;
            }
        }
        return nullptr;
    }

    // How long the waiting reconnect waits, by the session's clock.
    bigtime_t Wait() { return icq->ReconnectDue() - now.load(); }
    // Moves the clock to the waiting attempt's time; the session's own
    // timer then starts it.
    void RunToDue() { now = icq->ReconnectDue(); }

    ReportTarget target;
    protoICQ* icq;
    std::atomic<bigtime_t> now{0};
};

class ReconnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.AddAccount(MakeAccount(kAlice, kAlicePassword, "Alice"));
        server.AddAccount(MakeAccount(kBob, kBobPassword, "Bob"));
        ASSERT_TRUE(server.Start(0));
        port = server.Port();
    }
    void TearDown() override { server.Stop(); }

    icqtest::TestServer server;
    uint16 port = 0;
};

// The server goes away and refuses every connection: the waits grow 2, 4,
// 8, 16 s (a tenth either way), then the server is back on the same port and
// the next attempt signs on; a later loss starts at 2 s again.
TEST_F(ReconnectTest, WaitsDoubleWhileRefusedAndResetAfterSigningOn) {
    Session alice;
    alice.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));

    server.Stop();
    bigtime_t expected = 2 * kSecond;
    for (int attempt = 1; attempt <= 4; attempt++, expected *= 2) {
        auto waiting = alice.NextWait();
        ASSERT_TRUE(waiting) << "attempt " << attempt;
        EXPECT_EQ(Int32(*waiting, "ATTEMPT"), attempt);
        const bigtime_t wait = alice.Wait();
        EXPECT_GE(wait, expected * 9 / 10) << "attempt " << attempt;
        EXPECT_LE(wait, expected * 11 / 10) << "attempt " << attempt;
        alice.RunToDue();
    }
    // Nothing is said as a login error while it keeps trying.
    EXPECT_EQ(alice.target.collector->WaitFor(ICQ_LOGIN_ERROR, std::chrono::milliseconds(0)),
              nullptr);

    ASSERT_TRUE(alice.NextWait());
    ASSERT_TRUE(server.Start(port));
    alice.RunToDue();
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
    EXPECT_EQ(alice.icq->ReconnectDue(), 0);

    ASSERT_TRUE(server.DropConnection(kAlice));
    ASSERT_TRUE(alice.NextWait());
    EXPECT_LE(alice.Wait(), 2 * kSecond * 11 / 10);
}

// Refusals of the account itself end the reconnecting: a second client with
// the same UIN, and a password changed meanwhile.
TEST_F(ReconnectTest, DualLoginIsReportedAndNotFoughtOver) {
    Session first;
    first.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(first.WaitFor(ICQ_LOGGED_IN));

    Session second;
    second.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(second.WaitFor(ICQ_LOGGED_IN));
    auto kicked = first.WaitFor(ICQ_DUAL_LOGIN);
    ASSERT_TRUE(kicked);
    EXPECT_EQ(Int32(*kicked, "REASON"), ICQ2000::DisconnectedEvent::FAILED_DUALLOGIN);
    EXPECT_EQ(first.icq->ReconnectDue(), 0);

    // No ping-pong: the first client never comes back, the second stays.
    first.now = first.now.load() + 600 * kSecond;
    EXPECT_EQ(first.target.collector->WaitFor(ICQ_LOGGED_IN, std::chrono::milliseconds(600)),
              nullptr);
    EXPECT_EQ(second.target.collector->WaitFor(ICQ_RECONNECTING, std::chrono::milliseconds(0)),
              nullptr);
    EXPECT_TRUE(server.IsOnline(kAlice));
}

TEST_F(ReconnectTest, RefusedPasswordDuringReconnectStopsIt) {
    Session alice;
    alice.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));

    icqtest::Account changed = MakeAccount(kAlice, "changed elsewhere", "Alice");
    server.AddAccount(changed);
    ASSERT_TRUE(server.DropConnection(kAlice));
    ASSERT_TRUE(alice.NextWait());
    alice.RunToDue();
    auto refused = alice.WaitFor(ICQ_BAD_PASSWORD);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->GetBool("LOST", false));
    EXPECT_EQ(alice.icq->ReconnectDue(), 0);
}

// A server that stops answering (its TCP still acknowledging) is asked for
// the own details after two quiet minutes; no answer in half a minute ends
// the session, and the reconnect follows.
TEST_F(ReconnectTest, SilentServerIsNoticedAndReconnectFollows) {
    Session alice;
    alice.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));

    server.SetSilent(true);
    // Answers the server sent before it fell silent may still be on the way
    // and count as signs of life; a few rounds outlast them.
    std::unique_ptr<BMessage> waiting;
    for (int round = 0; round < 5 && !waiting; round++) {
        alice.now = alice.now.load() + 121 * kSecond;
        alice.Post(BMessage(ICQ_POLL)); // the question goes out
        ASSERT_TRUE(alice.Barrier());
        alice.now = alice.now.load() + 31 * kSecond;
        alice.Post(BMessage(ICQ_POLL)); // no answer: the session ends
        waiting = alice.target.collector->WaitFor(ICQ_RECONNECTING, std::chrono::seconds(1));
    }
    ASSERT_TRUE(waiting);
    EXPECT_NE(String(*waiting, "ERROR").find("stopped answering"), std::string::npos)
        << String(*waiting, "ERROR");

    server.SetSilent(false);
    alice.RunToDue();
    EXPECT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
}

// A server that accepts and never speaks during sign-on: the sign-on
// time-out ends the attempt and the next wait is longer.
TEST_F(ReconnectTest, SilentServerDuringReconnectTimesOutTheAttempt) {
    Session alice;
    alice.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
    server.SetSilent(true);
    ASSERT_TRUE(server.DropConnection(kAlice));
    ASSERT_TRUE(alice.NextWait());
    alice.RunToDue();
    ASSERT_TRUE(alice.WaitFor(ICQ_RECONNECTING)); // trying now
    ASSERT_TRUE(alice.Barrier());                 // the attempt has started
    // The hello never comes; the library's timers run once a second.
    alice.now = alice.now.load() + 31 * kSecond;
    auto waiting = alice.NextWait();
    ASSERT_TRUE(waiting);
    EXPECT_NE(String(*waiting, "ERROR").find("timed out"), std::string::npos)
        << String(*waiting, "ERROR");
    EXPECT_GE(alice.Wait(), 4 * kSecond * 9 / 10);
}

TEST_F(ReconnectTest, StoppingAWaitingReconnectSignsOff) {
    Session alice;
    alice.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
    ASSERT_TRUE(server.DropConnection(kAlice));
    ASSERT_TRUE(alice.NextWait());
    alice.Post(BMessage(ICQ_LOGOUT));
    EXPECT_TRUE(alice.WaitFor(ICQ_LOGGED_OUT));
    EXPECT_EQ(alice.icq->ReconnectDue(), 0);

    // "Try now" after a stop does nothing.
    alice.Post(BMessage(ICQ_RECONNECT_NOW));
    EXPECT_EQ(alice.target.collector->WaitFor(ICQ_LOGGED_IN, std::chrono::milliseconds(500)),
              nullptr);
}

TEST_F(ReconnectTest, TryNowDoesNotWaitForTheBackoff) {
    Session alice;
    alice.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
    ASSERT_TRUE(server.DropConnection(kAlice));
    ASSERT_TRUE(alice.NextWait());
    alice.Post(BMessage(ICQ_RECONNECT_NOW)); // the clock does not move
    EXPECT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
}

// The first sign-on failing is the user's to see at once, with its cause;
// it is not retried.
TEST_F(ReconnectTest, FirstSignOnFailureIsReportedWithItsCause) {
    Session alice;
    server.Stop();
    alice.Login(port, kAlice, kAlicePassword);
    auto error = alice.WaitFor(ICQ_LOGIN_ERROR);
    ASSERT_TRUE(error);
    EXPECT_EQ(Int32(*error, "REASON"), ICQ2000::DisconnectedEvent::FAILED_LOWLEVEL);
    EXPECT_FALSE(error->GetBool("LOST", true));
    const std::string where = "127.0.0.1:" + std::to_string(port);
    EXPECT_NE(String(*error, "ERROR").find(where), std::string::npos) << String(*error, "ERROR");
    EXPECT_NE(String(*error, "ERROR").find("refused"), std::string::npos)
        << String(*error, "ERROR");
    EXPECT_EQ(alice.icq->ReconnectDue(), 0);
}

// A server's sign-on rate limit (code 0x0018) is waited out for a minute at least.
TEST_F(ReconnectTest, SignOnRateLimitWaitsAtLeastAMinute) {
    server.SetLoginRateLimit(1);
    Session alice;
    alice.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
    ASSERT_TRUE(server.DropConnection(kAlice));
    ASSERT_TRUE(alice.NextWait());
    alice.RunToDue();
    auto limited = alice.NextWait();
    ASSERT_TRUE(limited);
    EXPECT_EQ(Int32(*limited, "REASON"), ICQ2000::DisconnectedEvent::FAILED_TURBOING);
    EXPECT_GE(alice.Wait(), 60 * kSecond);
}

// Signing on again while signed on ends the old session first; the new one
// comes up.
TEST_F(ReconnectTest, SignOnWhileSignedOnEndsTheOldSessionFirst) {
    Session alice(false);
    alice.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
    alice.Login(port, kAlice, kAlicePassword, ICQ2000::STATUS_OCCUPIED);
    EXPECT_TRUE(alice.WaitFor(ICQ_LOGGED_OUT));
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
    for (int i = 0; i < 200 && !server.IsOnline(kAlice); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(server.IsOnline(kAlice));
}

// Messages the server did not take are reported with the sender's id:
// sent while signed off, and to a UIN nobody has (not stored).
TEST_F(ReconnectTest, RefusedMessagesAreReportedWithTheirId) {
    Session alice(false);
    auto send = [&](uint32 to, int32 id) {
        BMessage message(ICQ_MESSAGE);
        message.AddInt32("TO", static_cast<int32>(to));
        message.AddString("TEXT", "hello?");
        message.AddInt32("MSGID", id);
        alice.Post(message);
    };
    send(kBob, 7);
    auto offline = alice.WaitFor(ICQ_MESSAGE_FAILED);
    ASSERT_TRUE(offline);
    EXPECT_EQ(Int32(*offline, "MSGID"), 7);
    EXPECT_EQ(Int32(*offline, "UIN"), static_cast<int32>(kBob));
    EXPECT_EQ(Int32(*offline, "FAILURE"), ICQ2000::MessageEvent::NotConnected);

    alice.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
    send(999999, 8);
    auto nobody = alice.WaitFor(ICQ_MESSAGE_FAILED);
    ASSERT_TRUE(nobody);
    EXPECT_EQ(Int32(*nobody, "MSGID"), 8);
    EXPECT_EQ(Int32(*nobody, "FAILURE"), ICQ2000::MessageEvent::RecipientOffline);
}

// 25 messages typed quickly to a server with a tight rate class: the library
// paces them, all arrive in order, nothing is refused and the session stays.
TEST_F(ReconnectTest, BurstUnderTightRateClassArrivesWholeAndInOrder) {
    server.SetMessageRateClass(icqtest::MessageRateClass{});
    Session bob(false);
    bob.Login(port, kBob, kBobPassword);
    ASSERT_TRUE(bob.WaitFor(ICQ_LOGGED_IN));
    Session alice(false);
    alice.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
    for (int i = 0; i < 200 && !(server.IsOnline(kAlice) && server.IsOnline(kBob)); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    constexpr int kBurst = 25;
    for (int i = 0; i < kBurst; i++) {
        BMessage message(ICQ_MESSAGE);
        message.AddInt32("TO", static_cast<int32>(kBob));
        message.AddString("TEXT", ("line " + std::to_string(i)).c_str());
        message.AddInt32("MSGID", i);
        alice.Post(message);
    }
    for (int i = 0; i < kBurst; i++) {
        auto received = bob.WaitFor(ICQ_MESSAGE);
        ASSERT_TRUE(received) << "message " << i;
        EXPECT_EQ(String(*received, "TEXT"), "line " + std::to_string(i));
    }
    EXPECT_EQ(alice.target.collector->WaitFor(ICQ_MESSAGE_FAILED, std::chrono::milliseconds(0)),
              nullptr);
    EXPECT_EQ(alice.target.collector->WaitFor(ICQ_LOGIN_ERROR, std::chrono::milliseconds(0)),
              nullptr);
    EXPECT_TRUE(server.IsOnline(kAlice));
}

// Taking a contact off the list tells the server (03/05): its presence stops.
TEST_F(ReconnectTest, RemovedContactsPresenceStopsArriving) {
    Session alice(false);
    BMessage add(ICQ_ADD_CONTACT);
    add.AddInt32("UIN", static_cast<int32>(kBob));
    alice.Post(add);
    alice.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
    Session bob(false);
    bob.Login(port, kBob, kBobPassword);
    ASSERT_TRUE(bob.WaitFor(ICQ_LOGGED_IN));
    ASSERT_TRUE(alice.WaitFor(ICQ_CONTACT_STATUS));

    BMessage remove(ICQ_REMOVE_CONTACT);
    remove.AddInt32("UIN", static_cast<int32>(kBob));
    alice.Post(remove);
    ASSERT_TRUE(alice.Barrier());
    EXPECT_FALSE(alice.icq->KnowsContact(kBob));
    BMessage away(ICQ_SET_STATUS);
    away.AddInt32("STATUS", ICQ2000::STATUS_AWAY);
    bob.Post(away);
    // Bob's change reaches the server, which tells nobody: Alice's next
    // report is the answer to a command posted after it.
    for (int i = 0; i < 200 && server.Status(kBob).value_or(0) == 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    alice.Post(BMessage(ICQ_LOGOUT));
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_OUT));
    EXPECT_EQ(alice.target.collector->WaitFor(ICQ_CONTACT_STATUS, std::chrono::milliseconds(0)),
              nullptr);
}

// Stored messages handed out again after a reconnect (the link broke before
// the delete) show once; the same text stored twice shows twice.
TEST_F(ReconnectTest, OfflineMessagesHandedOutAgainShowOnce) {
    server.SetKeepOfflineMessages(true);
    {
        Session bob(false);
        bob.Login(port, kBob, kBobPassword);
        ASSERT_TRUE(bob.WaitFor(ICQ_LOGGED_IN));
        for (const char* text : {"twice", "twice"}) {
            BMessage message(ICQ_MESSAGE);
            message.AddInt32("TO", static_cast<int32>(kAlice));
            message.AddString("TEXT", text);
            bob.Post(message);
        }
        for (int i = 0; i < 200 && server.StoredOfflineMessages(kAlice) < 2; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(server.StoredOfflineMessages(kAlice), 2u);
    }
    Session alice;
    alice.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
    ASSERT_TRUE(alice.WaitFor(ICQ_MESSAGE));
    ASSERT_TRUE(alice.WaitFor(ICQ_MESSAGE));

    ASSERT_TRUE(server.DropConnection(kAlice));
    ASSERT_TRUE(alice.NextWait());
    alice.RunToDue();
    ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
    // The second sign-on is handed the same two; a message sent now comes
    // after them and is the only one reported.
    Session carol(false);
    carol.Login(port, kBob, kBobPassword);
    ASSERT_TRUE(carol.WaitFor(ICQ_LOGGED_IN));
    ASSERT_TRUE(server.SendMessageAs(kBob, kAlice, "after"));
    auto next = alice.WaitFor(ICQ_MESSAGE);
    ASSERT_TRUE(next);
    EXPECT_EQ(String(*next, "TEXT"), "after");
}

} // namespace
