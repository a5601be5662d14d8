/*
 * Drives a test server over raw client connections and checks its 15/03 replies, many of them byte
 * for byte. The requests cover stored offline messages, user details, searches and changes to a
 * user's own account. A test signs its clients on, sends fixed frame bytes or a body built by
 * MetaRequest, then calls ReadMeta once per expected reply to strip the common envelope. What the
 * server holds is read through the fixture's server object, such as its count of stored messages.
 * Such a check has to come after a reply or a Sync, because the request is handled on the other
 * end of a socket.
 */
#include "ServerFixture.h"

#include <AccountFile.h>

#include <TestEnvironment.h>

#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>

namespace rawtest {
namespace {

// One 15/03 reply without its envelope. The flags come from the SNAC header, the other fields from
// inside TLV 1, where the numbers are little-endian although the TLV header around them is
// big-endian.
struct MetaReply {
    uint16_t flags = 0;
    uint16_t type = 0;
    uint16_t sequence = 0;
    std::string payload; // after the sequence
};

// Reads the low byte first, so DA 07 gives 0x07DA. The casts to uint8_t keep bytes from 0x80 up
// from being sign-extended into the result. There is no bounds check: at + 1 must lie inside
// bytes.
uint16_t Le16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// Consumes one reply, so a request with several answers needs one call for each. A missing SNAC,
// or a TLV 1 that is absent or too short, gives nullopt, which callers must test before using the
// result.
std::optional<MetaReply> ReadMeta(RawClient& client) {
    const auto snac = client.ReadSnac(0x15, 0x03);
    if (!snac) {
        return std::nullopt;
    }
    const auto tlv = FindTlv(snac->body, 0x0001);
    // Ten bytes are the fixed part: chunk size (2), owner UIN (4), type (2) and sequence (2). With
    // exactly ten the payload is empty.
    if (!tlv || tlv->size() < 10) {
        return std::nullopt;
    }
    // The chunk size doesn't count its own two bytes: a TLV of 11 bytes starts with 09 00. A
    // mismatch fails the test, but the reply is still returned.
    EXPECT_EQ(Le16(*tlv, 0), tlv->size() - 2) << "chunk size";
    MetaReply reply;
    reply.flags = snac->flags;
    reply.type = Le16(*tlv, 6);
    reply.sequence = Le16(*tlv, 8);
    reply.payload = tlv->substr(10);
    return reply;
}

// Subtype of a 07DA reply.
uint16_t Subtype(const MetaReply& reply) {
    // The payload must hold at least two bytes. ReadMeta only guarantees the fixed part before it.
    return Le16(reply.payload, 0);
}

// Puts the little-endian subtype in front of the data and wraps both as a 07D0 request. Subtype
// 0x04B2 for UIN 654321 thus becomes B2 04 F1 FB 09 00 after the sequence.
std::string MetaRequest(uint32_t owner, uint16_t sequence, uint16_t subtype,
                        std::string_view data) {
    return MetaRequestBody(owner, 0x07D0, sequence, U16Le(subtype) + std::string(data));
}

// A whole frame: length 0x18 is the 10-byte SNAC header plus a 4-byte TLV header and 10 bytes of
// value. The value names UIN 123456 (40 E2 01 00), type 003C and sequence 2; the request ID is
// 0x20. The tests below expect these numbers back.
constexpr const char* kOfflineRequest = "2A 02 20 20 00 18 00 15 00 02 00 00 00 00 00 20"
                                        "00 01 00 0A 08 00 40 E2 01 00 3C 00 02 00";
// Same layout as the request above, with type 003E, sequence 3 and request ID 0x21.
constexpr const char* kOfflineAck = "2A 02 20 21 00 18 00 15 00 02 00 00 00 00 00 21"
                                    "00 01 00 0A 08 00 40 E2 01 00 3E 00 03 00";

// GoogleTest builds a new fixture for each test, so both clients start out without a session and a
// test signs on just those it needs.
class MetaTest : public ServerTest {
protected:
    RawClient alice;
    RawClient bob;
};

TEST_F(MetaTest, OfflineMessagesAreStoredDeliveredAndDeletedOnAck) {
    // Alice must not be signed on yet, or Bob's messages would have no reason to be stored.
    ASSERT_TRUE(SignOn(bob, port, kBob, "secret"));
    ASSERT_TRUE(bob.SendSnac(0x04, 0x06, 1, Channel1MessageBody(kAlice, "hi offline")));
    // The byte FE separates the description from the address. A hex escape takes in as many hex
    // digits as follow it; it ends here only because "h" isn't one.
    const std::string url = U32Le(kBob) + U8(0x04) + U8(0) + Lnts("Look\xFEhttp://example.org/");
    // A channel 4 message: eight cookie bytes, the channel, the recipient, then the TLVs. The
    // empty TLV 3 asks for the 04/0C acknowledgement read next.
    ASSERT_TRUE(bob.SendSnac(0x04, 0x06, 2,
                             FromHex("01 01 01 01 01 01 01 01 00 04") + Bstr("123456") +
                                 Tlv(0x0005, url) + Tlv(0x0006, "") + Tlv(0x0003, "")));
    EXPECT_TRUE(bob.ReadSnac(0x04, 0x0C, 2)) << "stored messages are acknowledged when asked";
    EXPECT_EQ(server.StoredOfflineMessages(kAlice), 2u);

    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    // 003C of the reference, twice: without the delete they come again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(alice.SendBytes(FromHex(kOfflineRequest)));
        const auto first = ReadMeta(alice);
        ASSERT_TRUE(first);
        // Flag 0x0001 says that more replies to the same request follow; the closing reply has 0.
        EXPECT_EQ(first->flags, 0x0001);
        EXPECT_EQ(first->type, 0x0041);
        EXPECT_EQ(first->sequence, 2);
        // Sender, then date and time (now), then the 0041 layout of the reference.
        const std::string& record = first->payload;
        // Sender 4, date and time 6, message type and flags 2, text 13. The text is a two-byte
        // length, the ten characters of "hi offline" and a terminating zero that the length
        // includes.
        ASSERT_EQ(record.size(), 4u + 6u + 2u + 13u);
        EXPECT_EQ(ToHex(record.substr(0, 4)), "F1 FB 09 00");
        // The year comes from the clock at the time of the run, so it only has a lower bound.
        EXPECT_GE(Le16(record, 4), 2024);
        // Offset 10 skips the sender and the time stamp, which leaves the part that can be
        // compared exactly.
        EXPECT_EQ(ToHex(record.substr(10)), ToHex(U8(1) + U8(0) + Lnts("hi offline")));
        const auto second = ReadMeta(alice);
        ASSERT_TRUE(second);
        // The message sent on channel 4 comes back in the same record layout as the plain text,
        // with type 4 instead of 1.
        EXPECT_EQ(ToHex(second->payload.substr(10)),
                  ToHex(U8(4) + U8(0) + Lnts("Look\xFEhttp://example.org/")));
        // End of the list as in the reference (request ID 0x20 echoed).
        const auto end = alice.ReadSnac(0x15, 0x03);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->requestId, 0x20u);
        EXPECT_EQ(end->flags, 0);
        // TLV length 0x0B is 11 and the chunk size is 9, two less. Type 0042 ends the list, and
        // sequence 2 is the one from the request.
        EXPECT_EQ(ToHex(end->body), "00 01 00 0B 09 00 40 E2 01 00 42 00 02 00 00");
    }
    // The ack (003E) of the reference deletes what was delivered.
    ASSERT_TRUE(alice.SendBytes(FromHex(kOfflineAck)));
    // The round trip makes sure that the server has handled the ack before its store is counted.
    ASSERT_TRUE(alice.Sync());
    EXPECT_EQ(server.StoredOfflineMessages(kAlice), 0u);
}

