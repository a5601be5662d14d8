// The session looper against the loopback test server, with real sockets and
// the real socket threads.
#include "ReportCollector.h"

#include <Debug.h>
#include <Messenger.h>

#include "Globals.h"
#include "TestServer.h"
#include "protoICQ.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

namespace {

// These UINs are far below 2^31, so the casts to int32 for message fields and comparisons keep
// their value.
constexpr uint32 kAlice = 210001;
constexpr uint32 kBob = 210002;
constexpr uint32 kCarol = 210003;
constexpr uint32 kDave = 210004;
constexpr const char* kAlicePassword = "alice-secret";
constexpr const char* kBobPassword = "bob-secret";

// One session looper with its own report target.
class Session {
public:
    Session() : icq(new protoICQ(nullptr)) { icq->SetTarget(target.collector); }
    ~Session() {
        // Quit() must be called with the looper locked, and it deletes the looper, so icq is not
        // deleted here. Members are destroyed after this body, so the report target is still alive
        // while the session looper shuts down and may still report to it.
        icq->Lock();
        icq->Quit();
    }

    // PostMessage() copies the message, so pointing at the by-value parameter is enough. The call
    // returns before the looper has handled it; use Barrier() or wait for a report before checking
    // any effect.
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

    // Returns once the looper has handled everything posted before: an
    // unknown code that wants a reply is answered when it is dropped.
    bool Barrier() {
        // The looper handles its queue in order, so the reply can come only after the earlier
        // messages are done. The patience is in microseconds: 10000000 is 10 seconds, applied to
        // delivery and to the reply separately. False therefore means that the looper was stuck or
        // gone.
        BMessage probe('prob');
        BMessage reply;
        constexpr bigtime_t kPatience = 10000000;
        return BMessenger(icq).SendMessage(&probe, &reply, kPatience, kPatience) == B_OK;
    }

    // Uses the collector's default patience of 10 seconds; a test that must not wait goes through
    // Reports() and passes its own.
    std::unique_ptr<BMessage> WaitFor(uint32 what) { return target.collector->WaitFor(what); }
    ReportCollector& Reports() { return *target.collector; }

    // Declared before icq so that it is constructed first and destroyed last; the constructor body
    // already hands its collector to the session.
    ReportTarget target;
    protoICQ* icq;
};

// A missing field yields a visible marker instead of an empty string, so a check for "" passes
// only when the field is really there, as with ZIP in the details test.
std::string String(const BMessage& message, const char* name) {
    const char* value = nullptr;
    return message.FindString(name, &value) == B_OK && value ? value : "<missing>";
}

int32 Int32(const BMessage& message, const char* name) {
    // No test here expects this value, so a field that is missing shows up as a mismatch rather
    // than passing as 0.
    int32 value = -12345;
    message.FindInt32(name, &value);
    return value;
}

bool Bool(const BMessage& message, const char* name) {
    bool value = false;
    // Both bool values are plausible results, so no marker can stand for a missing field; its
    // absence is recorded as a test failure here and false is returned.
    EXPECT_EQ(message.FindBool(name, &value), B_OK) << name;
    return value;
}

BMessage Command(uint32 what, const char* field, int32 value) {
    BMessage message(what);
    message.AddInt32(field, value);
    return message;
}

// Each test runs against its own server holding the same four accounts, so changes to an account
// or a stopped server do not carry over to the next test. Sessions are locals of the test body and
// are gone before TearDown() stops the server.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        icqtest::Account alice = MakeAccount(kAlice, kAlicePassword, "Alice");
        alice.first = "Alice";
        alice.last = "Anders";
        alice.email = "alice@example.org";
        server.AddAccount(alice);
        // Bob is the account whose details are looked up, so he has nearly everything filled in
        // and asks for authorization. His zip code is left out on purpose of the check for an
        // empty ZIP field.
        icqtest::Account bob = MakeAccount(kBob, kBobPassword, "Bobby");
        bob.first = "Robert";
        bob.last = "Brown";
        bob.email = "bob@example.org";
        bob.city = "Bergen";
        bob.state = "Vestland";
        bob.phone = "555-0102";
        bob.homepage = "http://bob.example.org/";
        bob.about = "Just Bob.";
        bob.country = 47;
        bob.age = 33;
        bob.sex = 2;
        bob.authRequired = true;
        server.AddAccount(bob);
        // Carol and Dave differ in nickname and first name, which lets the search test tell whose
        // answer came through.
        icqtest::Account carol = MakeAccount(kCarol, "c", "Caroline");
        carol.first = "Carol";
        server.AddAccount(carol);
        icqtest::Account dave = MakeAccount(kDave, "d", "Davidson");
        dave.first = "Dave";
        server.AddAccount(dave);
        ASSERT_TRUE(server.Start(0));
        // Read only after a successful start; the sign-ons to this server use the value kept here.
        port = server.Port();
    }

    // Also runs after the test that stops the server itself, so Stop() is then called a second
    // time.
    void TearDown() override { server.Stop(); }

    // The server counts a user online a moment after the client does.
    bool ServerSeesOnline(uint32 uin) {
        // Polls for at most 1000 rounds of 10 ms, about 10 seconds, and asks once more at the end
        // so that the result is the latest state.
        for (int i = 0; i < 1000 && !server.IsOnline(uin); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return server.IsOnline(uin);
    }

    std::unique_ptr<Session> SignedOn(uint32 uin, const char* password) {
        auto session = std::make_unique<Session>();
        session->Login(port, uin, password);
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one; a failed sign-on still hands back a session. The wait takes the
        // ICQ_LOGGED_IN report off the queue, but its code stays in Received().
        EXPECT_TRUE(session->WaitFor(ICQ_LOGGED_IN)) << "sign-on of " << uin;
        return session;
    }

    icqtest::TestServer server;
    uint16 port = 0;
};

