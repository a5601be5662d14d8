// The protocol library against the loopback test server over real sockets.
#include "ClientDriver.h"
#include "TestServer.h"
#include "icq2000/Buffer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ICQ2000;
using namespace icqtesting;
using namespace std::chrono_literals;

namespace {

// SetUp registers the first four; kBot is added only by the test that runs a bot. The tests for
// unknown users use 299999, so that number must stay unregistered.
constexpr unsigned kAlice = 200001, kBob = 200002, kCarol = 200003, kDave = 200004;
constexpr unsigned kBot = 200009;

icqtest::Account account(uint32_t uin, const std::string& password, const std::string& nick) {
    icqtest::Account a{
        uin, password, nick, nick + "first", nick + "last", nick + "@example.org", "", "",
        "",  "",       ""};
    return a;
}

// One side of a conversation: a client with its driver.
struct User {
    Client client;
    // Declared after the client because it is built on a reference to it; members are destroyed in
    // reverse order, so the driver also goes first.
    ClientDriver driver{client};
    User() { client.setPacketLogging(false); }
};

// Every test gets its own fixture object and with it a fresh server, so accounts, stored messages
// and switches set by one test are gone in the next. Nothing runs in the background for the
// clients: their sockets are served only while signOn or pump is running.
class ClientServerTest : public ::testing::Test {
protected:
    // Accounts are in place before the server starts. Alice is the only one with a full profile,
    // and the detail tests compare against these very values.
    void SetUp() override {
        icqtest::Account alice = account(kAlice, "alice1", "Alice");
        alice.city = "Berlin";
        alice.country = 49;
        alice.age = 28;
        // Reads back in the client as SEX_FEMALE; the update test goes the other way and finds
        // SEX_MALE stored as 2.
        alice.sex = 1;
        alice.homepage = "http://example.org/alice";
        alice.about = "Likes short messages.";
        server.AddAccount(alice);
        server.AddAccount(account(kBob, "bob1", "Bob"));
        icqtest::Account carol = account(kCarol, "carol1", "Carol");
        // Carol is the counterpart to Alice in the details test: one contact must report that it
        // needs authorization, the other that it does not.
        carol.authRequired = true;
        server.AddAccount(carol);
        server.AddAccount(account(kDave, "dave1", "Dave"));
        // Port 0 leaves the choice of a free port to the system, so tests do not collide over a
        // fixed one; signOn asks the server for the number it got.
        ASSERT_TRUE(server.Start(0));
    }
    // One test has already stopped the server itself when this runs, so Stop has to accept a
    // second call.
    void TearDown() override { server.Stop(); }

    // Serves only this user's driver until the sign-on has succeeded or failed. Events for users
    // signed on earlier stay unread until a later pump names them. The qualified name is needed,
    // since the member hides the free function of the same name.
    bool signOn(User& u, unsigned uin, const std::string& password, Status status = STATUS_ONLINE) {
        return icqtesting::signOn(u.driver, uin, password, "127.0.0.1", server.Port(), status);
    }

    // Serves the sockets of the listed users until done() holds, and returns whether it came to
    // hold. A user left out of the list is not served, so a condition that needs an answer from
    // that user's client can't come true. done() may look at the server as well as at the drivers.
    bool pump(std::vector<User*> users, const std::function<bool()>& done) {
        std::vector<ClientDriver*> drivers;
        for (User* u : users)
            drivers.push_back(&u->driver);
        return pumpUntil(drivers, done);
    }

    icqtest::TestServer server;
};

} // namespace

TEST_F(ClientServerTest, TwoClientsExchangeMessagesAndUrlsBothWays) {
    User alice, bob;
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    ASSERT_TRUE(signOn(bob, kBob, "bob1"));
    // The client reports itself signed on once it sent "client ready"; the server
    // counts it online once that arrived.
    ASSERT_TRUE(pump({&alice, &bob}, [&] { return server.IsOnline(kBob); }));
    // Each side adds the other only after signing on, and keeps the ContactRef to address its
    // events.
    ContactRef toBob = alice.client.addContact(std::make_shared<Contact>(kBob));
    ContactRef toAlice = bob.client.addContact(std::make_shared<Contact>(kAlice));

    // The event is handed over as a bare pointer and the test does not touch or delete it
    // afterwards; the outcome is read from the driver's acks.
    alice.client.SendEvent(new NormalMessageEvent(toBob, "Hello Bob\r\nsecond line"));
    alice.client.SendEvent(new URLMessageEvent(toBob, "Look at this", "http://example.org/a"));
    bob.client.SendEvent(new NormalMessageEvent(toAlice, "Hi Alice, café"));
    bob.client.SendEvent(new URLMessageEvent(toAlice, "And this", "http://example.org/b"));
    // Both clients are served together because each of them is sender and receiver here.
    ASSERT_TRUE(pump({&alice, &bob}, [&] {
        return alice.driver.messages.size() == 2 && bob.driver.messages.size() == 2;
    }));
    struct Expect {
        // Refers into the drivers' message vectors, so the table is only good until the next pump:
        // a further message could move the elements. The indexes also rely on messages arriving in
        // the order they were sent.
        const ReceivedMessage& got;
        MessageEvent::MessageType type;
        unsigned from;
        const char* text;
        const char* url;
    } expects[] = {
        {bob.driver.messages[0], MessageEvent::Normal, kAlice, "Hello Bob\r\nsecond line", ""},
        {bob.driver.messages[1], MessageEvent::URL, kAlice, "Look at this", "http://example.org/a"},
        {alice.driver.messages[0], MessageEvent::Normal, kBob, "Hi Alice, café", ""},
        {alice.driver.messages[1], MessageEvent::URL, kBob, "And this", "http://example.org/b"},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.text);
        EXPECT_EQ(e.got.type, e.type);
        EXPECT_EQ(e.got.from, e.from);
        EXPECT_EQ(e.got.text, e.text);
        EXPECT_EQ(e.got.url, e.url);
        // Both were online, so nothing may have taken the detour through the server's offline
        // store.
        EXPECT_FALSE(e.got.offline);
    }
    // Waited for separately: that Bob has a message does not mean that Alice's client has read the
    // acknowledgement for it yet.
    ASSERT_TRUE(pump({&alice, &bob}, [&] { return alice.driver.acks.size() == 2; }));
    EXPECT_EQ(alice.driver.ackDelivered, (std::vector<bool>{true, true}));
}