// The ack carries no list of messages, so the server has to remember which ones it delivered. A
// message that arrives between delivery and ack must survive.
TEST_F(MetaTest, MessagesStoredDuringDeliveryAreNotDeletedByTheAck) {
    ASSERT_TRUE(SignOn(bob, port, kBob, "secret"));
    ASSERT_TRUE(bob.SendSnac(0x04, 0x06, 1, Channel1MessageBody(kAlice, "one")));
    ASSERT_TRUE(bob.Sync());
    // Alice's session is set up but not ready: messages to her are still stored.
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret", NotReady()));
    ASSERT_TRUE(alice.SendSnac(0x15, 0x02, 5, MetaRequestBody(kAlice, 0x003C, 7, "")));
    // The first read takes the message "one", the second the end of the list. Only then is
    // delivery complete and the window for "two" open.
    ASSERT_TRUE(ReadMeta(alice));
    ASSERT_TRUE(ReadMeta(alice));
    ASSERT_TRUE(bob.SendSnac(0x04, 0x06, 2, Channel1MessageBody(kAlice, "two")));
    // Bob and Alice use separate connections, which have no order between them. Without this round
    // trip the ack could overtake "two" and the test would prove nothing.
    ASSERT_TRUE(bob.Sync());
    ASSERT_TRUE(alice.SendSnac(0x15, 0x02, 6, MetaRequestBody(kAlice, 0x003E, 8, "")));
    ASSERT_TRUE(alice.Sync());
    EXPECT_EQ(server.StoredOfflineMessages(kAlice), 1u);
}

