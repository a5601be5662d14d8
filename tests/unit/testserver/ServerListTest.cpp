// Family 0x13: the list the server stores for each account.
#include "ServerFixture.h"

namespace rawtest {
namespace {

// Builds one list item as it travels: name length, name, group, id, type, data length, data. The
// fixed fields take 10 bytes, so Item("1", 1, 99, 0) is 11 bytes long. Both lengths are cut to 16
// bits, so a name or data above 65535 bytes would get a wrong length.
std::string Item(std::string_view name, uint16_t group, uint16_t id, uint16_t type,
                 std::string_view data = "") {
    return U16(static_cast<uint16_t>(name.size())) + std::string(name) + U16(group) + U16(id) +
           U16(type) + U16(static_cast<uint16_t>(data.size())) + std::string(data);
}

// The 13/0E result codes in order.
std::vector<uint16_t> Results(const SnacReply& ack) {
    // Each code is two bytes, high byte first: 00 0E 00 00 gives {0x000E, 0}. A single byte left
    // over at the end is ignored.
    std::vector<uint16_t> codes;
    for (size_t at = 0; at + 2 <= ack.body.size(); at += 2) {
        // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended where char is
        // signed.
        codes.push_back(static_cast<uint16_t>(static_cast<uint8_t>(ack.body[at]) << 8 |
                                              static_cast<uint8_t>(ack.body[at + 1])));
    }
    return codes;
}

// Sends one edit (13/08, 13/09 or 13/0A) and returns the codes of the 13/0E that carries the same
// request id. A failed send or a missing answer gives an empty vector, which compares unequal to
// the expected codes, so callers need no check of their own.
std::vector<uint16_t> Edit(RawClient& client, uint16_t subtype, const std::string& items) {
    // Static, so two edits in the same run never share an id and a late answer cannot be taken for
    // the next one. The ids begin at 0x501, above those the tests write out themselves.
    static uint32_t requestId = 0x500;
    ++requestId;
    if (!client.SendSnac(0x13, subtype, requestId, items)) {
        return {};
    }
    const auto ack = client.ReadSnac(0x13, 0x0E, requestId);
    return ack ? Results(*ack) : std::vector<uint16_t>{};
}

// Reads the whole list (all parts of 13/06) and returns the items' bytes joined,
// the number of parts and the closing time stamp.
struct WholeList {
    std::string items;
    // Sum of the counts the part headers state, not a count made from the items themselves.
    size_t count = 0;
    size_t parts = 0;
    uint32_t time = 0;
};

// A part is a zero byte, a 16-bit item count and the items; the last part adds a 4-byte time
// stamp. Gives nullopt when a part does not arrive or is too short for its fixed fields.
std::optional<WholeList> ReadList(RawClient& client, uint32_t requestId) {
    WholeList list;
    for (;;) {
        const auto part = client.ReadSnac(0x13, 0x06, requestId);
        // The three header bytes must be there before any of them is read.
        if (!part || part->body.size() < 3 || part->body[0] != 0) {
            return std::nullopt;
        }
        ++list.parts;
        list.count +=
            static_cast<uint8_t>(part->body[1]) << 8 | static_cast<uint8_t>(part->body[2]);
        // Flag 0x0001 means that more parts follow. Such a part has no time stamp, so everything
        // after the header belongs to the items.
        if (part->flags & 0x0001) {
            list.items += part->body.substr(3);
            continue;
        }
        // 3 header bytes and 4 bytes of time stamp are the least a last part can have; without
        // this check the subtraction below would wrap round.
        if (part->body.size() < 7) {
            return std::nullopt;
        }
        list.items += part->body.substr(3, part->body.size() - 7);
        const std::string stamp = part->body.substr(part->body.size() - 4);
        for (char c : stamp) {
            list.time = list.time << 8 | static_cast<uint8_t>(c);
        }
        return list;
    }
}

class ServerListTest : public ServerTest {
protected:
    // Puts Carol in again with authorization required, after the base class has started the
    // server. This relies on a second AddAccount for the same UIN taking the place of the first.
    void SetUp() override {
        ServerTest::SetUp();
        icqtest::Account carol = MakeAccount(kCarol, "secret", "Carol");
        carol.authRequired = true;
        server.AddAccount(carol);
    }
};

TEST_F(ServerListTest, FamilyIsAnnouncedWithRightsAndCanBeTurnedOff) {
    {
        RawClient alice;
        ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
        ASSERT_TRUE(alice.SendSnac(0x13, 0x02, 0x40, ""));
        const auto rights = alice.ReadSnac(0x13, 0x03, 0x40);
        ASSERT_TRUE(rights);
        const auto limits = FindTlv(rights->body, 0x0004);
        ASSERT_TRUE(limits);
        // Types 0 to 0x000E are 15 entries of two bytes, so the TLV must hold at least 30 bytes.
        EXPECT_GE(limits->size(), 2u * 0x0F); // a limit for each item type up to 0x000E
    }
    // Switched off after Alice's first session has ended. The second sign-on is then done by hand
    // so that the family list in 01/03 can be looked at.
    server.SetServerList(false);
    RawClient auth;
    ASSERT_TRUE(auth.Connect(port));
    const LoginResult login = Md5Login(auth, kAlice, "secret");
    ASSERT_FALSE(login.error);
    RawClient bos;
    ASSERT_TRUE(bos.Connect(port));
    ASSERT_TRUE(bos.ReadFrame());
    ASSERT_TRUE(bos.SendFrame(1, U32(1) + Tlv(0x0006, login.cookie)));
    const auto families = bos.ReadSnac(0x01, 0x03);
    ASSERT_TRUE(families);
    for (size_t at = 0; at + 2 <= families->body.size(); at += 2) {
        EXPECT_NE(families->body.substr(at, 2), U16(0x0013));
    }
    // With the family off, a request for the list is answered with the error SNAC 13/01 and code
    // 8, not with silence.
    ASSERT_TRUE(bos.SendSnac(0x13, 0x04, 0x41, ""));
    const auto refused = bos.ReadSnac(0x13, 0x01, 0x41);
    ASSERT_TRUE(refused);
    EXPECT_EQ(ToHex(refused->body), ToHex(U16(0x0008)));
}

TEST_F(ServerListTest, EditsAreAnsweredPerItemAndASecondSignOnFindsTheListAsStored) {
    const std::string group = Item("General", 1, 0, 0x0001, Tlv(0x00C8, U16(7) + U16(8)));
    const std::string bob = Item("654321", 1, 7, 0x0000, Tlv(0x0131, "Bobby"));
    const std::string odd = Item("", 0, 0x4242, 0x0099, "\x01\x02\x03"); // unknown type, odd data
    const std::string carol = Item("777777", 1, 8, 0x0000);
    const std::string carolAwaiting = Item("777777", 1, 8, 0x0000, Tlv(0x0066, ""));
    // Declared outside the block because the second session compares against it after the first
    // client is gone.
    std::string stored;
    {
        RawClient alice;
        ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
        // 13/11 and 13/12 enclose a run of edits, and no answer to them is awaited. Other tests
        // here edit without the pair and succeed too.
        ASSERT_TRUE(alice.SendSnac(0x13, 0x11, 0x50, ""));
        struct Case {
            const char* what;
            uint16_t subtype;
            std::string items;
            std::vector<uint16_t> results;
        };
        // The cases build on each other and must stay in this order: "add again" and "rename" need
        // the items that "add three" stored, and the plain Carol item must be refused before the
        // awaiting one is accepted under the same group and id.
        const Case cases[] = {
            {"add three", 0x08, group + bob + odd, {0, 0, 0}},
            {"add again", 0x08, bob, {0x0003}},
            {"needs authorization", 0x08, carol, {0x000E}},
            {"awaiting authorization", 0x08, carolAwaiting, {0}},
            {"update a missing one", 0x09, Item("1", 1, 99, 0), {0x0002}},
            {"delete a missing one", 0x0A, Item("1", 1, 99, 0), {0x0002}},
            {"rename", 0x09, Item("654321", 1, 7, 0x0000, Tlv(0x0131, "Robert")), {0}},
            {"name too long", 0x08, Item(std::string(300, 'x'), 1, 50, 0), {0x000A}},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(Edit(alice, c.subtype, c.items), c.results) << c.what;
        }
        ASSERT_TRUE(alice.SendSnac(0x13, 0x12, 0x51, ""));
        // Items keep the order in which they were added. The rename changes Bob's item in place,
        // and the refused edits leave no trace.
        stored = group + Item("654321", 1, 7, 0x0000, Tlv(0x0131, "Robert")) + odd + carolAwaiting;
    }
    RawClient again;
    ASSERT_TRUE(SignOn(again, port, kAlice, "secret"));
    ASSERT_TRUE(again.SendSnac(0x13, 0x04, 0x60, ""));
    const auto list = ReadList(again, 0x60);
    ASSERT_TRUE(list);
    EXPECT_EQ(ToHex(list->items), ToHex(stored));
    EXPECT_EQ(list->count, 4u);
    EXPECT_EQ(list->parts, 1u);
    EXPECT_NE(list->time, 0u);

    // "Unchanged since": the same time and count get 13/0F, anything else the list.
    ASSERT_TRUE(again.SendSnac(0x13, 0x05, 0x61, U32(list->time) + U16(4)));
    const auto unchanged = again.ReadSnac(0x13, 0x0F, 0x61);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(ToHex(unchanged->body), ToHex(U32(list->time) + U16(4)));
    // A count of 3 instead of 4 is enough to get the full list again, even with the right time.
    ASSERT_TRUE(again.SendSnac(0x13, 0x05, 0x62, U32(list->time) + U16(3)));
    const auto resent = ReadList(again, 0x62);
    ASSERT_TRUE(resent);
    EXPECT_EQ(ToHex(resent->items), ToHex(stored));

    EXPECT_EQ(Edit(again, 0x0A, odd), std::vector<uint16_t>{0});
    EXPECT_EQ(server.GetAccount(kAlice)->serverList.size(), 3u);
}

TEST_F(ServerListTest, ALongListComesInPartsThatJoinToTheWhole) {
    server.SetListPartBytes(200);
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    std::string items;
    for (uint16_t i = 1; i <= 40; ++i) {
        // The names run from 100001 to 100040, so each item is 10 + 6 + 11 = 27 bytes and the
        // whole list 1080. With 200 bytes to a part that takes at least six parts.
        items += Item(std::to_string(100000 + i), 1, i, 0x0000, Tlv(0x0131, "Someone"));
    }
    ASSERT_EQ(Edit(alice, 0x08, items).size(), 40u);
    ASSERT_TRUE(alice.SendSnac(0x13, 0x04, 0x70, ""));
    const auto list = ReadList(alice, 0x70);
    ASSERT_TRUE(list);
    EXPECT_GT(list->parts, 5u);
    EXPECT_EQ(list->count, 40u);
    EXPECT_EQ(ToHex(list->items), ToHex(items));
}

TEST_F(ServerListTest, ListOnlyServerGivesPresenceForStoredBuddiesAfterActivation) {
    server.SetPresenceOnlyFromServerList(true);
    RawClient bob;
    ASSERT_TRUE(SignOn(bob, port, kBob, "secret"));
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret", WithBuddies({kBob})));
    // The round trip makes the next check meaningful: without it, nothing kept could just mean
    // that nothing had arrived yet.
    ASSERT_TRUE(alice.Sync());
    EXPECT_FALSE(alice.TakeKept(0x03, 0x0B)) << "03/04 alone must not do on this server";

    ASSERT_EQ(Edit(alice, 0x08, Item("654321", 1, 3, 0x0000)), std::vector<uint16_t>{0});
    ASSERT_TRUE(alice.Sync());
    EXPECT_FALSE(alice.TakeKept(0x03, 0x0B)) << "not before 13/07";
    ASSERT_TRUE(alice.SendSnac(0x13, 0x07, 0x80, ""));
    const auto online = alice.ReadSnac(0x03, 0x0B);
    ASSERT_TRUE(online);
    // The body starts with the UIN behind a one-byte length, 7 bytes for six digits.
    EXPECT_EQ(online->body.substr(0, 7), Bstr("654321"));

    ASSERT_EQ(Edit(alice, 0x0A, Item("654321", 1, 3, 0x0000)), std::vector<uint16_t>{0});
    // Bob is still connected, so this offline notice comes from the deletion of his item and not
    // from a sign-off.
    const auto offline = alice.ReadSnac(0x03, 0x0C);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->body.substr(0, 7), Bstr("654321"));
}

// 13/18 and 13/1A between users of stored lists arrive as 13/19 and 13/1B with
// the 0x8000 prefix; a grant clears the requester's "awaiting" mark (13/09).
TEST_F(ServerListTest, AuthorizationTravelsAsListSnacsAndAGrantClearsTheAwaitingMark) {
    RawClient carol;
    ASSERT_TRUE(SignOn(carol, port, kCarol, "secret"));
    ASSERT_TRUE(carol.SendSnac(0x13, 0x07, 0x90, ""));
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    ASSERT_TRUE(alice.SendSnac(0x13, 0x07, 0x91, ""));
    // TLV 0x0066 is the awaiting mark. Carol requires authorization, so without it the item would
    // be refused with 0x000E.
    ASSERT_EQ(Edit(alice, 0x08, Item("777777", 1, 8, 0x0000, Tlv(0x0066, ""))),
              std::vector<uint16_t>{0});

    ASSERT_TRUE(alice.SendSnac(0x13, 0x18, 0x92, Bstr("777777") + U16(6) + "please" + U16(0)));
    const auto request = carol.ReadSnac(0x13, 0x19);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->flags & 0x8000);
    // Flag 0x8000 puts a block with a 16-bit length before the real body. A length of 6 makes the
    // prefix 8 bytes.
    const size_t prefix =
        2 + (static_cast<uint8_t>(request->body[0]) << 8 | static_cast<uint8_t>(request->body[1]));
    EXPECT_EQ(ToHex(request->body.substr(prefix)),
              ToHex(Bstr("123456") + U16(6) + "please" + U16(0)));