// The charset rules of channel 1, seen on the wire: ASCII as charset 0; UTF-16BE
// (charset 2) to a client that announced Unicode, or to a contact set to
// Unicode; else the contact's code page as charset 3, unless it cannot hold the
// text, which then goes as UTF-16BE rather than with substitutes.
TEST_F(ClientServerTest, TextTakesTheCharsetTheRecipientCanRead) {
    // Each row runs twice, once per value of the capability switch. "café" in WINDOWS-1252 goes as
    // charset 2 when Bob announces Unicode; without that it goes as charset 3 with é as the single
    // byte E9.
    struct Case {
        const char* text;
        const char* encoding;
        uint16_t charset; // with Bob's client announcing Unicode / not
        uint16_t charsetHidden;
        // UTF-16BE rows pass their length, because a zero byte would otherwise end the literal.
        // The emoji shows it: U+1F600 less 0x10000 is 0xF600, which splits into the surrogates
        // D83D and DE00, and the last of the four bytes is zero.
        Bytes bytesHidden; // on the wire without the capability
    } cases[] = {
        {"plain text", "WINDOWS-1252", 0, 0, Bytes("plain text")},
        {"café", "WINDOWS-1252", 2, 3, Bytes("caf\xE9")},
        {"Привет", "WINDOWS-1251", 2, 3, Bytes("\xCF\xF0\xE8\xE2\xE5\xF2")},
        {"Привет", "KOI8-R", 2, 3, Bytes("\xF0\xD2\xC9\xD7\xC5\xD4")},
        {"Привет", "UTF-8", 2, 2, Bytes("\x04\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42", 12)},
        {"Привет", "WINDOWS-1252", 2, 2,
         Bytes("\x04\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42", 12)},
        {"😀", "WINDOWS-1252", 2, 2, Bytes("\xD8\x3D\xDE\x00", 4)},
    };
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "without the Unicode capability" : "with the Unicode capability");
        // Set before this round's clients exist, so that what Alice is told about Bob when he
        // comes online already has, or lacks, the capability.
        server.SetUnicodeCapabilityHidden(kBob, hidden);
        User alice, bob;
        ContactRef toBob = alice.client.addContact(std::make_shared<Contact>(kBob));
        ContactRef toAlice = bob.client.addContact(std::make_shared<Contact>(kAlice));
        ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
        ASSERT_TRUE(signOn(bob, kBob, "bob1"));
        // Alice must have seen Bob's status first, since acceptsUnicode() is checked right after
        // and decides the charset of every message below. The server must count him online too, or
        // the message would be stored instead of passed on.
        ASSERT_TRUE(pump({&alice, &bob}, [&] {
            return alice.driver.lastStatusOf(kBob) == STATUS_ONLINE && server.IsOnline(kBob);
        }));
        EXPECT_EQ(toBob->acceptsUnicode(), !hidden);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " " + c.encoding);
            // Set on both sides: charset 3 does not say which code page it stands for (the table
            // has it for WINDOWS-1251 and for KOI8-R, with different bytes), so Bob's client
            // decodes by its own setting for Alice.
            toBob->setEncoding(c.encoding);
            toAlice->setEncoding(c.encoding);
            // Messages pile up in Bob's driver over the rows, so the wait is for growth beyond
            // this count, not for a fixed number.
            const size_t before = bob.driver.messages.size();
            alice.client.SendEvent(new NormalMessageEvent(toBob, c.text));
            ASSERT_TRUE(pump({&alice, &bob}, [&] { return bob.driver.messages.size() > before; }));
            // Looks at what went to Bob on the wire. The text check at the end would also pass
            // with an unexpected charset, as long as both clients agreed on it.
            auto fragments = server.LastChannel1Fragments(kBob);
            ASSERT_EQ(fragments.size(), 1u);
            EXPECT_EQ(fragments[0].first, hidden ? c.charsetHidden : c.charset);
            // The table holds bytes only for the round without the capability; in the other round
            // the charset number and the decoded text are checked.
            if (hidden) {
                EXPECT_EQ(hexDump(fragments[0].second), hexDump(c.bytesHidden));
            }
            EXPECT_EQ(bob.driver.messages.back().text, c.text);
        }
    }
    server.SetUnicodeCapabilityHidden(kBob, false);
}

// Channel 4 has no charset: a URL goes in the contact's code page, or not at all.
TEST_F(ClientServerTest, UrlTextTheCodePageCannotHoldIsNotSent) {
    User alice, bob;
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    ASSERT_TRUE(signOn(bob, kBob, "bob1"));
    ASSERT_TRUE(pump({&alice, &bob}, [&] { return server.IsOnline(kBob); }));
    ContactRef toBob = alice.client.addContact(std::make_shared<Contact>(kBob));
    ContactRef toAlice = bob.client.addContact(std::make_shared<Contact>(kAlice));
    // KOI8-R has the Cyrillic letters of the second text but no Japanese ones, so exactly the
    // first of the two events has to fail.
    toBob->setEncoding("KOI8-R");
    toAlice->setEncoding("KOI8-R");
    alice.client.SendEvent(new URLMessageEvent(toBob, "日本", "http://example.org/"));
    alice.client.SendEvent(new URLMessageEvent(toBob, "Ссылка", "http://example.org/"));
    // Two acks but one message: the refused event is acknowledged too, as not delivered. The good
    // URL is sent after the bad one, so its arrival shows that the first was held back and not
    // just slow.
    ASSERT_TRUE(pump({&alice, &bob}, [&] {
        return alice.driver.acks.size() == 2 && bob.driver.messages.size() == 1;
    }));
    EXPECT_EQ(alice.driver.ackDelivered, (std::vector<bool>{false, true}));
    // The only message is the second one; a text with substitutes for the Japanese letters would
    // have shown up here.
    EXPECT_EQ(bob.driver.messages[0].text, "Ссылка");
}