TEST_F(MetaTest, UnicodeTextIsKeptAndDeliveredAsAStampedMessage) {
    ASSERT_TRUE(SignOn(bob, port, kBob, "secret"));
    // TLV 2 value of the reference for UCS-2BE "Привет".
    const std::string data = FromHex("05 01 00 01 01 01 01 00 10 00 02 00 00 04 1F 04 40 04 38"
                                     "04 32 04 35 04 42");
    ASSERT_TRUE(bob.SendSnac(0x04, 0x06, 1,
                             FromHex("11 22 33 44 55 66 77 88 00 01") + Bstr("123456") +
                                 Tlv(0x0002, data) + Tlv(0x0006, "")));
    ASSERT_TRUE(bob.Sync());
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    ASSERT_TRUE(alice.SendBytes(FromHex(kOfflineRequest)));
    // This message arrives as an ordinary 04/07 and not as a 0041 record, although the same
    // request fetches it.
    const auto incoming = alice.ReadSnac(0x04, 0x07);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(SenderOf(incoming->body), "654321");
    // The whole TLV must reappear unchanged, which shows that the text wasn't converted on its way
    // through the store.
    EXPECT_NE(incoming->body.find(Tlv(0x0002, data)), std::string::npos);
    // Only the TLV header, type 0x0016 and length 4, is searched for, since the time itself
    // differs from run to run.
    const size_t stamp = incoming->body.find(FromHex("00 16 00 04"));
    ASSERT_NE(stamp, std::string::npos) << "TLV 0x0016 carries the time it was stored";
    const auto end = ReadMeta(alice);
    ASSERT_TRUE(end);
    // The first meta reply is already the end marker, so the message wasn't listed a second time
    // as a 0041 record.
    EXPECT_EQ(end->type, 0x0042);
}

TEST_F(MetaTest, StoreIsBoundedPerUser) {
    ASSERT_TRUE(SignOn(bob, port, kBob, "secret"));
    // Request IDs run from 100 to 200, one per message. The first hundred fill the store; the
    // last, with ID 200, must be the one refused.
    for (uint32_t i = 0; i < 101; ++i) {
        ASSERT_TRUE(bob.SendSnac(0x04, 0x06, 100 + i, Channel1MessageBody(kAlice, "m")));
    }
    const auto refusal = bob.ReadSnac(0x04, 0x01, 200);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(ToHex(refusal->body), "00 17");
    EXPECT_EQ(server.StoredOfflineMessages(kAlice), 100u);
}