TEST_F(SessionTest, SignOnReportsLoggedInThenOwnDetails) {
    auto alice = SignedOn(kAlice, kAlicePassword);
    auto own = alice->WaitFor(ICQ_OWN_INFO);
    ASSERT_TRUE(own);
    EXPECT_EQ(Int32(*own, "UIN"), static_cast<int32>(kAlice));
    EXPECT_EQ(String(*own, "NICKNAME"), "Alice");
    // Received() still lists codes whose reports were already taken, so the sign-on consumed by
    // SignedOn() is found at index 0. The size check guards that index.
    const std::vector<uint32> order = alice->Reports().Received();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], static_cast<uint32>(ICQ_LOGGED_IN));
    EXPECT_TRUE(server.IsOnline(kAlice));
}

TEST_F(SessionTest, MessagesAndUrlsArriveWithSenderAndText) {
    auto bob = SignedOn(kBob, kBobPassword);
    auto alice = SignedOn(kAlice, kAlicePassword);
    // Baseline for the same question after the messages: without it, the later true would not show
    // that sending added the contact.
    EXPECT_FALSE(alice->icq->KnowsContact(kBob));

    // A command's text is UTF-8 when marked so, else bytes in the contact's
    // encoding (the default here); reports carry UTF-8 marked so, line ends
    // included.
    struct Case {
        std::string sent;
        bool utf8;
        std::string reported;
    } cases[] = {
        {"Hello Bob", false, "Hello Bob"},
        {"two\r\nlines", true, "two\r\nlines"},
        {"caf\xE9 cr\xE8me", false, "café crème"},
        {"café crème", true, "café crème"},
    };
    for (const Case& c : cases) {
        BMessage message(ICQ_MESSAGE);
        message.AddInt32("TO", kBob);
        message.AddString("TEXT", c.sent.c_str());
        // The length counts bytes, not characters: the third case sends 10 bytes, one for each
        // accented letter.
        message.AddInt32("LENGTH", static_cast<int32>(c.sent.size()));
        if (c.utf8) {
            message.AddBool("UTF8", true);
        }
        alice->Post(message);
        auto received = bob->WaitFor(ICQ_MESSAGE);
        ASSERT_TRUE(received) << c.sent;
        EXPECT_EQ(Int32(*received, "FROM"), static_cast<int32>(kAlice));
        EXPECT_EQ(String(*received, "TEXT"), c.reported);
        // The reported length is that of the converted text. In the third case the two accented
        // letters take two bytes each in UTF-8, so 10 bytes sent become 12 reported.
        EXPECT_EQ(Int32(*received, "LENGTH"), static_cast<int32>(c.reported.size()));
        EXPECT_TRUE(received->GetBool("UTF8", false));
    }
    // A zero byte inside a message does not cut what follows.
    ASSERT_TRUE(server.SendMessageAs(kAlice, kBob, std::string("before\0after", 12)));
    auto zero = bob->WaitFor(ICQ_MESSAGE);
    ASSERT_TRUE(zero);
    // The zero byte is reported as U+2400, the visible symbol for null, so the text survives as a
    // C string. The literal is split because the "a" of "after" is a hex digit and would be read
    // as part of the last escape.
    EXPECT_EQ(String(*zero, "TEXT"), "before\xE2\x90\x80"
                                     "after");
    // Sending to a UIN the library had never seen put it on its list first.
    EXPECT_TRUE(alice->icq->KnowsContact(kBob));

    BMessage url(ICQ_URL);
    url.AddInt32("TO", kBob);
    url.AddString("URL", "http://example.org/page?a=1");
    url.AddString("TEXT", "a page");
    url.AddInt32("LENGTH_TEXT", 6);
    alice->Post(url);
    auto link = bob->WaitFor(ICQ_URL);
    ASSERT_TRUE(link);
    EXPECT_EQ(Int32(*link, "FROM"), static_cast<int32>(kAlice));
    EXPECT_EQ(String(*link, "URL"), "http://example.org/page?a=1");
    EXPECT_EQ(String(*link, "TEXT"), "a page");
    // The command names its text length LENGTH_TEXT but the report calls it LENGTH; both count the
    // 6 bytes of "a page", not the URL.
    EXPECT_EQ(Int32(*link, "LENGTH"), 6);
}