// A server may keep a Unicode message as raw UTF-16BE in its 0x0041 record, or
// hand it over later as 04/07 carrying the time it was stored (TLV 0x0016).
TEST_F(ClientServerTest, StoredUnicodeMessagesArriveWholeWithTheirTimes) {
    const std::time_t sent = 1700000000; // 2023-11-14 22:13 UTC
    // Put straight into the store, before anyone signs on. The ten bytes are five UTF-16BE units:
    // H, i, space, 0x0416 (Ж) and the exclamation mark. The length is given because the text
    // starts with a zero byte.
    ASSERT_TRUE(server.StoreOfflineRecord(kAlice, kBob, 0x01,
                                          Bytes("\x00H\x00i\x00 \x04\x16\x00!", 10), sent));
    User alice;
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    ContactRef toBob = alice.client.addContact(std::make_shared<Contact>(kBob));
    toBob->setEncoding("UTF-8"); // charset 2, which 0x0041 cannot label
    alice.client.SendEvent(new NormalMessageEvent(toBob, "日本語 😀"));
    // Two because the record planted above counts along with the message Alice has just sent.
    ASSERT_TRUE(pump({&alice}, [&] { return server.StoredOfflineMessages(kBob) == 2; }));
    // Read once the server has the message, so it can lie slightly after the time the server
    // noted; the check below allows five seconds either way.
    const std::time_t stored = std::time(nullptr);

    User bob;
    ASSERT_TRUE(signOn(bob, kBob, "bob1"));
    ASSERT_TRUE(pump({&bob}, [&] { return bob.driver.messages.size() == 2; }));
    // Keyed by text because the two messages reach Bob in different forms and their order is not
    // part of the test. The pointers lead into the driver's vector, so Bob must not be pumped
    // again while they are used.
    std::map<std::string, const ReceivedMessage*> byText;
    for (const ReceivedMessage& m : bob.driver.messages) {
        byText[m.text] = &m;
        EXPECT_TRUE(m.offline) << m.text;
    }
    // Has to stop the test when the text is missing: operator[] would insert a null pointer and
    // the next line would follow it.
    ASSERT_TRUE(byText.count("Hi Ж!"));
    // 1700000000 leaves 20 over a full minute, so the expected time is 1699999980, 22:13:00
    // instead of 22:13:20.
    EXPECT_EQ(byText["Hi Ж!"]->time, sent - sent % 60); // the record keeps minutes
    ASSERT_TRUE(byText.count("日本語 😀"));
    EXPECT_LE(std::abs(byText["日本語 😀"]->time - stored), 5);
}

TEST_F(ClientServerTest, OfflineMessageArrivesAtNextSignOnAndOnlyOnce) {
    User alice;
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    ContactRef bobContact = alice.client.addContact(std::make_shared<Contact>(kBob));
    alice.client.SendEvent(new NormalMessageEvent(bobContact, "while you were away"));
    alice.client.SendEvent(new URLMessageEvent(bobContact, "a link", "http://example.org/"));
    // Bob signs on only when both messages are known to be stored; otherwise one of them might
    // reach him live, without the offline mark.
    ASSERT_TRUE(pump({&alice}, [&] { return server.StoredOfflineMessages(kBob) == 2; }));

    User bob;
    ASSERT_TRUE(signOn(bob, kBob, "bob1"));
    ASSERT_TRUE(pump({&bob}, [&] { return bob.driver.messages.size() == 2; }));
    EXPECT_EQ(bob.driver.messages[0].text, "while you were away");
    EXPECT_TRUE(bob.driver.messages[0].offline);
    EXPECT_EQ(bob.driver.messages[0].from, kAlice);
    EXPECT_EQ(bob.driver.messages[1].type, MessageEvent::URL);
    EXPECT_EQ(bob.driver.messages[1].url, "http://example.org/");
    // Receiving the messages is not enough: the store must be emptied as well, or they would come
    // again at the next sign-on.
    ASSERT_TRUE(pump({&bob}, [&] { return server.StoredOfflineMessages(kBob) == 0; }));

    bob.client.setStatus(STATUS_OFFLINE);
    ASSERT_TRUE(signOn(bob, kBob, "bob1"));
    bob.client.fetchSelfDetailContactInfo(); // answered after the offline request
    ASSERT_TRUE(pump({&bob}, [&] { return !bob.driver.selfInfos.empty(); }));
    // The driver keeps its messages across sign-offs, so a count still at 2 means that the second
    // sign-on brought nothing new. The answer to the details request marks the point by which
    // repeated messages would have arrived.
    EXPECT_EQ(bob.driver.messages.size(), 2u);
}

TEST_F(ClientServerTest, OwnAndContactDetailsArrive) {
    User alice, bob;
    // Asked for from inside the sign-on report, as the session does.
    alice.client.connected.connect(
        [&](ConnectedEvent*) { alice.client.fetchSelfDetailContactInfo(); });
    // The handler was connected before this call, so the request for the details goes out while
    // the sign-on is still being reported.
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    ASSERT_TRUE(pump({&alice}, [&] { return !alice.driver.selfInfos.empty(); }));
    EXPECT_EQ(alice.driver.selfInfos[0], kAlice);
    ContactRef self = alice.client.getSelfContact();
    EXPECT_EQ(self->getAlias(), "Alice");
    EXPECT_EQ(self->getMainHomeInfo().city, "Berlin");

    ASSERT_TRUE(signOn(bob, kBob, "bob1"));
    ContactRef a = bob.client.addContact(std::make_shared<Contact>(kAlice));
    ContactRef c = bob.client.addContact(std::make_shared<Contact>(kCarol));
    bob.client.fetchDetailContactInfo(a);
    bob.client.fetchDetailContactInfo(c);
    ASSERT_TRUE(pump({&bob}, [&] { return bob.driver.contactInfos.size() == 2; }));
    // Answers about contacts must be reported as such, not mistaken for Bob's own details, which
    // he did not ask for.
    EXPECT_TRUE(bob.driver.selfInfos.empty());
    EXPECT_EQ(a->getAlias(), "Alice");
    EXPECT_EQ(a->getFirstName(), "Alicefirst");
    EXPECT_EQ(a->getLastName(), "Alicelast");
    EXPECT_EQ(a->getEmail(), "Alice@example.org");
    EXPECT_EQ(a->getMainHomeInfo().city, "Berlin");
    // The account holds only the number 49; the client turns it into the country's name.
    EXPECT_EQ(a->getMainHomeInfo().getCountry(), "Germany");
    EXPECT_EQ(a->getHomepageInfo().age, 28);
    EXPECT_EQ(a->getHomepageInfo().sex, SEX_FEMALE);
    EXPECT_EQ(a->getHomepageInfo().homepage, "http://example.org/alice");
    EXPECT_EQ(a->getAboutInfo(), "Likes short messages.");
    EXPECT_FALSE(a->getAuthReq());
    EXPECT_TRUE(c->getAuthReq());
}