    ASSERT_TRUE(carol.SendSnac(0x13, 0x1A, 0x93, Bstr("123456") + U8(1) + U16(0)));
    const auto reply = alice.ReadSnac(0x13, 0x1B);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->body.ends_with(Bstr("777777") + U8(1) + U16(0))) << ToHex(reply->body);
    const auto updated = alice.ReadSnac(0x13, 0x09);
    ASSERT_TRUE(updated);
    // Compared whole: name, group, id and type stay as Alice stored them and just the mark is
    // gone.
    EXPECT_EQ(ToHex(updated->body), ToHex(Item("777777", 1, 8, 0x0000)));
    // Granted: adding without the mark is fine now.
    EXPECT_EQ(Edit(alice, 0x08, Item("777777", 2, 9, 0x0000)), std::vector<uint16_t>{0});
}

// A user without a stored list gets requests and replies as channel-4 messages.
TEST_F(ServerListTest, AuthorizationToAUserWithoutAStoredListArrivesOnChannel4) {
    // Carol signs on but never sends 13/07, which is what makes the server treat her as a user
    // without a list.
    RawClient carol;
    ASSERT_TRUE(SignOn(carol, port, kCarol, "secret"));
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    ASSERT_TRUE(alice.SendSnac(0x13, 0x18, 0x94, Bstr("777777") + U16(2) + "hi" + U16(0)));
    const auto message = carol.ReadSnac(0x04, 0x07);
    ASSERT_TRUE(message);
    // The search for TLV 5 starts at byte 20 to pass over the message head, where the same two
    // bytes could occur by chance.
    const auto data = FindTlv(message->body.substr(message->body.find(U16(0x0005), 20)), 0x0005);
    ASSERT_TRUE(data);
    EXPECT_EQ(ToHex(data->substr(0, 6)), ToHex(U32Le(kAlice) + U8(0x06) + U8(0)));
    EXPECT_NE(data->find("Nick\xFE"), std::string::npos);
    // The literal is split because a digit right after \xFE would be read as part of the hex
    // escape.
    EXPECT_NE(data->find("\xFE"
                         "1\xFE"
                         "hi"),
              std::string::npos);
}