TEST_F(MetaTest, FullInfoRepliesInOrderAndUnknownUinGetsNothingFound) {
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    // Full info of 654321, as in the reference (seq 4, request ID 0x22).
    ASSERT_TRUE(alice.SendBytes(FromHex("2A 02 20 22 00 1E 00 15 00 02 00 00 00 00 00 22 00 01"
                                        "00 10 0E 00 40 E2 01 00 D0 07 04 00 B2 04 F1 FB 09 00")));
    // Subtypes in the order in which the eight parts must arrive.
    const uint16_t order[] = {0x00C8, 0x00DC, 0x00EB, 0x010E, 0x00D2, 0x00E6, 0x00F0, 0x00FA};
    std::vector<MetaReply> parts;
    for (size_t i = 0; i < std::size(order); ++i) {
        auto part = ReadMeta(alice);
        ASSERT_TRUE(part);
        EXPECT_EQ(part->type, 0x07DA);
        EXPECT_EQ(part->sequence, 4);
        EXPECT_EQ(Subtype(*part), order[i]);
        EXPECT_EQ(static_cast<uint8_t>(part->payload[2]), 0x0A);
        // Parts 0 to 6 announce another one; part 7 clears the flag.
        EXPECT_EQ(part->flags, i + 1 < std::size(order) ? 0x0001 : 0x0000);
        parts.push_back(*part);
    }
    // The 00C8 layout of the reference (its zip code and time zone are not kept here).
    const std::string basic = Lnts("Bob") + Lnts("Robert") + Lnts("Smith") +
                              Lnts("bob@example.org") + Lnts("Berlin") + Lnts("") + Lnts("") +
                              Lnts("") + Lnts("") + Lnts("") + Lnts("") + U16Le(49) +
                              FromHex("00 01 00 00 00");
    // Three bytes are skipped: the subtype (2) and the result byte (1), here 0x0A.
    EXPECT_EQ(ToHex(parts[0].payload.substr(3)), ToHex(basic));
    // Six bytes: age 1E 00, gender 02, and an empty string as 01 00 00, whose length 1 counts the
    // terminating zero.
    EXPECT_EQ(ToHex(parts[1].payload.substr(3, 6)), ToHex(U16Le(30) + U8(2) + Lnts("")))
        << "age 30, male, then an empty homepage";

    // Three different info requests share one answer for an unknown UIN: subtype 00C8 with result
    // 0x32 and no fields.
    for (uint16_t subtype : {0x04B2, 0x04D0, 0x04CF}) {
        ASSERT_TRUE(
            alice.SendSnac(0x15, 0x02, 0x23, MetaRequest(kAlice, 5, subtype, U32Le(kNobody))));
        const auto unknown = ReadMeta(alice);
        ASSERT_TRUE(unknown);
        EXPECT_EQ(ToHex(unknown->payload), "C8 00 32") << subtype;
        EXPECT_EQ(unknown->flags, 0);
    }
    ASSERT_TRUE(alice.SendSnac(0x15, 0x02, 0x24, MetaRequest(kAlice, 6, 0x04BA, U32Le(kBob))));
    const auto shortInfo = ReadMeta(alice);
    ASSERT_TRUE(shortInfo);
    EXPECT_EQ(ToHex(shortInfo->payload),
              ToHex(U16Le(0x0104) + U8(0x0A) + Lnts("Bob") + Lnts("Robert") + Lnts("Smith") +
                    Lnts("bob@example.org") + FromHex("01 00 02")));
}