TEST_F(ClientServerTest, DetailsOfAnUnknownUinEndTheRequest) {
    User alice;
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    ContactRef ghost = alice.client.addContact(std::make_shared<Contact>(299999));
    alice.client.fetchDetailContactInfo(ghost);
    // The request must be reported as ended even though there is nothing to tell, or its owner
    // would wait for good. The contact stays as it was, with an empty alias.
    ASSERT_TRUE(pump({&alice}, [&] { return alice.driver.contactInfos.size() == 1; }));
    EXPECT_EQ(ghost->getAlias(), "");
}

TEST_F(ClientServerTest, SearchesByNameEmailAndUin) {
    User alice;
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    struct Case {
        const char* name;
        // A function, not a search already under way: each one starts only when the loop gets to
        // its row, so one search runs at a time.
        std::function<SearchResultEvent*()> start;
        std::vector<unsigned> uins;
    } cases[] = {
        {"nickname", [&] { return alice.client.searchForContacts("Bob", "", ""); }, {kBob}},
        {"first name",
         [&] { return alice.client.searchForContacts("", "Carolfirst", ""); },
         {kCarol}},
        {"last name, full form",
         [&] {
             return alice.client.searchForContacts("", "", "Davelast", "", range_NoRange,
                                                   SEX_UNSPECIFIED, 0, "", "", 0, "", "", "",
                                                   false);
         },
         {kDave}},
        {"e-mail",
         [&] {
             return alice.client.searchForContacts("", "", "", "bob@example.org", range_NoRange,
                                                   SEX_UNSPECIFIED, 0, "", "", 0, "", "", "",
                                                   false);
         },
         {kBob}},
        {"nickname and e-mail",
         [&] {
             return alice.client.searchForContacts("Carol", "", "", "carol@example.org",
                                                   range_NoRange, SEX_UNSPECIFIED, 0, "", "", 0, "",
                                                   "", "", false);
         },
         {kCarol}},
        {"UIN", [&] { return alice.client.searchForContacts(kCarol); }, {kCarol}},
        {"nothing found", [&] { return alice.client.searchForContacts("Nobody", "", ""); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer serves only as the key of the search's report. It must not be followed after
        // the end, because a finished search is deleted.
        SearchResultEvent* search = c.start();
        // operator[] creates an empty report on the first look, so the condition may be asked
        // before any answer has come.
        ASSERT_TRUE(pump({&alice}, [&] { return alice.driver.searches[search].finished; }));
        const SearchReport& r = alice.driver.searches[search];
        EXPECT_FALSE(r.expired);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.uins, c.uins);
        EXPECT_EQ(r.more, 0u);
        // Drops the report along with the reference r. A later search may get the same address,
        // and a report left here would make it look finished before it was answered.
        alice.driver.searches.erase(search);
    }
}

TEST_F(ClientServerTest, SearchReportsMoreResultsAndExpires) {
    server.SetSearchResultLimit(2);
    User alice;
    // The client takes its time from this variable through the lambda below, so adding to it makes
    // time pass at once, without waiting.
    Client::TimePoint fake = std::chrono::steady_clock::now();
    alice.client.setClock([&] { return fake; });
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    // Every account's e-mail ends in example.org: more than the server sends.
    SearchResultEvent* many = alice.client.searchForContacts(
        "", "", "", "example.org", range_NoRange, SEX_UNSPECIFIED, 0, "", "", 0, "", "", "", false);
    ASSERT_TRUE(pump({&alice}, [&] { return alice.driver.searches[many].finished; }));
    EXPECT_EQ(alice.driver.searches[many].uins.size(), 2u);
    // Four accounts match and the limit lets two through, which leaves two to be reported as more.
    EXPECT_EQ(alice.driver.searches[many].more, 2u);
    alice.driver.searches.clear(); // a finished search is deleted; its address may come back

    SearchResultEvent* late = alice.client.searchForContacts(kBob);
    // Enough to run past the client's time limit for a search.
    fake += 61s;
    // Called directly instead of through pump, which would read the sockets and might deliver the
    // answer before the search could expire.
    alice.client.Poll(); // before the answer was read
    ASSERT_TRUE(alice.driver.searches[late].finished);
    EXPECT_TRUE(alice.driver.searches[late].expired);
    EXPECT_TRUE(alice.driver.searches[late].uins.empty());
    alice.client.fetchSelfDetailContactInfo(); // answered after the search
    ASSERT_TRUE(pump({&alice}, [&] { return !alice.driver.selfInfos.empty(); }));
    EXPECT_TRUE(alice.driver.searches[late].uins.empty()); // the late answer is dropped
}

// "Search failed" from the directory ends the search as failed, unlike
// "nothing found", which ends it as finished with no results.
TEST_F(ClientServerTest, ARefusedSearchEndsAsFailed) {
    server.SetSearchAnswer(icqtest::SearchAnswer::Failed);
    User alice;
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    SearchResultEvent* search = alice.client.searchForContacts("Bob", "", "");
    // A search counts as finished however it ends, by results, by time-out or by refusal; only the
    // two flags checked below tell these apart.
    ASSERT_TRUE(pump({&alice}, [&] { return alice.driver.searches[search].finished; }));
    const SearchReport& r = alice.driver.searches[search];
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.expired);
    EXPECT_TRUE(r.uins.empty());
}

