/*
 * Tests how the server relays instant messages, typing notices and away-message requests between
 * signed-on clients, and how its built-in bots reply. Clients speak raw protocol bytes: a test
 * sends a SNAC, then reads what the other side or the sender receives and compares it byte by
 * byte. MessagingTest signs on two people through SignOnBoth, while BotTest sets up two bots and
 * one person who has them as buddies. Much of the checking concerns the name in a relayed message,
 * which must come from the sender's session.
 */
#include "ServerFixture.h"

#include <map>

namespace rawtest {
namespace {

// Compares a received SNAC with a reference frame, except the FLAP sequence and
// the request ID of server-initiated SNACs.
void ExpectSnacMatches(const std::optional<SnacReply>& snac, std::string_view hexVector) {
    // The frame starts with 6 FLAP bytes and 10 SNAC bytes, so the body begins at 16. Family,
    // subtype and flags are the six bytes from offset 6; the request ID at 12 to 15 is left out of
    // the comparison.
    const std::string expected = FromHex(hexVector);
    // A failed assertion returns from this helper alone, and the calling test carries on.
    ASSERT_TRUE(snac.has_value());
    const std::string header = expected.substr(6, 6);
    EXPECT_EQ(ToHex(U16(snac->family) + U16(snac->subtype) + U16(snac->flags)), ToHex(header));
    EXPECT_EQ(ToHex(snac->body), ToHex(expected.substr(16)));
}

class MessagingTest : public ServerTest {
protected:
    // Call this first in a test: both clients must be online before one can receive from the
    // other. A failure in here marks the test as failed but does not stop it.
    void SignOnBoth() {
        ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
        ASSERT_TRUE(SignOn(bob, port, kBob, "secret"));
    }