// The other way round: a channel-4 request, grant or refusal from a client
// without a stored list reaches an activated user as a list SNAC.
TEST_F(ServerListTest, Channel4AuthorizationReachesAListUserAsListSnacs) {
    RawClient carol;
    ASSERT_TRUE(SignOn(carol, port, kCarol, "secret"));
    ASSERT_TRUE(carol.SendSnac(0x13, 0x07, 0x95, ""));
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    // Body of a 04/06 to Carol: an 8-byte cookie, channel 4, the recipient, then TLV 5 with the
    // sender's UIN in little-endian order, the message type, a zero byte and the text.
    auto channel4 = [](uint8_t type, std::string_view text) {
        return std::string(8, 'c') + U16(4) + Bstr("777777") +
               Tlv(5, U32Le(kAlice) + U8(type) + U8(0) + Lnts(text)) + Tlv(6, "");
    };
    struct Case {
        uint8_t type;
        std::string text;
        uint16_t subtype;
        std::string expected; // after the prefix
    };
    // A request keeps just the last of its 0xFE-separated fields as the reason. Types 0x07 and
    // 0x08 share 13/1B and differ in the byte after the UIN, 0 for refusal and 1 for grant.
    const Case cases[] = {
        {0x06,
         "Nick\xFE\xFE\xFE\xFE"
         "1\xFE"
         "let me in",
         0x19, Bstr("123456") + U16(9) + "let me in" + U16(0)},
        {0x07, "no", 0x1B, Bstr("123456") + U8(0) + U16(2) + "no"},
        {0x08, "", 0x1B, Bstr("123456") + U8(1) + U16(0)},
        {0x0C,
         "Nick\xFE\xFE\xFE\xFE"
         "1",
         0x1C, Bstr("123456")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(alice.SendSnac(0x04, 0x06, 0x96, channel4(c.type, c.text)));
        const auto notice = carol.ReadSnac(0x13, c.subtype);
        ASSERT_TRUE(notice);
        ASSERT_TRUE(notice->flags & 0x8000);
        const size_t prefix = 2 + (static_cast<uint8_t>(notice->body[0]) << 8 |
                                   static_cast<uint8_t>(notice->body[1]));
        EXPECT_EQ(ToHex(notice->body.substr(prefix)), ToHex(c.expected));
    }
    ASSERT_TRUE(carol.Sync());
    EXPECT_FALSE(carol.TakeKept(0x04, 0x07)) << "not also as channel 4";
}

TEST_F(ServerListTest, MalformedEditsAreDroppedAndTheListIsUntouched) {
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    ASSERT_EQ(Edit(alice, 0x08, Item("654321", 1, 7, 0)), std::vector<uint16_t>{0});
    // In the third body the first item is complete, yet it must not be stored either: an edit is
    // taken whole or not at all. The last one swaps the data length for a value far beyond the end
    // of the body.
    const std::string broken[] = {
        Item("654321", 1, 8, 0).substr(0, 9),       // cut inside the fields
        U16(0xFFFF) + "654321",                     // name longer than the body
        Item("654321", 1, 9, 0, "") + U16(3) + "x", // a second item overrunning
        Item("1", 1, 10, 0).substr(0, 9) + U16(0xFFF0),
    };
    for (const std::string& body : broken) {
        // Sent without Edit, which would wait for a 13/0E that is not expected here.
        ASSERT_TRUE(alice.SendSnac(0x13, 0x08, 0x99, body));
    }
    // Shows that the connection survived and that the broken edits have been handled before the
    // list is counted.
    ASSERT_TRUE(alice.Sync());
    EXPECT_FALSE(alice.TakeKept(0x13, 0x0E));
    EXPECT_EQ(server.GetAccount(kAlice)->serverList.size(), 1u);
}

} // namespace
} // namespace rawtest