TEST_F(ClientServerTest, AuthorizationRequestAndGrantTravel) {
    User alice, carol;
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    ASSERT_TRUE(signOn(carol, kCarol, "carol1"));
    // Fetched first so that Alice's client knows its own alias, which Carol is expected to find in
    // the request as senderAlias.
    alice.client.fetchSelfDetailContactInfo();
    ASSERT_TRUE(pump({&alice}, [&] { return !alice.driver.selfInfos.empty(); }));
    ContactRef c = alice.client.addContact(std::make_shared<Contact>(kCarol));
    alice.client.SendEvent(new AuthReqEvent(c, "May I add you?"));
    // Only Carol is served, so the request has to leave Alice's client within SendEvent itself.
    // The same goes for Carol's two answers further down.
    ASSERT_TRUE(pump({&carol}, [&] { return !carol.driver.messages.empty(); }));
    const ReceivedMessage& req = carol.driver.messages[0];
    EXPECT_EQ(req.type, MessageEvent::AuthReq);
    EXPECT_EQ(req.from, kAlice);
    EXPECT_EQ(req.text, "May I add you?");
    EXPECT_EQ(req.senderAlias, "Alice");

    ContactRef a = carol.client.addContact(std::make_shared<Contact>(kAlice));
    carol.client.SendEvent(new AuthAckEvent(a, true));
    carol.client.SendEvent(new UserAddEvent(a));
    // The grant and the "added you" notice are separate messages, expected in the order they were
    // sent.
    ASSERT_TRUE(pump({&alice}, [&] { return alice.driver.messages.size() == 2; }));
    EXPECT_EQ(alice.driver.messages[0].type, MessageEvent::AuthAck);
    EXPECT_TRUE(alice.driver.messages[0].granted);
    EXPECT_EQ(alice.driver.messages[0].from, kCarol);
    EXPECT_EQ(alice.driver.messages[1].type, MessageEvent::UserAdd);

    alice.client.SendEvent(new AuthAckEvent(c, "No thanks", false));
    // The refusal is Carol's second message, after the request. It uses the constructor with a
    // text, and that text must arrive along with granted being false.
    ASSERT_TRUE(pump({&carol}, [&] { return carol.driver.messages.size() == 2; }));
    EXPECT_FALSE(carol.driver.messages[1].granted);
    EXPECT_EQ(carol.driver.messages[1].text, "No thanks");
}

TEST_F(ClientServerTest, StatusChangesReachTheOtherClient) {
    User alice, bob;
    // Added before the sign-on, so Bob's coming online is announced to a client that already
    // watches him. The other order is tried at the end with Dave.
    alice.client.addContact(std::make_shared<Contact>(kBob));
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    ASSERT_TRUE(signOn(bob, kBob, "bob1"));
    ASSERT_TRUE(
        pump({&alice, &bob}, [&] { return alice.driver.lastStatusOf(kBob) == STATUS_ONLINE; }));
    // Starts with a status other than the current one and changes it at each step; online comes
    // last, because as the first entry its wait would be met by the old status.
    for (Status st :
         {STATUS_AWAY, STATUS_NA, STATUS_OCCUPIED, STATUS_DND, STATUS_FREEFORCHAT, STATUS_ONLINE}) {
        SCOPED_TRACE(st);
        bob.client.setStatus(st);
        // Bob's own view changes with the call, before anything is pumped; Alice's follows once
        // the server has passed it on.
        EXPECT_EQ(bob.client.getStatus(), st);
        ASSERT_TRUE(pump({&alice, &bob}, [&] { return alice.driver.lastStatusOf(kBob) == st; }));
        EXPECT_EQ(alice.client.getContact(kBob)->getStatus(), st);
    }
    // Invisible, Bob is offline to Alice; visible again, back.
    bob.client.setStatus(STATUS_ONLINE, true);
    EXPECT_TRUE(bob.client.getInvisible());
    ASSERT_TRUE(
        pump({&alice, &bob}, [&] { return alice.driver.lastStatusOf(kBob) == STATUS_OFFLINE; }));
    bob.client.setStatus(STATUS_AWAY, false);
    ASSERT_TRUE(
        pump({&alice, &bob}, [&] { return alice.driver.lastStatusOf(kBob) == STATUS_AWAY; }));
    bob.client.setStatus(STATUS_OFFLINE);
    // Bob's client has closed its sockets by now, so only Alice needs serving.
    ASSERT_TRUE(pump({&alice}, [&] { return alice.driver.lastStatusOf(kBob) == STATUS_OFFLINE; }));

    // A contact added while signed on is watched at once.
    ASSERT_TRUE(signOn(bob, kBob, "bob1"));
    User dave;
    ASSERT_TRUE(signOn(dave, kDave, "dave1"));
    // Dave is already online here, so no change of status is coming: Alice has to be told his
    // present one because she added him.
    alice.client.addContact(std::make_shared<Contact>(kDave));
    ASSERT_TRUE(
        pump({&alice, &dave}, [&] { return alice.driver.lastStatusOf(kDave) == STATUS_ONLINE; }));
}

TEST_F(ClientServerTest, SignOnRefusalsGiveTheirReasons) {
    struct Case {
        const char* name;
        unsigned uin;
        const char* password;
        DisconnectedEvent::Reason reason;
    } cases[] = {{"wrong password", kAlice, "wrong", DisconnectedEvent::FAILED_BADPASSWORD},
                 {"unknown UIN", 299999, "whatever", DisconnectedEvent::FAILED_BADUSERNAME}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        User u;
        // Returns false as soon as the refusal is reported; the checks below ask for exactly one
        // report and for no socket left in the owner's care.
        EXPECT_FALSE(signOn(u, c.uin, c.password));
        ASSERT_EQ(u.driver.disconnects.size(), 1u);
        EXPECT_EQ(u.driver.disconnects[0], c.reason);
        EXPECT_TRUE(u.driver.sockets.empty());
    }
}