TEST_F(SessionTest, ContactStatusChangesArrive) {
    // The contact model adds every contact before sign-on.
    auto alice = std::make_unique<Session>();
    // Posted before the sign-on, so the looper, which takes messages in order, has handled it by
    // the time the login runs.
    alice->Post(Command(ICQ_ADD_CONTACT, "UIN", kBob));
    alice->Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice->WaitFor(ICQ_LOGGED_IN));
    EXPECT_TRUE(alice->icq->KnowsContact(kBob));

    // Bob signs on only after Alice, so his arrival reaches her as a change of status.
    auto bob = SignedOn(kBob, kBobPassword);
    auto online = alice->WaitFor(ICQ_CONTACT_STATUS);
    ASSERT_TRUE(online);
    EXPECT_EQ(Int32(*online, "UIN"), static_cast<int32>(kBob));
    EXPECT_EQ(Int32(*online, "STATUS"), ICQ2000::STATUS_ONLINE);

    // Bob starts out online, so the list begins with another status and ends with online: every
    // step differs from the one before and has a change to report.
    const ICQ2000::Status changes[] = {ICQ2000::STATUS_AWAY,        ICQ2000::STATUS_NA,
                                       ICQ2000::STATUS_OCCUPIED,    ICQ2000::STATUS_DND,
                                       ICQ2000::STATUS_FREEFORCHAT, ICQ2000::STATUS_ONLINE};
    for (ICQ2000::Status status : changes) {
        bob->Post(Command(ICQ_SET_STATUS, "STATUS", status));
        // Each round takes exactly one report off the queue. A surplus or repeated report would be
        // picked up by the next round and fail its status check.
        auto changed = alice->WaitFor(ICQ_CONTACT_STATUS);
        ASSERT_TRUE(changed) << status;
        EXPECT_EQ(Int32(*changed, "UIN"), static_cast<int32>(kBob));
        EXPECT_EQ(Int32(*changed, "STATUS"), status);
    }

    bob->Post(BMessage(ICQ_LOGOUT));
    EXPECT_TRUE(bob->WaitFor(ICQ_LOGGED_OUT));
    auto offline = alice->WaitFor(ICQ_CONTACT_OFFLINE);
    ASSERT_TRUE(offline);
    EXPECT_EQ(Int32(*offline, "UIN"), static_cast<int32>(kBob));
}