    RawClient alice;
    RawClient bob;
};

TEST_F(MessagingTest, Channel1MessageIsRelayedWithTheSendersUserInfo) {
    SignOnBoth();
    // 04/06 of the reference: "Hello" to 654321 with TLV 0x0006.
    ASSERT_TRUE(alice.SendBytes(FromHex("2A 02 20 10 00 35 00 04 00 06 00 00 00 00 00 10 11 22"
                                        "33 44 55 66 77 88 00 01 06 36 35 34 33 32 31 00 02 00"
                                        "12 05 01 00 01 01 01 01 00 09 00 00 00 00 48 65 6C 6C"
                                        "6F 00 06 00 00")));
    // The eight cookie bytes and the channel are kept, the recipient 654321 gives way to the
    // sender 123456, and two user-info TLVs follow. The message TLV 0x0002 is passed on unchanged,
    // while the empty TLV 0x0006 at the end of the request is not.
    ExpectSnacMatches(bob.ReadSnac(0x04, 0x07),
                      "2A 02 00 12 00 43 00 04 00 07 00 00 80 00 00 03 11 22 33 44 55 66 77 88"
                      "00 01 06 31 32 33 34 35 36 00 00 00 02 00 01 00 02 00 50 00 06 00 04 00"
                      "02 00 00 00 02 00 12 05 01 00 01 01 01 01 00 09 00 00 00 00 48 65 6C 6C"
                      "6F");
    // No ack was asked for, so none comes.
    ASSERT_TRUE(alice.Sync());
    // The absence of an ack means something only after the Sync; checked earlier, an ack still on
    // its way would go unnoticed.
    EXPECT_FALSE(alice.TakeKept(0x04, 0x0C));
}

TEST_F(MessagingTest, ServerAckAnswersTlv3AndOfflineWithoutStoreIsAnError) {
    SignOnBoth();
    // The last argument adds the request for a server ack. The ack is read with request ID 0x10,
    // the one sent here, and it names the recipient 654321 where the relayed message names the
    // sender.
    ASSERT_TRUE(alice.SendSnac(0x04, 0x06, 0x10, Channel1MessageBody(kBob, "Hi", false, true)));
    ExpectSnacMatches(alice.ReadSnac(0x04, 0x0C, 0x10),
                      "2A 02 00 13 00 1B 00 04 00 0C 00 00 00 00 00 10 11 22 33 44 55 66 77 88"
                      "00 01 06 36 35 34 33 32 31");
    const auto incoming = bob.ReadSnac(0x04, 0x07);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(Channel1Text(incoming->body), "Hi");

    struct Case {
        const char* name;
        uint32_t to;
    };
    // A known user who is offline and a UIN without an account give the same error code, so the
    // sender cannot tell them apart.
    for (const Case& c : {Case{"known but offline", kCarol}, Case{"unknown", kNobody}}) {
        ASSERT_TRUE(alice.SendSnac(0x04, 0x06, 0x11, Channel1MessageBody(c.to, "x", false)));
        // 04/01 of the reference: code 4, matched by the request ID.
        const auto error = alice.ReadSnac(0x04, 0x01, 0x11);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(ToHex(error->body), "00 04") << c.name;
    }
    // The message was sent without asking for storage, so none may be kept for later delivery.
    EXPECT_EQ(server.StoredOfflineMessages(kCarol), 0u);
}

TEST_F(MessagingTest, Channel4MessagesAreRelayedWithTheSenderFieldOfTheSession) {
    SignOnBoth();
    struct Case {
        const char* name;
        std::string data; // TLV 0x0005 value as a client sends it
    };
    // The data opens with the sender UIN in little-endian order, 40 E2 01 00 for 123456, then the
    // type, a zero byte and a 16-bit text length. Here 19 00 is 25: 4 for the title, 1 for the
    // separator, 19 for the address and 1 for the final zero.
    const std::string url =
        FromHex("40 E2 01 00 04 00 19 00") + "Look\xFEhttp://example.org/" + U8(0);
    // The literals are split after some separators because a hex escape swallows following hex
    // digits: FE directly before "First" or "1" would read as one longer number. The length 31 00
    // is 49 bytes, including the final zero.
    const std::string authRequest = FromHex("40 E2 01 00 06 00 31 00") +
                                    "Nick\xFE"
                                    "First\xFE" +
                                    "Last\xFEnick@example.org\xFE"
                                    "1\xFE"
                                    "Please add me" +
                                    U8(0);
    // The last row starts with F1 FB 09 00, which is 654321, the recipient's own UIN. The relayed
    // copy must carry 123456 there instead.
    const Case cases[] = {
        {"URL", url},
        {"authorization request", authRequest},
        {"authorization granted", FromHex("40 E2 01 00 08 00 01 00 00")},
        {"authorization denied", FromHex("40 E2 01 00 07 00 03 00 6E 6F 00")},
        {"you were added", FromHex("40 E2 01 00 0C 00 01 00 00")},
        // A client claiming another sender UIN inside the data.
        {"spoofed sender", FromHex("F1 FB 09 00 01 00 03 00 68 69 00")},
    };
    for (const Case& c : cases) {
        // Eight cookie bytes, channel 4, the recipient's name, the data and an empty TLV 0x0006.
        const std::string body = FromHex("11 22 33 44 55 66 77 88 00 04") + Bstr("654321") +
                                 Tlv(0x0005, c.data) + Tlv(0x0006, "");
        ASSERT_TRUE(alice.SendSnac(0x04, 0x06, 0x20, body));
        const auto incoming = bob.ReadSnac(0x04, 0x07);
        ASSERT_TRUE(incoming) << c.name;
        EXPECT_EQ(SenderOf(incoming->body), "123456") << c.name;
        // TLV 0x0005 comes last (TLV 0x0006 is not relayed) with the session's UIN in front.
        const std::string expected = Tlv(0x0005, U32Le(kAlice) + c.data.substr(4));
        // Without this check a short body would make the unsigned subtraction below wrap round and
        // substr throw.
        ASSERT_GE(incoming->body.size(), expected.size()) << c.name;
        // Comparing from the end avoids depending on the length of the user info in front.
        EXPECT_EQ(ToHex(incoming->body.substr(incoming->body.size() - expected.size())),
                  ToHex(expected))
            << c.name;
    }
}

TEST_F(MessagingTest, AwayMessageRequestAndAnswerTravelOnChannel2) {
    SignOnBoth();
    // 04/06 channel 2 away-message request of the reference, from Alice to Bob.
    const std::string request = FromHex(
        "2A 02 20 32 00 81 00 04 00 06 00 00 00 00 00 30 11 22 33 44 55 66 77 88 00 02 06 36 35"
        "34 33 32 31 00 05 00 5E 00 00 11 22 33 44 55 66 77 88 09 46 13 49 4C 7F 11 D1 82 22 44"
        "45 53 54 00 00 00 0A 00 02 00 01 00 0F 00 00 27 11 00 36 1B 00 07 00 00 00 00 00 00 00"
        "00 00 00 00 00 00 00 00 00 00 00 00 03 00 00 00 00 FF FF 0E 00 FF FF 00 00 00 00 00 00"
        "00 00 00 00 00 00 E8 03 00 00 01 00 01 00 00 00 03 00 00");
    ASSERT_TRUE(alice.SendBytes(request));
    const auto incoming = bob.ReadSnac(0x04, 0x07);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(SenderOf(incoming->body), "123456");
    // Skips 16 header bytes, 8 of cookie, 2 of channel and 7 of length-prefixed name, so the TLV
    // starts at 33. Its size is 4 bytes of type and length plus 0x5E of value, 98 in all, and it
    // must arrive unchanged.
    const std::string rendezvousTlv = request.substr(16 + 8 + 2 + 7, 4 + 0x5E);
    EXPECT_EQ(ToHex(incoming->body.substr(incoming->body.size() - rendezvousTlv.size())),
              ToHex(rendezvousTlv));
    EXPECT_TRUE(alice.ReadSnac(0x04, 0x0C, 0x30)) << "TLV 0x0003 asks for a server ack";

    // Bob's answer (04/0B) addressed to 123456 reaches Alice with Bob as the screen name.
    const std::string answer = FromHex(
        "2A 02 30 01 00 60 00 04 00 0B 00 00 00 00 00 31 11 22 33 44 55 66 77 88 00 02 06 31 32"
        "33 34 35 36 00 03 1B 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03"
        "00 00 00 00 FF FF 0E 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00 E8 03 04 00 00 00 0E"
        "00 4F 75 74 20 66 6F 72 20 6C 75 6E 63 68 00");
    // The away text is preceded by 0E 00, that is 14: the thirteen characters of "Out for lunch"
    // and a final zero.
    ASSERT_TRUE(bob.SendBytes(answer));
    const auto relayed = alice.ReadSnac(0x04, 0x0B);
    ASSERT_TRUE(relayed);
    const std::string tail = answer.substr(16 + 8 + 2 + 7);
    // The first ten body bytes, cookie and channel, stay as they were, and so does everything
    // after the name. Only the name is swapped, from the addressee 123456 to the answering 654321;
    // no user info is added as it is for a message.
    EXPECT_EQ(ToHex(relayed->body), ToHex(answer.substr(16, 10) + Bstr("654321") + tail));
}

TEST_F(MessagingTest, ServerCanSendAMessageInSomebodysName) {
    SignOnBoth();
    // The named sender 777777 has not signed on in this test, so an apparent sender needs no
    // session. The recipient does: the call further down returns false because its target is
    // offline.
    EXPECT_TRUE(server.SendMessageAs(kCarol, kBob, "from the server"));
    const auto incoming = bob.ReadSnac(0x04, 0x07);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(SenderOf(incoming->body), "777777");
    EXPECT_EQ(Channel1Text(incoming->body), "from the server");
    EXPECT_FALSE(server.SendMessageAs(kBob, kCarol, "nobody is there"));
}

TEST_F(MessagingTest, TypingNoticesAreRelayedWithTheSendersName) {
    SignOnBoth();
    // The body is an empty cookie of eight zero bytes, a channel, the other party's name and the
    // kind of notice. In the relayed copy the name alone changes, so that Bob sees who is typing.
    ASSERT_TRUE(
        alice.SendSnac(0x04, 0x14, 5, std::string(8, '\0') + U16(1) + Bstr("654321") + U16(2)));
    const auto notice = bob.ReadSnac(0x04, 0x14);
    ASSERT_TRUE(notice);
    EXPECT_EQ(ToHex(notice->body), ToHex(std::string(8, '\0') + U16(1) + Bstr("123456") + U16(2)));
}

class BotTest : public ServerTest {
protected:
    // The base SetUp runs first. Accounts and bots are added before Alice signs on with both as
    // buddies, so the bots are already present when her session starts.
    void SetUp() override {
        ServerTest::SetUp();
        server.AddAccount(MakeAccount(kEcho, "x", "Echo"));
        server.AddAccount(MakeAccount(kAway, "x", "Away"));
        // In a bot record the fields are the UIN, the status, whether it echoes and the away text.
        server.AddBot({kEcho, 0x0000, true, ""});
        server.AddBot({kAway, 0x00000001, false, "Out for lunch"});
        ASSERT_TRUE(SignOn(alice, port, kAlice, "secret", WithBuddies({kEcho, kAway})));
    }