TEST_F(ClientServerTest, SigningOnTooOftenIsReportedAsRateLimited) {
    server.SetLoginRateLimit(1);
    User u;
    ASSERT_TRUE(signOn(u, kAlice, "alice1"));
    // Signing off first makes the next call a fresh sign-on, the second one where the limit allows
    // a single one.
    u.client.setStatus(STATUS_OFFLINE);
    EXPECT_FALSE(signOn(u, kAlice, "alice1"));
    // The last entry, not the first: the sign-off above has already reported REQUESTED, so the
    // list reads REQUESTED, FAILED_TURBOING.
    EXPECT_EQ(u.driver.disconnects.back(), DisconnectedEvent::FAILED_TURBOING);
}

TEST_F(ClientServerTest, SecondSignOnWithTheSameUinDisconnectsTheFirst) {
    User first, second;
    ASSERT_TRUE(signOn(first, kAlice, "alice1"));
    ASSERT_TRUE(signOn(second, kAlice, "alice1"));
    // Signing on the second client served only that one. The first learns of its fate when its own
    // socket is read, so it must be in the list.
    ASSERT_TRUE(pump({&first, &second}, [&] { return !first.driver.disconnects.empty(); }));
    EXPECT_EQ(first.driver.disconnects[0], DisconnectedEvent::FAILED_DUALLOGIN);
    EXPECT_TRUE(first.driver.sockets.empty());
    EXPECT_TRUE(second.client.isConnected());
}

TEST_F(ClientServerTest, ServerVanishingEndsInANetworkError) {
    User alice;
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    // Cuts the connection without a goodbye, which the client can only see as a failed socket. The
    // shutdown further down sends one and so ends with a different reason.
    ASSERT_TRUE(server.DropConnection(kAlice));
    ASSERT_TRUE(pump({&alice}, [&] { return !alice.driver.disconnects.empty(); }));
    EXPECT_EQ(alice.driver.disconnects[0], DisconnectedEvent::FAILED_LOWLEVEL);
    EXPECT_TRUE(alice.driver.sockets.empty());
    EXPECT_FALSE(alice.client.isConnected());

    // A server shutting down says goodbye on channel 4 without a reason first.
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    server.Stop();
    // The client object is used for a second session, and its reports add up: index 1 belongs to
    // the shutdown.
    ASSERT_TRUE(pump({&alice}, [&] { return alice.driver.disconnects.size() == 2; }));
    EXPECT_EQ(alice.driver.disconnects[1], DisconnectedEvent::FAILED_UNKNOWN);
    EXPECT_TRUE(alice.driver.sockets.empty());
}

TEST_F(ClientServerTest, SignOffClosesEverySocket) {
    User alice;
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    // Without this wait the check further down that Alice is offline could pass before the server
    // had ever counted her online.
    ASSERT_TRUE(pump({&alice}, [&] { return server.IsOnline(kAlice); }));
    alice.client.setStatus(STATUS_OFFLINE);
    // Checked without pumping: the sign-off closes the sockets and reports within the call.
    EXPECT_TRUE(alice.driver.sockets.empty());
    ASSERT_EQ(alice.driver.disconnects.size(), 1u);
    EXPECT_EQ(alice.driver.disconnects[0], DisconnectedEvent::REQUESTED);
    EXPECT_FALSE(alice.client.isConnected());
    // Alice has no sockets left to serve, so a second client is signed on and pumped while the
    // server notices that she is gone.
    User watcher;
    ASSERT_TRUE(signOn(watcher, kBob, "bob1"));
    ASSERT_TRUE(pump({&watcher}, [&] { return !server.IsOnline(kAlice); }));
    // Signing off again while idle does nothing.
    alice.client.setStatus(STATUS_OFFLINE);
    EXPECT_EQ(alice.driver.disconnects.size(), 1u);
}

TEST_F(ClientServerTest, LoginConnectionLeftOpenByTheServer) {
    server.SetKeepLoginConnectionOpen(true);
    User alice;
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    // The server does not hang up, so the client has to drop the login connection by itself. The
    // one left is the connection of the session.
    EXPECT_EQ(alice.driver.sockets.size(), 1u);
}

TEST_F(ClientServerTest, OwnDetailsUpdateAndPasswordChange) {
    User alice;
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    alice.client.fetchSelfDetailContactInfo();
    // The own details must have arrived before they are edited, or the answer could overwrite the
    // new values set below.
    ASSERT_TRUE(pump({&alice}, [&] { return !alice.driver.selfInfos.empty(); }));
    ContactRef self = alice.client.getSelfContact();
    self->setAlias("Alicia");
    self->setEmail("alicia@example.org");
    self->getMainHomeInfo().city = "Hamburg";
    self->getMainHomeInfo().country = 44;
    self->setAuthReq(true);
    self->getHomepageInfo().age = 29;
    self->getHomepageInfo().sex = SEX_MALE;
    self->getHomepageInfo().homepage = "http://example.org/alicia";
    self->setAboutInfo("New profile.");
    alice.client.uploadSelfBasicInfo();
    alice.client.uploadSelfExtendedInfo();
    alice.client.uploadSelfAboutInfo();
    // Each upload is answered by a report of its own, hence three; the password change below adds
    // the fourth, at index 3.
    ASSERT_TRUE(pump({&alice}, [&] { return alice.driver.updates.size() == 3; }));
    for (const auto& [type, ok] : alice.driver.updates)
        EXPECT_TRUE(ok) << type;
    // The client's own contact already has the new values, so only the server's copy shows that
    // the uploads carried them.
    auto stored = server.GetAccount(kAlice);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->nick, "Alicia");
    EXPECT_EQ(stored->email, "alicia@example.org");
    EXPECT_EQ(stored->city, "Hamburg");
    EXPECT_EQ(stored->country, 44);
    EXPECT_TRUE(stored->authRequired);
    EXPECT_EQ(stored->age, 29);
    EXPECT_EQ(stored->sex, 2);
    EXPECT_EQ(stored->homepage, "http://example.org/alicia");
    EXPECT_EQ(stored->about, "New profile.");

    alice.client.changePassword("fresh1");
    ASSERT_TRUE(pump({&alice}, [&] { return alice.driver.updates.size() == 4; }));
    EXPECT_EQ(alice.driver.updates[3], std::make_pair(SelfUpdateResultEvent::Password, true));
    alice.client.setStatus(STATUS_OFFLINE);
    User again;
    // The old password has to stop working, not just the new one start to. The same client then
    // signs on with the new one, so a refusal leaves it usable.
    EXPECT_FALSE(signOn(again, kAlice, "alice1"));
    EXPECT_EQ(again.driver.disconnects.back(), DisconnectedEvent::FAILED_BADPASSWORD);
    EXPECT_TRUE(signOn(again, kAlice, "fresh1"));
    // The changing client itself signs on with the new password.
    again.client.setStatus(STATUS_OFFLINE);
    // No password is set again before this: the client must have taken over the new one when the
    // change succeeded. The other client has signed off first, so the two do not disconnect each
    // other.
    alice.client.setStatus(STATUS_ONLINE);
    ASSERT_TRUE(pump({&alice}, [&] { return alice.driver.connectedCount == 2; }));
}