TEST_F(SessionTest, DetailsArriveAsBasicThenExtended) {
    auto alice = SignedOn(kAlice, kAlicePassword);
    // The expected country name comes from the library's own table, so the test compares the
    // lookup for code 47 and not a spelling of its own.
    ICQ2000::MainHomeInfo norway;
    norway.country = 47;
    // The two codes serve as request and as report. Whichever one is asked for, both reports must
    // come, the basic one first.
    for (uint32 request : {ICQ_EXT_USER_INFO, ICQ_USER_INFO}) {
        // Empties the queue and the code log, so that the second round cannot be satisfied by
        // reports of the first.
        alice->Reports().Clear();
        alice->Post(Command(request, "UIN", kBob));
        auto basic = alice->WaitFor(ICQ_USER_INFO);
        auto extended = alice->WaitFor(ICQ_EXT_USER_INFO);
        ASSERT_TRUE(basic && extended);
        const std::vector<uint32> order = alice->Reports().Received();
        // Both waits have succeeded, so both codes are in the log and neither search runs to its
        // end; the distances compare true positions of arrival.
        const auto first = std::find(order.begin(), order.end(), ICQ_USER_INFO);
        EXPECT_LT(first - order.begin(),
                  std::find(order.begin(), order.end(), ICQ_EXT_USER_INFO) - order.begin());

        EXPECT_EQ(Int32(*basic, "UIN"), static_cast<int32>(kBob));
        EXPECT_EQ(String(*basic, "NICKNAME"), "Bobby");
        EXPECT_EQ(String(*basic, "FIRSTNAME"), "Robert");
        EXPECT_EQ(String(*basic, "LASTNAME"), "Brown");
        EXPECT_EQ(String(*basic, "EMAIL"), "bob@example.org");
        EXPECT_TRUE(Bool(*basic, "REQACK"));

        EXPECT_EQ(Int32(*extended, "UIN"), static_cast<int32>(kBob));
        EXPECT_EQ(String(*extended, "CITY"), "Bergen");
        EXPECT_EQ(String(*extended, "STATE"), "Vestland");
        EXPECT_EQ(String(*extended, "PHONENUMBER"), "555-0102");
        EXPECT_EQ(String(*extended, "HOMEPAGE"), "http://bob.example.org/");
        EXPECT_EQ(String(*extended, "PROFILE"), "Just Bob.");
        EXPECT_EQ(String(*extended, "COUNTRYNAME"), norway.getCountry());
        EXPECT_EQ(Int32(*extended, "AGE"), 33);
        EXPECT_EQ(Int32(*extended, "SEX"), 2);
        // Bob's account has no zip code; the field must still be present and empty, since a
        // missing one would read as "<missing>".
        EXPECT_EQ(String(*extended, "ZIP"), "");
    }
}

// The code that starts a search is also the code of each result. Only the nickname is filled in;
// the other criteria are sent as empty strings.
BMessage SearchByNickname(const char* nickname) {
    BMessage search(SEARCH_RESULT);
    search.AddString("NICKNAME", nickname);
    search.AddString("FIRSTNAME", "");
    search.AddString("LASTNAME", "");
    search.AddString("EMAIL", "");
    return search;
}

TEST_F(SessionTest, OnlyTheNewestSearchReachesTheTarget) {
    auto alice = SignedOn(kAlice, kAlicePassword);
    // Takes the sign-on's last expected report before clearing, so the queue starts empty for the
    // searches.
    alice->WaitFor(ICQ_OWN_INFO);
    alice->Reports().Clear();

    // Both searches are started while nothing can enter the library, so the
    // first one cannot have ended when the second replaces it.
    BMessage first = SearchByNickname("Caroline");
    BMessage second = SearchByNickname("Davidson");
    // The messages are handled directly on this thread, which needs the looper's lock just as the
    // looper's own dispatch does. The client lock is taken second and released first.
    alice->icq->Lock();
    alice->icq->LockClient();
    alice->icq->MessageReceived(&first);
    alice->icq->MessageReceived(&second);
    alice->icq->UnlockClient();
    alice->icq->Unlock();

    // The server answers in order, so once the second search is done the
    // first one's answers have been read (and dropped).
    auto done = alice->WaitFor(SEARCH_DONE);
    ASSERT_TRUE(done);
    EXPECT_FALSE(Bool(*done, "MORE"));
    std::vector<int32> found;
    // Zero patience takes only what is already queued and ends the loop at the first null. That
    // suffices because the results are reported ahead of the SEARCH_DONE taken above.
    while (auto result = alice->Reports().WaitFor(SEARCH_RESULT, std::chrono::milliseconds(0))) {
        found.push_back(Int32(*result, "UIN"));
        EXPECT_EQ(String(*result, "NICKNAME"), "Davidson");
        EXPECT_EQ(String(*result, "FIRSTNAME"), "Dave");
        EXPECT_FALSE(Bool(*result, "REQACK"));
    }
    // Comparing the whole list catches a leaked answer of the first search as well as a doubled
    // one: with Carol's it would hold 210003 besides 210004.
    EXPECT_EQ(found, std::vector<int32>{static_cast<int32>(kDave)});
    // The one SEARCH_DONE was taken above, so a second would have to come from the replaced
    // search, which must end without a report.
    EXPECT_FALSE(alice->Reports().WaitFor(SEARCH_DONE, std::chrono::milliseconds(0)));
}