TEST_F(MetaTest, SearchRepliesMatchTheReference) {
    // Bob has to be online, because the expected record contains his status as 01 00.
    ASSERT_TRUE(SignOn(bob, port, kBob, "secret"));
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    // Record length 0x33 is 51 and runs from the UIN to the age (1E 00, 30). The last four bytes,
    // the number of users left, aren't part of it.
    const char* lastFound =
        "00 01 00 46 44 00 40 E2 01 00 DA 07 05 00 AE 01 0A 33 00 F1 FB 09 00 04 00 42 6F 62 00"
        "07 00 52 6F 62 65 72 74 00 06 00 53 6D 69 74 68 00 10 00 62 6F 62 40 65 78 61 6D 70 6C"
        "65 2E 6F 72 67 00 01 01 00 02 1E 00 00 00 00 00";
    const char* noMatch = "00 01 00 0D 0B 00 40 E2 01 00 DA 07 05 00 AE 01 32";
    struct Case {
        const char* name;
        const char* request;
        const char* replyBody;
    };
    // By nick, by plain UIN and by UIN in a tagged field (36 01, length 4) must all find Bob with
    // the same bytes. Three empty strings must find nobody, not everybody.
    const Case cases[] = {
        {"nick Bob (0515)",
         "2A 02 20 23 00 26 00 15 00 02 00 00 00 00 00 23 00 01 00 18 16 00 40 E2 01 00 D0 07 05"
         "00 15 05 01 00 00 01 00 00 04 00 42 6F 62 00",
         lastFound},
        {"UIN (051F)",
         "2A 02 20 23 00 1E 00 15 00 02 00 00 00 00 00 23 00 01 00 10 0E 00 40 E2 01 00 D0 07 05"
         "00 1F 05 F1 FB 09 00",
         lastFound},
        {"UIN TLV (0569)",
         "2A 02 20 23 00 22 00 15 00 02 00 00 00 00 00 23 00 01 00 14 12 00 40 E2 01 00 D0 07 05"
         "00 69 05 36 01 04 00 F1 FB 09 00",
         lastFound},
        {"nobody by UIN",
         "2A 02 20 23 00 1E 00 15 00 02 00 00 00 00 00 23 00 01 00 10 0E 00 40 E2 01 00 D0 07 05"
         "00 1F 05 01 00 00 00",
         noMatch},
        {"no criteria at all",
         "2A 02 20 23 00 23 00 15 00 02 00 00 00 00 00 23 00 01 00 15 13 00 40 E2 01 00 D0 07 05"
         "00 15 05 01 00 00 01 00 00 01 00 00",
         noMatch},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(alice.SendBytes(FromHex(c.request)));
        const auto reply = alice.ReadSnac(0x15, 0x03, 0x23);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->flags, 0) << c.name;
        EXPECT_EQ(ToHex(reply->body), ToHex(FromHex(c.replyBody))) << c.name;
    }
}