TEST_F(ClientServerTest, UpdatesWhileSignedOffFail) {
    User alice;
    alice.client.uploadSelfAboutInfo();
    alice.client.changePassword("x");
    // Nothing is pumped in this test. With no connection each call reports its failure before it
    // returns, so an owner does not wait for an answer that can't come.
    ASSERT_EQ(alice.driver.updates.size(), 2u);
    EXPECT_FALSE(alice.driver.updates[0].second);
    EXPECT_FALSE(alice.driver.updates[1].second);
    ContactRef c = std::make_shared<Contact>(kBob);
    alice.client.SendEvent(new NormalMessageEvent(c, "nobody listens"));
    ASSERT_EQ(alice.driver.ackDelivered.size(), 1u);
    EXPECT_FALSE(alice.driver.ackDelivered[0]);
}

TEST_F(ClientServerTest, AwayMessageAnswerArrivesAsAMessage) {
    icqtest::Bot bot;
    bot.uin = kBot;
    bot.status = 0x00020001; // away
    bot.awayMessage = "Out for lunch";
    // The bot needs an account under the same UIN. Both are added while the server is already
    // running.
    server.AddAccount(account(kBot, "bot1", "Botty"));
    server.AddBot(bot);
    User alice;
    ContactRef b = alice.client.addContact(std::make_shared<Contact>(kBot));
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    ASSERT_TRUE(pump({&alice}, [&] { return alice.driver.lastStatusOf(kBot) == STATUS_AWAY; }));
    alice.client.SendEvent(new AwayMessageEvent(b));
    // The answer comes in as an ordinary received message with a type of its own, not as an ack of
    // the request.
    ASSERT_TRUE(pump({&alice}, [&] { return !alice.driver.messages.empty(); }));
    EXPECT_EQ(alice.driver.messages[0].type, MessageEvent::AwayMessage);
    EXPECT_EQ(alice.driver.messages[0].text, "Out for lunch");
    EXPECT_EQ(alice.driver.messages[0].from, kBot);
}

// Bob's client answers Alice's away-message requests with the text Bob set, in
// the code page it keeps for Alice (a character it lacks becomes '?'); Alice's
// client reads it back as UTF-8. While Bob is online there is none.
TEST_F(ClientServerTest, AwayRequestsAreAnsweredWithTheUsersOwnAwayMessage) {
    User alice, bob;
    ContactRef toBob = alice.client.addContact(std::make_shared<Contact>(kBob));
    ASSERT_TRUE(signOn(alice, kAlice, "alice1"));
    // The literal is split because "c" is a hex digit: written in one piece, the escape for the
    // last byte of ü would swallow it. The text contains ü, which the code page has, and an arrow,
    // which it lacks, so the answer keeps the one and shows '?' for the other.
    bob.client.setAwayMessage("Zur\xC3\xBC"
                              "ck \xE2\x86\x92 drei");
    ASSERT_TRUE(signOn(bob, kBob, "bob1", STATUS_AWAY));
    struct Case {
        Status status;
        const char* answer;
    };
    const Case cases[] = {
        {STATUS_AWAY, "Zur\xC3\xBC"
                      "ck ? drei"},
        {STATUS_DND, "Zur\xC3\xBC"
                     "ck ? drei"},
        {STATUS_ONLINE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        bob.client.setStatus(c.status);
        ASSERT_TRUE(
            pump({&alice, &bob}, [&] { return alice.driver.lastStatusOf(kBob) == c.status; }));
        // Cleared so that the wait below is met by the answer to this request and not by that of
        // the row before.
        alice.driver.messages.clear();
        alice.client.SendEvent(new AwayMessageEvent(toBob));
        // Bob has to be served as well, since it is his client that answers. While he is online an
        // answer still comes, with an empty text, so the wait ends in that row too.
        ASSERT_TRUE(pump({&alice, &bob}, [&] { return !alice.driver.messages.empty(); }));
        EXPECT_EQ(alice.driver.messages[0].type, MessageEvent::AwayMessage);
        EXPECT_EQ(alice.driver.messages[0].from, kBob);
        EXPECT_EQ(alice.driver.messages[0].text, c.answer);
    }
}

namespace {

// Serves the client the way the session does: one thread per announced socket,
// waiting without a time-out while not signed on (2 s once signed on), every
// library call under one lock, records dropped by remove events.
class ThreadPerSocket : public sigc::trackable {
public:
    // As the class is sigc::trackable, the connection is cut when the object goes. It must be
    // created before the client's first sign-on, or sockets would be announced with nobody
    // listening.
    explicit ThreadPerSocket(Client& c) : client(c) {
        client.socket.connect(sigc::mem_fun(*this, &ThreadPerSocket::onSocket));
    }
    // Joining is a must: destroying a std::thread that is still joinable ends the program.
    ~ThreadPerSocket() { joinAll(); }

    // Called with `lock` held (from inside a library call).
    void onSocket(SocketEvent* ev) {
        // An add event creates a record of the wanted mode, shared by the table and a new thread.
        // Any other event sets the record to 0, which tells the thread to stop, and forgets it. If
        // the number is handed out again, the new socket gets a new record, and the old thread
        // still sees its own 0. An event for an unknown socket is ignored.
        int fd = ev->getSocketHandle();
        std::lock_guard<std::mutex> guard(tableLock);
        if (auto* add = dynamic_cast<AddSocketHandleEvent*>(ev)) {
            auto record = std::make_shared<std::atomic<int>>(add->getMode());
            table[fd] = record;
            threads.emplace_back([this, fd, record] { serve(fd, record); });
        } else if (auto it = table.find(fd); it != table.end()) {
            *it->second = 0;
            // Only the table's share goes; the thread holds its own, so the 0 just written stays
            // readable for it.
            table.erase(it);
        }
    }

    // Must be called without `lock`, since a thread about to call the library needs it before it
    // can end. A thread whose socket is still watched notices the flag after its wait, at most a
    // second later. The flag stays false, so it must be set again before new sockets are
    // announced; their threads would return at once.
    void joinAll() {
        running = false;
        for (std::thread& t : threads)
            t.join();
        threads.clear();
    }

    // Counts the sockets announced and not yet removed, not the threads: one may still be on its
    // way out of its wait after its entry is gone.
    size_t watched() {
        std::lock_guard<std::mutex> guard(tableLock);
        return table.size();
    }

    Client& client;
    // Recursive so that a handler running inside a library call can take it again on the same
    // thread. tableLock is taken after it, and nothing waits for this one while holding that.
    std::recursive_mutex lock;
    std::atomic<bool> running{true};

private:
    // The record is held by value, so it outlives its table entry. Its mode is read afresh on each
    // round and again after every point where another thread or a callback may have dropped the
    // socket.
    void serve(int fd, std::shared_ptr<std::atomic<int>> mode) {
        while (running && *mode != 0) {
            short events = 0;
            if (*mode & SocketEvent::READ)
                events |= POLLIN;
            if (*mode & SocketEvent::WRITE)
                events |= POLLOUT;
            pollfd p{fd, events, 0};
            // The client wakes a waiting thread when it drops the socket; the
            // bound only matters when the thread was about to wait as the
            // socket went and its number was handed out again at once.
            int n = ::poll(&p, 1, 1000);
            // Once the mode is 0 the number may already belong to another socket, so whatever poll
            // reported must not be acted on.
            if (*mode == 0)
                break;
            // A time-out or an interrupted wait: go round again, which checks both the flag and
            // the mode.
            if (n <= 0)
                continue;
            // Waiting for the lock can take as long as another thread's library call, and that
            // call may drop this very socket; both conditions below therefore look at the mode
            // again.
            std::lock_guard<std::recursive_mutex> guard(lock);
            // Hang-up and error are reported by poll even when not asked for. They are passed on
            // as readable, so the client finds the end of the connection by reading.
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && (*mode & SocketEvent::READ))
                client.socket_cb(fd, SocketEvent::READ);
            // The read callback just above may have dropped the socket; the mode is then 0 and the
            // write is skipped.
            if ((p.revents & POLLOUT) && (*mode & SocketEvent::WRITE))
                client.socket_cb(fd, SocketEvent::WRITE);
        }
    }

    // Guards the table between the threads that run library calls and the test's thread asking
    // watched().
    std::mutex tableLock;
    std::map<int, std::shared_ptr<std::atomic<int>>> table;
    std::vector<std::thread> threads;
};

} // namespace