TEST_F(SessionTest, WrongPasswordGivesBadPassword) {
    Session alice;
    alice.Login(port, kAlice, "not-the-password");
    EXPECT_TRUE(alice.WaitFor(ICQ_BAD_PASSWORD));
    // No logout is posted here: the socket threads have to end by themselves once the password is
    // refused.
    EXPECT_EQ(WaitForThreadCount("icq_main", 0), 0);
    EXPECT_FALSE(server.IsOnline(kAlice));
}

TEST_F(SessionTest, LosingTheServerGivesLoginErrorAndEndsTheSocketThreads) {
    // The order of the cases matters: each round signs on anew, and after "server stopped" there
    // is no server left to sign on to, so that case must stay last.
    struct {
        const char* how;
        void (*lose)(icqtest::TestServer&);
    } const cases[] = {
        {"connection dropped", [](icqtest::TestServer& s) { s.DropConnection(kAlice); }},
        {"server stopped", [](icqtest::TestServer& s) { s.Stop(); }},
    };
    for (const auto& c : cases) {
        auto alice = SignedOn(kAlice, kAlicePassword);
        // Nothing between here and the end of the capture may leave the test early, or standard
        // error would stay redirected. The outcomes are therefore stored in variables first and
        // checked afterwards.
        testing::internal::CaptureStderr();
        c.lose(server);
        const bool reported = alice->WaitFor(ICQ_LOGIN_ERROR) != nullptr;
        const int threadsLeft = WaitForThreadCount("icq_main", 0, std::chrono::seconds(5));
        // Read after the wait for the threads, so that output written while they wind down is
        // included.
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(reported) << c.how;
        EXPECT_NE(errors.find("ICQ_LOGIN_ERROR\n"), std::string::npos) << c.how;
        EXPECT_EQ(threadsLeft, 0) << c.how;
    }
}

TEST_F(SessionTest, LogoutJoinsTheSocketThreads) {
    auto alice = SignedOn(kAlice, kAlicePassword);
    alice->Post(BMessage(ICQ_LOGOUT));
    // Returns when the looper has worked through the logout, so the thread count below is taken
    // after the sign-off was handled.
    alice->Barrier();
    EXPECT_TRUE(alice->WaitFor(ICQ_LOGGED_OUT));
    EXPECT_EQ(WaitForThreadCount("icq_main", 0), 0);
    // Signing on again after a sign-off works.
    alice->Reports().Clear();
    // SignedOn() already took the first ICQ_LOGGED_IN report, so the one awaited next can only
    // belong to this second sign-on.
    alice->Login(port, kAlice, kAlicePassword);
    EXPECT_TRUE(alice->WaitFor(ICQ_LOGGED_IN));
}

// A server that takes the connection but never says a word: the sign-on
// waits for it without limit.
class SilentServer {
public:
    SilentServer() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind() lets the system choose a free one; getsockname()
        // then reads back which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Connections are completed by the system and held in the backlog, so a client's connect
        // succeeds although accept() is never called.
        listen(fd, 4);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(fd); }
    int fd;
    uint16 port;
};

