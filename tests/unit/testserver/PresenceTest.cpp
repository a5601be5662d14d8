/*
 * Checks who is told when a user signs on, changes status or leaves, using several raw clients
 * against one test server. A watcher signs on with a contact list, another client acts, and the
 * watcher's 03/0B and 03/0C notices are compared with what it should have seen. Notices collects
 * them after a round trip, which also makes it possible to assert that nothing was sent. When the
 * action happens on another connection, that side needs its own Sync or a wait first, because the
 * watcher's round trip says nothing about what the server has read from others.
 */
#include "ServerFixture.h"

#include <memory>

namespace rawtest {
namespace {

// The body starts with a length byte followed by that many characters. It must not be empty, as
// the first byte is read unchecked.
std::string ScreenName(const SnacReply& snac) {
    return snac.body.substr(1, static_cast<uint8_t>(snac.body[0]));
}

// Returns nullopt when the status TLV is missing or isn't four bytes long. The TLVs start after
// the length byte, the name and four more bytes: at offset 11 for a six-digit UIN.
std::optional<uint32_t> StatusOf(const SnacReply& snac) {
    const std::string name = ScreenName(snac);
    const auto status = FindTlv(snac.body.substr(1 + name.size() + 4), 0x0006);
    if (!status || status->size() != 4) {
        return std::nullopt;
    }
    uint32_t value = 0;
    // Big-endian, unlike the meta replies: 00 02 00 01 becomes 0x00020001.
    for (char c : *status) {
        value = value << 8 | static_cast<uint8_t>(c);
    }
    return value;
}

// Every 03/0B and 03/0C received up to a round trip, as "+uin" and "-uin".
std::vector<std::string> Notices(RawClient& client) {
    std::vector<std::string> notices;
    if (!client.Sync()) {
        // A failed round trip becomes an entry of its own, so a test that expects an empty list
        // can't pass by accident.
        notices.push_back("sync failed");
        return notices;
    }
    // Arrivals are collected before departures, so the result doesn't show the order in time
    // between the two kinds.
    while (auto frame = client.TakeKept(0x03, 0x0B)) {
        notices.push_back("+" + ScreenName(*frame));
    }
    while (auto frame = client.TakeKept(0x03, 0x0C)) {
        notices.push_back("-" + ScreenName(*frame));
    }
    return notices;
}

using Notes = std::vector<std::string>;
using PresenceTest = ServerTest;

TEST_F(PresenceTest, WatcherSeesSignOnAndStatusChangesInTheReferenceLayout) {
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret", WithBuddies({kBob})));
    RawClient bob;
    ASSERT_TRUE(SignOn(bob, port, kBob, "secret", WithStatus(0x00020011)));
    const auto online = alice.ReadSnac(0x03, 0x0B);
    ASSERT_TRUE(online);
    // 03/0B of the reference, up to the sign-on time (which is now, not a fixed value).
    const std::string expected = FromHex("06 36 35 34 33 32 31 00 00 00 03 00 01 00 02 00 50 00"
                                         "06 00 04 00 02 00 11 00 03 00 04");
    // The expected bytes end with the header of TLV 3. The extra four are its value, the sign-on
    // time, which isn't compared.
    ASSERT_EQ(online->body.size(), expected.size() + 4);
    EXPECT_EQ(ToHex(online->body.substr(0, expected.size())), ToHex(expected));

    ASSERT_TRUE(bob.SendSnac(0x01, 0x1E, 20, Tlv(0x0006, U32(0x00020001))));
    EXPECT_TRUE(bob.ReadSnac(0x01, 0x0F)) << "own info follows a status change";
    const auto changed = alice.ReadSnac(0x03, 0x0B);
    ASSERT_TRUE(changed);
    EXPECT_EQ(StatusOf(*changed), 0x00020001u);
    EXPECT_EQ(server.Status(kBob), 0x00020001u);
}

TEST_F(PresenceTest, EveryWayOfLeavingTellsTheWatchers) {
    enum class Leave { SignOffFrame, TcpClose, ServerDrop };
    for (Leave leave : {Leave::SignOffFrame, Leave::TcpClose, Leave::ServerDrop}) {
        RawClient alice;
        ASSERT_TRUE(SignOn(alice, port, kAlice, "secret", WithBuddies({kBob})));
        RawClient bob;
        ASSERT_TRUE(SignOn(bob, port, kBob, "secret"));
        // Takes Bob's arrival first, which proves that Alice was watching him before he leaves.
        ASSERT_TRUE(alice.ReadSnac(0x03, 0x0B));
        switch (leave) {
        case Leave::SignOffFrame:
            // A frame on channel 4 with length 0, the orderly sign-off.
            ASSERT_TRUE(bob.SendBytes(FromHex("2A 04 20 31 00 00")));
            break;
        case Leave::TcpClose:
            bob.Close();
            break;
        case Leave::ServerDrop:
            ASSERT_TRUE(server.DropConnection(kBob));
            break;
        }
        // 03/0C of the reference.
        const auto offline = alice.ReadSnac(0x03, 0x0C);
        ASSERT_TRUE(offline) << static_cast<int>(leave);
        EXPECT_EQ(ToHex(offline->body), "06 36 35 34 33 32 31 00 00 00 01 00 01 00 02 00 50");
        // Bob must already count as offline when the notice reaches Alice, so no waiting is needed
        // here.
        EXPECT_FALSE(server.IsOnline(kBob));
    }
}

TEST_F(PresenceTest, ContactsAlreadyOnlineAndAddedLaterAreReported) {
    RawClient bob;
    ASSERT_TRUE(SignOn(bob, port, kBob, "secret"));
    RawClient carol;
    ASSERT_TRUE(SignOn(carol, port, kCarol, "secret"));
    RawClient alice;
    // The second contact is never online, so only Bob may show up.
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret", WithBuddies({kBob, kNobody})));
    EXPECT_EQ(Notices(alice), Notes{"+654321"});
    ASSERT_TRUE(alice.SendSnac(0x03, 0x04, 30, Bstr("777777")));
    EXPECT_EQ(Notices(alice), Notes{"+777777"});
    ASSERT_TRUE(alice.SendSnac(0x03, 0x05, 31, Bstr("654321")));
    // The removal must be handled before Bob disconnects, as the two events come over different
    // connections.
    ASSERT_TRUE(alice.Sync());
    bob.Close();
    // The server notices the closed socket in its own time. Without the wait, an empty list could
    // just mean that it was too early.
    ASSERT_TRUE(WaitUntil([this] { return !server.IsOnline(kBob); }));
    EXPECT_EQ(Notices(alice), Notes{}) << "removed contacts are not watched";
}

TEST_F(PresenceTest, InvisibleUsersAreSeenOnlyThroughTheirVisibleList) {
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret", WithBuddies({kBob})));
    RawClient carol;
    ASSERT_TRUE(SignOn(carol, port, kCarol, "secret", WithBuddies({kBob})));
    RawClient bob;
    ASSERT_TRUE(SignOn(bob, port, kBob, "secret", Invisible({kCarol})));
    EXPECT_EQ(Notices(alice), Notes{});
    EXPECT_EQ(Notices(carol), Notes{"+654321"});

    // Adding Alice to the visible list while Bob stays invisible must show him to her at once.
    ASSERT_TRUE(bob.SendSnac(0x09, 0x05, 40, Bstr("123456")));
    ASSERT_TRUE(bob.Sync());
    EXPECT_EQ(Notices(alice), Notes{"+654321"});

    // Visible again, with Carol on the invisible list: she sees Bob leave.
    ASSERT_TRUE(bob.SendSnac(0x09, 0x07, 41, Bstr("777777")));
    ASSERT_TRUE(bob.SendSnac(0x01, 0x1E, 42, Tlv(0x0006, U32(0x00020000))));
    ASSERT_TRUE(bob.Sync());
    EXPECT_EQ(Notices(carol), Notes{"-654321"});
    // Alice could see Bob already; the second arrival notice comes from his status change.
    EXPECT_EQ(Notices(alice), Notes{"+654321"});

    // A search by UIN shows him online to Alice and offline to Carol.
    for (auto* client : {&alice, &carol}) {
        const bool sees = client == &alice;
        const uint32_t owner = sees ? kAlice : kCarol;
        ASSERT_TRUE(client->SendSnac(
            0x15, 0x02, 43, MetaRequestBody(owner, 0x07D0, 3, U16Le(0x051F) + U32Le(kBob))));
        const auto reply = client->ReadSnac(0x15, 0x03, 43);
        ASSERT_TRUE(reply);
        // The record ends with status u16, gender u8, age u16, then users left u32.
        EXPECT_EQ(ToHex(reply->body.substr(reply->body.size() - 9, 2)), sees ? "01 00" : "00 00");
    }
}

TEST_F(PresenceTest, ThousandContactsAndDozensOfClientsAtOnce) {
    constexpr uint32_t kFirst = 300000;
    constexpr int kClients = 30;
    // Only the first 30 of the 1000 contacts have an account here; the rest just make the lists
    // long.
    for (uint32_t i = 0; i < kClients; ++i) {
        server.AddAccount(MakeAccount(kFirst + i, "pw", "user"));
    }
    std::vector<uint32_t> everybody;
    for (uint32_t i = 0; i < 1000; ++i) {
        everybody.push_back(kFirst + i);
    }
    // Held by pointer, so that growing the vector never moves a connected client.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (uint32_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(SignOn(*clients.back(), port, kFirst + i, "pw", WithBuddies(everybody)));
    }
    // Client 10, for example, gets 10 notices at its sign-on and 19 later, 29 in all.
    for (int i = 0; i < kClients; ++i) {
        // Each sees the others: those before it at its sign-on, the later ones as they came.
        EXPECT_EQ(Notices(*clients[i]).size(), static_cast<size_t>(kClients - 1)) << i;
    }
}

} // namespace
} // namespace rawtest