TEST_F(MetaTest, SearchBeyondTheLimitSaysHowManyAreLeft) {
    // Three accounts match below, so a limit of two leaves exactly one to report.
    server.SetSearchResultLimit(2);
    for (uint32_t uin : {200001u, 200002u, 200003u}) {
        icqtest::Account account = MakeAccount(uin, "x", "Sam" + std::to_string(uin));
        // The mixed case, and the search text "sams.org" from the middle of the address, require a
        // match that ignores case and accepts a part of the value.
        account.email = "sam" + std::to_string(uin) + "@Sams.ORG";
        server.AddAccount(account);
    }
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    struct Case {
        const char* name;
        uint16_t subtype;
        std::string data;
    };
    // In the TLV forms a tag and a length precede the string. "SAM" has length 6: two bytes of
    // string length, three letters and the zero; "@SAMS" has 8.
    const Case cases[] = {
        {"nick, plain", 0x0515, Lnts("") + Lnts("") + Lnts("sam")},
        {"e-mail, plain, other case", 0x0529, Lnts("sams.org")},
        {"nick, TLV", 0x055F, U16Le(0x0154) + U16Le(6) + Lnts("SAM")},
        {"e-mail, TLV", 0x0573, U16Le(0x015E) + U16Le(8) + Lnts("@SAMS")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(alice.SendSnac(0x15, 0x02, 7, MetaRequest(kAlice, 9, c.subtype, c.data)));
        const auto first = ReadMeta(alice);
        const auto last = ReadMeta(alice);
        ASSERT_TRUE(first && last) << c.name;
        // Results before the last use subtype 01A4, the last one 01AE, which also carries the
        // count of users left.
        EXPECT_EQ(Subtype(*first), 0x01A4) << c.name;
        EXPECT_EQ(first->flags, 0x0001) << c.name;
        EXPECT_EQ(Subtype(*last), 0x01AE) << c.name;
        EXPECT_EQ(last->flags, 0) << c.name;
        EXPECT_EQ(ToHex(last->payload.substr(last->payload.size() - 4)), "01 00 00 00")
            << c.name << ": one user left";
    }
}

TEST_F(MetaTest, WhitePagesSearchParsesEitherOccupationWidth) {
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    // Builds the same search twice, for ages 25 to 35, gender 2 and a city containing "berl"; the
    // two differ only in the width of the occupation.
    auto request = [](bool wideOccupation) {
        std::string data = Lnts("") + Lnts("") + Lnts("") + Lnts("") + U16Le(25) + U16Le(35) +
                           U8(2) + U8(0) + Lnts("berl") + Lnts("") + U16Le(0) + Lnts("") +
                           Lnts("") + Lnts("");
        // The search fields before this one are identical in both forms. Reading the wrong width
        // would shift everything after it by one byte.
        data += wideOccupation ? U16Le(0) : U8(0);
        for (int i = 0; i < 4; ++i) {
            data += U16Le(0) + Lnts("");
        }
        return data + U8(0);
    };
    for (bool wide : {false, true}) {
        ASSERT_TRUE(alice.SendSnac(0x15, 0x02, 8, MetaRequest(kAlice, 10, 0x0533, request(wide))));
        const auto reply = ReadMeta(alice);
        ASSERT_TRUE(reply);
        ASSERT_EQ(Subtype(*reply), 0x01AE) << wide;
        ASSERT_EQ(static_cast<uint8_t>(reply->payload[2]), 0x0A) << wide;
        // The UIN starts at offset 5, after the subtype (2), the result (1) and the record length
        // (2).
        EXPECT_EQ(ToHex(reply->payload.substr(5, 4)), "F1 FB 09 00") << "Bob, 30, male, Berlin";
    }
}

TEST_F(MetaTest, OwnDetailChangesAreAcknowledgedAndShown) {
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    const std::string basic = Lnts("Ally") + Lnts("Alice") + Lnts("Liddell") +
                              Lnts("ally@example.org") + Lnts("Oxford") + Lnts("") + Lnts("123") +
                              Lnts("") + Lnts("") + Lnts("") + Lnts("") + U16Le(44) + U8(0) + U8(0);
    // Used twice: sent as the change, and compared below with what Bob receives, so the request
    // and the reply must share one layout.
    const std::string work = Lnts("Work City") + Lnts("") + Lnts("") + Lnts("") + Lnts("") +
                             Lnts("") + U16Le(0) + Lnts("Wonderland Ltd") + Lnts("") + Lnts("") +
                             U16Le(0) + Lnts("");
    struct Case {
        const char* name;
        uint16_t subtype;
        std::string data;
        uint16_t ack;
        uint8_t result;
    };
    // The truncated entry must stay after "basic". It sends only a nick and must get result 0x14;
    // the later check for "Ally" then shows that "Half" wasn't stored.
    const Case cases[] = {
        {"basic", 0x03EA, basic, 0x0064, 0x0A},
        {"more", 0x03FD,
         U16Le(29) + U8(1) + Lnts("http://example.org/ally") + U16Le(0) + FromHex("00 00 00 00 00"),
         0x0078, 0x0A},
        {"about", 0x0406, Lnts("Curiouser\r\nand curiouser"), 0x0082, 0x0A},
        {"permissions", 0x0424, FromHex("00 01 00 00"), 0x00A0, 0x0A},
        {"work", 0x03F3, work, 0x006E, 0x0A},
        {"truncated basic", 0x03EA, Lnts("Half"), 0x0064, 0x14},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(alice.SendSnac(0x15, 0x02, 11, MetaRequest(kAlice, 11, c.subtype, c.data)));
        const auto ack = ReadMeta(alice);
        ASSERT_TRUE(ack) << c.name;
        EXPECT_EQ(ToHex(ack->payload), ToHex(U16Le(c.ack) + U8(c.result))) << c.name;
    }
    const auto account = server.GetAccount(kAlice);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->nick, "Ally");
    EXPECT_EQ(account->last, "Liddell");
    EXPECT_EQ(account->country, 44);
    EXPECT_EQ(account->age, 29);
    EXPECT_EQ(account->sex, 1);
    EXPECT_EQ(account->homepage, "http://example.org/ally");
    EXPECT_EQ(account->about, "Curiouser\r\nand curiouser");
    EXPECT_TRUE(account->authRequired);

    // Another user's view of the details.
    ASSERT_TRUE(SignOn(bob, port, kBob, "secret"));
    ASSERT_TRUE(bob.SendSnac(0x15, 0x02, 12, MetaRequest(kBob, 12, 0x04B2, U32Le(kAlice))));
    // Keyed by subtype, since the order of the parts is tested elsewhere. A part that never came
    // reads as an empty string and fails its comparison.
    std::map<uint16_t, std::string> parts;
    for (int i = 0; i < 8; ++i) {
        const auto part = ReadMeta(bob);
        ASSERT_TRUE(part);
        parts[Subtype(*part)] = part->payload.substr(3);
    }
    // Seven bytes cover the first field: length 2, "Ally" 4, zero 1.
    EXPECT_EQ(parts[0x00C8].substr(0, 7), Lnts("Ally"));
    EXPECT_EQ(parts[0x00E6], Lnts("Curiouser\r\nand curiouser"));
    EXPECT_EQ(parts[0x00D2], work);
}