TEST_F(SessionTest, CancellingASignOnInProgressEndsItsSocketThreads) {
    // Declared before the session and so destroyed after it: the listening socket stays open until
    // the session has quit.
    SilentServer silent;
    Session alice;
    alice.Login(silent.port, kAlice, kAlicePassword);
    // The barrier answers although the server stays silent, which shows that the waiting sign-on
    // does not hold up the looper.
    ASSERT_TRUE(alice.Barrier());
    // The connection is made; its thread waits for the server's first word.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // WaitForThreadCount() waits for one exact count, but here one thread or more will do, so the
    // loop stops at the first count that is not zero.
    while (CountThreads("icq_main") == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(CountThreads("icq_main"), 1);
    alice.Post(BMessage(ICQ_LOGOUT)); // the login window's Cancel
    ASSERT_TRUE(alice.Barrier()) << "sign-off blocked on a socket thread";
    EXPECT_EQ(WaitForThreadCount("icq_main", 0), 0);
    EXPECT_TRUE(alice.Reports().Received().empty()); // a cancelled sign-on is not reported
}

TEST_F(SessionTest, IdleCommandsAreHarmless) {
    Session alice;
    // Commands while signed off, and commands with missing or bad fields.
    const BMessage commands[] = {
        BMessage(ICQ_LOGOUT),
        BMessage(ICQ_POLL),
        BMessage(ICQ_LOGOUT),
        Command(ICQ_SET_STATUS, "STATUS", 99), // no such status: dropped
        Command(ICQ_SET_STATUS, "STATUS", -1),
        Command(ICQ_GRANT_AUTH, "UIN", kBob), // unknown to the library: nothing sent
        Command(ICQ_ADD_CONTACT, "UIN", 0),
        BMessage(ICQ_MESSAGE),
        BMessage(ICQ_URL),
        BMessage(ICQ_USER_INFO),
        BMessage(ICQ_EXT_USER_INFO),
        BMessage('zzzz'),
    };
    // All are posted to a session that has never signed on. The barrier after the loop makes sure
    // the last has been handled before the checks.
    for (const BMessage& command : commands) {
        alice.Post(command);
    }
    alice.Barrier();
    EXPECT_TRUE(alice.Reports().Received().empty());
    EXPECT_EQ(CountThreads("icq_main"), 0);

    // The same session must still be able to sign on: the commands before must leave nothing
    // behind that gets in its way.
    alice.Login(port, kAlice, kAlicePassword);
    EXPECT_TRUE(alice.WaitFor(ICQ_LOGGED_IN));
    alice.Post(BMessage(ICQ_POLL));
    EXPECT_TRUE(alice.Barrier());
    EXPECT_TRUE(alice.WaitFor(ICQ_OWN_INFO)); // still signed on and answered
    // The log has not been cleared since the session began, so an exact match also rules out a
    // late report from the idle commands or from the poll.
    EXPECT_EQ(alice.Reports().Received(), (std::vector<uint32>{ICQ_LOGGED_IN, ICQ_OWN_INFO}));
}

// Own details and password commands always answer: signed off they fail, and
// a password change without a password is refused also while signed on.
TEST_F(SessionTest, OwnDetailCommandsAnswerWithTheirResult) {
    Session alice;
    // This one carries a password, so its failure in the loop is due to being signed off; the
    // later one without the field tests the other refusal.
    BMessage password(ICQ_CHANGE_PASSWORD);
    password.AddString("PASSWORD", "new");
    const BMessage offline[] = {BMessage(ICQ_UPDATE_INFO), BMessage(ICQ_UPDATE_EXT_INFO), password};
    for (const BMessage& command : offline) {
        alice.Post(command);
        auto result = alice.WaitFor(ICQ_INFO_UPDATE_RESULT);
        ASSERT_TRUE(result);
        // The default is the opposite of what is expected, so a report lacking SUCCESS fails
        // instead of passing unnoticed.
        EXPECT_FALSE(result->GetBool("SUCCESS", true));
        // The result names the command it answers; all three share one result code, so this is
        // what tells them apart.
        EXPECT_EQ(static_cast<uint32>(result->GetInt32("REQUEST", 0)), command.what);
    }

    alice.Login(port, kAlice, kAlicePassword);
    ASSERT_TRUE(alice.WaitFor(ICQ_OWN_INFO));
    alice.Post(BMessage(ICQ_CHANGE_PASSWORD));
    auto refused = alice.WaitFor(ICQ_INFO_UPDATE_RESULT);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->GetBool("SUCCESS", true));
    // The refusal must also hold on the server's side: the account keeps the password it was
    // created with.
    EXPECT_EQ(server.GetAccount(kAlice)->password, kAlicePassword);
}

TEST_F(SessionTest, TraceLinesGoToStandardOutputOnlyWhileTracingIsOn) {
    // The call returns the earlier setting, which is put back at the end because the flag is
    // shared by the whole process and so by the tests that follow.
    const bool before = _setDebugFlag(false);
    for (bool tracing : {true, false}) {
        _setDebugFlag(tracing);
        testing::internal::CaptureStdout();
        {
            // The session lives in an inner block so that it is destroyed before the capture ends;
            // the "~protoICQ" line is written only then.
            auto alice = SignedOn(kAlice, kAlicePassword);
            alice->WaitFor(ICQ_OWN_INFO);
            alice->Post(BMessage(ICQ_LOGOUT));
            alice->WaitFor(ICQ_LOGGED_OUT);
        }
        const std::string output = testing::internal::GetCapturedStdout();
        const std::string lines[] = {
            "ICQ::LOGIN\n",  "HOST: 127.0.0.1\n",      "PORT: " + std::to_string(port) + "\n",
            "CBConnected\n", "Thread running for fd ", "CBSelf\n",
            "~protoICQ\n"};
        for (const std::string& line : lines) {
            // One comparison covers both rounds: with tracing on each line must be found, with it
            // off none may be.
            EXPECT_EQ(output.find(line) != std::string::npos, tracing) << line;
        }
        // Checked in both rounds: the password must stay out of the output even while the sign-on
        // is being traced.
        EXPECT_EQ(output.find(kAlicePassword), std::string::npos);
    }
    _setDebugFlag(before);
}

} // namespace