TEST_F(ClientServerTest, ThreadPerSocketOwnerSignsOnAndOffWithoutHanging) {
    // The login connection stays open on the server's side, so the thread that
    // watched it ends because the client wakes it when dropping the socket
    // (its wait is bounded only against a socket number reused at once).
    server.SetKeepLoginConnectionOpen(true);
    Client client;
    client.setPacketLogging(false);
    // Declared after the client and so destroyed before it: its threads are joined while the
    // client they call still exists.
    ThreadPerSocket owner(client);
    // Atomic because the handlers run on the socket threads while the test's thread reads the
    // counts.
    std::atomic<int> connected{0}, disconnected{0};
    client.connected.connect([&](ConnectedEvent*) { ++connected; });
    client.disconnected.connect([&](DisconnectedEvent*) { ++disconnected; });

    // First a login server that accepts the connection and never says a word: the
    // sign-on is cancelled while the socket's thread waits without a time-out.
    int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, so the system picks one, which getsockname reads back below.
    // Nothing calls accept: the system completes connections to a listening socket on its own, so
    // the client gets connected and then hears nothing.
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(silent, 4);
    socklen_t len = sizeof addr;
    getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    {
        std::lock_guard<std::recursive_mutex> guard(owner.lock);
        client.setUIN(kAlice);
        client.setPassword("alice1");
        client.setLoginServerHost("127.0.0.1");
        client.setLoginServerPort(ntohs(addr.sin_port));
        client.setStatus(STATUS_ONLINE);
    }
    std::this_thread::sleep_for(50ms); // let the thread settle into its wait
    {
        std::lock_guard<std::recursive_mutex> guard(owner.lock);
        client.setStatus(STATUS_OFFLINE);
    }
    // The remove event comes within setStatus, so the table is empty at once, even if the thread
    // has not ended yet.
    EXPECT_EQ(owner.watched(), 0u);
    owner.joinAll();
    // joinAll has left this false; without the reset the threads of the next sign-on would end
    // before reading anything.
    owner.running = true;
    ::close(silent);

    {
        std::lock_guard<std::recursive_mutex> guard(owner.lock);
        client.setUIN(kAlice);
        client.setPassword("alice1");
        client.setLoginServerHost("127.0.0.1");
        client.setLoginServerPort(server.Port());
        client.setStatus(STATUS_ONLINE);
    }
    // No pumping here: the sockets' own threads do the work, and this one only watches the count,
    // for ten seconds at most.
    auto limit = std::chrono::steady_clock::now() + 10s;
    while (connected == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(connected, 1);
    // The login socket is gone from the table although the server keeps its side open; the one
    // left belongs to the session.
    EXPECT_EQ(owner.watched(), 1u);
    {
        std::lock_guard<std::recursive_mutex> guard(owner.lock);
        client.setStatus(STATUS_OFFLINE);
    }
    // Covers both rounds: giving up the unfinished sign-on is not reported as a disconnection,
    // only ending the real session is.
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(owner.watched(), 0u);
    owner.joinAll(); // every thread ends: none is left waiting on a dropped socket
}