TEST_F(MetaTest, PasswordChangeTakesEffectAtTheNextSignOnAndCanBeWrittenBack) {
    const std::string file = zabo::test::MakeTempDir("accounts") + "/accounts.txt";
    {
        // The inner block closes the stream, so the text is on disk before the server loads it.
        std::ofstream out(file);
        out << "# kept comment\n"
            << icqtest::FormatAccountLine(MakeAccount(kAlice, "secret", "Nick")) << "\n"
            << "bot|" << kCarol << "|away|quiet|gone\n";
    }
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(server.LoadAccounts(file));
    server.SetWriteBackAccounts(true);
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    ASSERT_TRUE(alice.SendSnac(0x15, 0x02, 13, MetaRequest(kAlice, 13, 0x042E, Lnts("n3wpass"))));
    const auto ack = ReadMeta(alice);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ToHex(ack->payload), "AA 00 0A");

    // The old password must now be refused and the new one accepted, each on a fresh connection.
    for (const auto& [password, accepted] :
         {std::pair{"secret", false}, std::pair{"n3wpass", true}}) {
        RawClient auth;
        ASSERT_TRUE(auth.Connect(port));
        const LoginResult login = Md5Login(auth, kAlice, password);
        EXPECT_EQ(!login.error, accepted) << password;
    }
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    icqtest::AccountFileContents contents;
    icqtest::ParseAccountText(text.str(), contents);
    EXPECT_TRUE(contents.errors.empty());
    ASSERT_EQ(contents.accounts.size(), 1u);
    EXPECT_EQ(contents.accounts[0].password, "n3wpass");
    EXPECT_EQ(contents.bots.size(), 1u);
    // rfind with position 0 tests for a prefix. Together with the bot line it shows that
    // write-back keeps what isn't an account.
    EXPECT_EQ(text.str().rfind("# kept comment\n", 0), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds passwords; its mode is kept";
}

TEST_F(MetaTest, UnknownRequestsGetAnErrorEchoingThePayload) {
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    const std::string body = MetaRequest(kAlice, 14, 0x0C3A, "");
    ASSERT_TRUE(alice.SendSnac(0x15, 0x02, 15, body));
    const auto error = alice.ReadSnac(0x15, 0x01, 15);
    ASSERT_TRUE(error);
    // Skipping four bytes drops the TLV 1 header, so the error's TLV 0x0021 holds the value alone.
    EXPECT_EQ(ToHex(error->body), ToHex(U16(0x0008) + Tlv(0x0021, body.substr(4))));
}

TEST_F(MetaTest, RequestsActForTheSessionNotForTheOwnerFieldTheClientSent) {
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    // A password change that names Bob as the owner changes Alice's password.
    ASSERT_TRUE(alice.SendSnac(0x15, 0x02, 16, MetaRequest(kBob, 15, 0x042E, Lnts("hijack"))));
    // Reading the ack first ensures that the change has been applied before the passwords are
    // compared.
    ASSERT_TRUE(ReadMeta(alice));
    EXPECT_EQ(server.GetAccount(kBob)->password, "secret");
    EXPECT_EQ(server.GetAccount(kAlice)->password, "hijack");
}

} // namespace
} // namespace rawtest