namespace {

// The sign-on command's status and invisible flag decide what the server
// holds; the offline status, which no sign-on can end in, signs on online.
TEST_F(SessionTest, SignOnTakesTheStatusAndInvisibleFlagAndNeverTheOfflineStatus) {
    struct Case {
        int32 status;
        bool invisible;
        uint16 word;
    };
    const Case cases[] = {
        {ICQ2000::STATUS_OCCUPIED, false, icqtest::status::kOccupied},
        {ICQ2000::STATUS_ONLINE, true, icqtest::status::kInvisibleBit},
        {ICQ2000::STATUS_OFFLINE, false, icqtest::status::kOnline},
        {ICQ2000::STATUS_OFFLINE, true, icqtest::status::kInvisibleBit},
    };
    for (const Case& c : cases) {
        // A new session for each case, destroyed at the end of the round, so no status carries
        // over within the client.
        Session alice;
        // Built by hand because Session::Login() has no way to add the INVISIBLE field.
        BMessage login(ICQ_LOGIN);
        login.AddInt32("UIN", static_cast<int32>(kAlice));
        login.AddString("PASSWORD", kAlicePassword);
        login.AddInt32("STATUS", c.status);
        login.AddBool("INVISIBLE", c.invisible);
        login.AddString("HOST", "127.0.0.1");
        login.AddInt32("PORT", port);
        alice.Post(login);
        ASSERT_TRUE(alice.WaitFor(ICQ_LOGGED_IN)) << c.status << " " << c.invisible;
        ASSERT_TRUE(ServerSeesOnline(kAlice));
        // Only the low 16 bits are compared, so flags above them do not matter. A user without a
        // status gives 0xFFFF rather than a zero that could be taken for a real status.
        EXPECT_EQ(server.Status(kAlice).value_or(0xFFFF) & 0xFFFF, c.word);
    }
}

// Signed off, a status command changes nothing: no connection is opened
// with whatever the library kept from the last sign-on.
TEST_F(SessionTest, AStatusCommandWhileSignedOffOpensNoConnection) {
    size_t accepted = server.AcceptedCount();
    auto alice = SignedOn(kAlice, kAlicePassword);
    ASSERT_TRUE(ServerSeesOnline(kAlice));
    // The number of connections a sign-on needs is measured, not assumed. The wait before it lets
    // the sign-on finish on the server, so that all of them are counted.
    const size_t perSignOn = server.AcceptedCount() - accepted;
    alice->Post(BMessage(ICQ_LOGOUT));
    ASSERT_TRUE(alice->WaitFor(ICQ_LOGGED_OUT));

    accepted = server.AcceptedCount();
    for (int32 status : {0, 1, 2, 5}) {
        alice->Post(Command(ICQ_SET_STATUS, "STATUS", status));
    }
    // The invisible flag is tried as well, since it is a separate field of the status command.
    BMessage invisible = Command(ICQ_SET_STATUS, "STATUS", 0);
    invisible.AddBool("INVISIBLE", true);
    alice->Post(invisible);
    ASSERT_TRUE(alice->Barrier());
    // A sign-on that comes after them: once it is through, any connection
    // those commands had opened would have been taken too.
    auto bob = SignedOn(kBob, kBobPassword);
    ASSERT_TRUE(ServerSeesOnline(kBob));
    // Bob's sign-on must account for every new connection. If one sign-on takes 2, the counter may
    // rise by 2 from the second reading; a single connection opened by a status command would make
    // it 3.
    EXPECT_EQ(server.AcceptedCount() - accepted, perSignOn);
    EXPECT_FALSE(server.IsOnline(kAlice));
}

} // namespace