    static constexpr uint32_t kEcho = 100002;
    static constexpr uint32_t kAway = 100003;
    RawClient alice;
};

TEST_F(BotTest, BotsAppearOnlineWithTheirStatusAndCapabilities) {
    std::map<std::string, uint32_t> seen;
    // Two arrivals are read, one for each bot, and stored by name so that their order does not
    // matter. If one bot came twice, the map would lack the other and the comparison after the
    // loop would fail.
    for (int i = 0; i < 2; ++i) {
        auto online = alice.ReadSnac(0x03, 0x0B);
        ASSERT_TRUE(online);
        const std::string& body = online->body;
        // The first byte is the length of the name. The cast stops a value above 127 from turning
        // negative where char is signed.
        const std::string name = body.substr(1, static_cast<uint8_t>(body[0]));
        // Behind the name come 4 bytes, the warning level and the TLV count, before the first TLV.
        const std::string tlvs = body.substr(1 + name.size() + 4);
        const auto status = FindTlv(tlvs, 0x0006);
        ASSERT_TRUE(status && status->size() == 4);
        // The status is big-endian and its last byte is enough to tell 0 from 1 here; the upper
        // three bytes are not compared.
        seen[name] = static_cast<uint8_t>((*status)[3]);
        const auto caps = FindTlv(tlvs, 0x000D);
        ASSERT_TRUE(caps);
        // Searches for the 16 bytes anywhere in the list, so other capabilities may stand around
        // them.
        EXPECT_NE(caps->find(FromHex("09 46 13 49 4C 7F 11 D1 82 22 44 45 53 54 00 00")),
                  std::string::npos)
            << "server relay capability";
    }
    EXPECT_EQ(seen, (std::map<std::string, uint32_t>{{"100002", 0}, {"100003", 1}}));
    EXPECT_TRUE(server.IsOnline(kEcho));
}

TEST_F(BotTest, EchoBotAnswersOnTheSameChannelAndType) {
    // The message asks for a server ack as well, so two things come back: the ack for request 1
    // and then the bot's own message.
    ASSERT_TRUE(alice.SendSnac(0x04, 0x06, 1, Channel1MessageBody(kEcho, "ping", true, true)));
    EXPECT_TRUE(alice.ReadSnac(0x04, 0x0C, 1));
    auto answer = alice.ReadSnac(0x04, 0x07);
    ASSERT_TRUE(answer);
    EXPECT_EQ(SenderOf(answer->body), "100002");
    EXPECT_EQ(Channel1Text(answer->body), "Echo: ping");

    struct Case {
        const char* name;
        uint8_t type;
        std::string text;
        uint8_t answerType;
        std::string answerText;
    };
    // Plain and URL messages come back with their type and the prefix in front of the whole text,
    // separators included. An authorization request of type 0x06 is not echoed but answered with
    // type 0x08, the granted message, and an empty text.
    const Case cases[] = {
        {"plain", 0x01, "hi", 0x01, "Echo: hi"},
        {"URL", 0x04, "Look\xFEhttp://example.org/", 0x04, "Echo: Look\xFEhttp://example.org/"},
        {"authorization request", 0x06,
         "Nick\xFE\xFE\xFE\xFE"
         "0\xFE"
         "please",
         0x08, ""},
    };
    for (const Case& c : cases) {
        // The data begins with Alice's UIN on the way out; the expected answer has the bot's UIN
        // in that place.
        const std::string data = U32Le(kAlice) + U8(c.type) + U8(0) + Lnts(c.text);
        const std::string body =
            FromHex("01 02 03 04 05 06 07 08 00 04") + Bstr("100002") + Tlv(0x0005, data);
        ASSERT_TRUE(alice.SendSnac(0x04, 0x06, 2, body));
        answer = alice.ReadSnac(0x04, 0x07);
        ASSERT_TRUE(answer) << c.name;
        const std::string expected = U32Le(kEcho) + U8(c.answerType) + U8(0) + Lnts(c.answerText);
        ASSERT_GE(answer->body.size(), expected.size()) << c.name;
        // As with relayed messages, the data TLV's value sits at the end of the body, so the
        // comparison counts back from there.
        EXPECT_EQ(ToHex(answer->body.substr(answer->body.size() - expected.size())),
                  ToHex(expected))
            << c.name;
    }
}

TEST_F(BotTest, EchoBotAcksAndEchoesChannel2Messages) {
    // Two blocks, each with a little-endian length in front. 1B 00 is 27: 2 + 16 + 7 bytes and the
    // FE FF pair. 0E 00 is 14: the repeated FE FF pair and 12 zero bytes. A change to one part
    // must keep these sums right.
    const std::string headers = FromHex("1B 00 08 00") + std::string(16, '\0') +
                                FromHex("00 00 03 00 00 00 00 FE FF 0E 00 FE FF") +
                                std::string(12, '\0');
    // After the headers come the message type 01, the text and two four-byte colours.
    const std::string extension = headers + FromHex("01 00 00 00 01 00") + Lnts("over there") +
                                  FromHex("00 00 00 00 FF FF FF 00");
    const std::string cookie = FromHex("B1 B2 B3 B4 B5 B6 B7 B8");
    // The cookie appears twice in a channel 2 message, once at the start of the body and once in
    // here, and both copies must agree.
    const std::string rendezvous = U16(0) + cookie +
                                   FromHex("09 46 13 49 4C 7F 11 D1 82 22 44 45 53 54 00 00") +
                                   Tlv(0x000A, U16(1)) + Tlv(0x000F, "") + Tlv(0x2711, extension);
    ASSERT_TRUE(alice.SendSnac(0x04, 0x06, 4,
                               cookie + U16(2) + Bstr("100002") + Tlv(0x0005, rendezvous) +
                                   Tlv(0x0003, "")));
    EXPECT_TRUE(alice.ReadSnac(0x04, 0x0C, 4));
    // The delivery ack: same cookie and headers, accepted, empty text and the colours.
    const auto ack = alice.ReadSnac(0x04, 0x0B);
    ASSERT_TRUE(ack);
    // The reply is addressed with the bot's name, which is how Alice knows who accepted. Its text
    // is empty, and its last colour byte is FF where the message had 00, so the tail is not simply
    // copied from the request.
    EXPECT_EQ(ToHex(ack->body),
              ToHex(cookie + U16(2) + Bstr("100002") + U16(3) + headers +
                    FromHex("01 00 00 00 00 00") + Lnts("") + FromHex("00 00 00 00 FF FF FF FF")));
    // The echo, a channel-2 message of the bot whose rendezvous cookie is its ICBM cookie.
    const auto echo = alice.ReadSnac(0x04, 0x07);
    ASSERT_TRUE(echo);
    const std::string& body = echo->body;
    // Bytes 8 and 9, right after the cookie, hold the channel.
    EXPECT_EQ(ToHex(body.substr(8, 2)), "00 02");
    EXPECT_EQ(SenderOf(body), "100002");
    EXPECT_NE(body.find(Lnts("Echo: over there")), std::string::npos);
    // The echo has a cookie of its own, so the test takes it from the first eight bytes and looks
    // for it again inside the rendezvous data, followed by the capability.
    EXPECT_NE(body.find(U16(0) + body.substr(0, 8) +
                        FromHex("09 46 13 49 4C 7F 11 D1 82 22 44 45 53 54 00 00")),
              std::string::npos);
}

TEST_F(BotTest, AwayBotAnswersAwayMessageRequests) {
    // The same layout as for the echo bot, with 07 in place of 08 in the first block and FF FF as
    // the repeated pair. The bot has to send these bytes back unchanged.
    const std::string headers = FromHex("1B 00 07 00") + std::string(16, '\0') +
                                FromHex("00 00 03 00 00 00 00 FF FF 0E 00 FF FF") +
                                std::string(12, '\0');
    // Type E8 with 03 behind it marks an away-message request, as in the reference frame above; it
    // carries an empty text and no colours.
    const std::string extension = headers + FromHex("E8 03 00 00 01 00") + Lnts("");
    const std::string cookie = FromHex("A1 A2 A3 A4 A5 A6 A7 A8");
    const std::string rendezvous = U16(0) + cookie +
                                   FromHex("09 46 13 49 4C 7F 11 D1 82 22 44 45 53 54 00 00") +
                                   Tlv(0x000A, U16(1)) + Tlv(0x000F, "") + Tlv(0x2711, extension);
    ASSERT_TRUE(alice.SendSnac(0x04, 0x06, 3,
                               cookie + U16(2) + Bstr("100003") + Tlv(0x0005, rendezvous) +
                                   Tlv(0x0003, "")));
    const auto answer = alice.ReadSnac(0x04, 0x0B);
    ASSERT_TRUE(answer);
    // The answer repeats the cookie and the headers, sets 04 00 behind the type and brings the
    // text given to AddBot. Nothing may follow it, since the whole body is compared.
    const std::string expected = cookie + U16(2) + Bstr("100003") + U16(3) + headers +
                                 FromHex("E8 03 04 00 00 00") + Lnts("Out for lunch");
    EXPECT_EQ(ToHex(answer->body), ToHex(expected));
}

} // namespace
} // namespace rawtest
