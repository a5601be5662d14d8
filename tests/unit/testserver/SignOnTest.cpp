/*
 * Signs on to the test server over raw connections and compares its answers with fixed byte
 * vectors. A login runs on a first connection, either as one legacy frame or as a key request
 * followed by a digest, and yields an address and a cookie. The cookie then opens a second
 * connection, where families, versions, rates and rights are exchanged before the client reports
 * ready and counts as online. Further tests cover refusals, reused cookies, the login rate limit
 * and a second sign-on of the same user. Accounts and server options are set on the fixture's
 * running server before the login that depends on them.
 */
#include "ServerFixture.h"

namespace rawtest {
namespace {

// Compares a received frame with a reference vector, except its sequence number
// (chosen freely by each side).
void ExpectFrameEquals(const std::optional<Frame>& frame, std::string_view hexVector) {
    // The vector is a whole frame: byte 1 is the channel, bytes 2 and 3 the sequence number, bytes
    // 4 and 5 the length, and the data starts at byte 6. The length is not compared by itself, but
    // a wrong one would show up as different data.
    const std::string expected = FromHex(hexVector);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->channel, static_cast<uint8_t>(expected[1]));
    EXPECT_EQ(ToHex(frame->data), ToHex(expected.substr(6)));
}

// The success answer: TLV 1 = "123456", TLV 5 = our own address, TLV 6 = a 16-byte cookie.
void ExpectLoginSuccess(std::string_view tlvs, uint16_t port) {
    // The address depends on the port, so this part of the answer is built instead of written out.
    // With a five-digit port it is 15 bytes long and its length field reads 00 0F.
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const std::string head = FromHex("00 01 00 06 31 32 33 34 35 36 00 05") +
                             U16(static_cast<uint16_t>(address.size())) + address +
                             FromHex("00 06 00 10");
    // The cookie differs from login to login, so just its 16 bytes of room are checked. This has
    // to be an ASSERT: the substr below relies on the size.
    ASSERT_EQ(tlvs.size(), head.size() + 16);
    EXPECT_EQ(ToHex(tlvs.substr(0, head.size())), ToHex(head));
}

// The legacy login of the reference: UIN 123456, password "secret", ICQ 2000b identification.
constexpr const char* kLegacyLogin =
    "2A 01 12 34 00 81 00 00 00 01 00 01 00 06 31 32 33 34 35 36 00 02 00 06 80 43 E2 B6 5C F2"
    "00 03 00 33 49 43 51 20 49 6E 63 2E 20 2D 20 50 72 6F 64 75 63 74 20 6F 66 20 49 43 51 20"
    "28 54 4D 29 2E 32 30 30 30 62 2E 34 2E 36 33 2E 31 2E 33 32 37 39 2E 38 35 00 16 00 02 01"
    "0A 00 17 00 02 00 04 00 18 00 02 00 3F 00 19 00 02 00 01 00 1A 00 02 0C CF 00 14 00 04 00"
    "00 00 55 00 0F 00 02 65 6E 00 0E 00 02 75 73";

// 17/02 with the weak digest of key "3141592653" and password "secret".
constexpr const char* kMd5Login =
    "2A 02 12 36 00 91 00 17 00 02 00 00 00 00 00 02 00 01 00 06 31 32 33 34 35 36 00 25 00 10"
    "5E 6B 71 A2 C9 94 B3 95 45 DC 75 D5 14 F3 B1 7D 00 03 00 33 49 43 51 20 49 6E 63 2E 20 2D"
    "20 50 72 6F 64 75 63 74 20 6F 66 20 49 43 51 20 28 54 4D 29 2E 32 30 30 30 62 2E 34 2E 36"
    "33 2E 31 2E 33 32 37 39 2E 38 35 00 16 00 02 01 0A 00 17 00 02 00 04 00 18 00 02 00 3F 00"
    "19 00 02 00 01 00 1A 00 02 0C CF 00 14 00 04 00 00 00 55 00 0F 00 02 65 6E 00 0E 00 02 75"
    "73";

// 17/06 asks for the login key of UIN 123456, with two empty TLVs at the end. The server answers
// with 17/07.
constexpr const char* kKeyRequest =
    "2A 02 12 35 00 1C 00 17 00 06 00 00 00 00 00 01 00 01 00 06 31 32 33 34 35 36 00 4B 00 00"
    "00 5A 00 00";

using SignOnTest = ServerTest;

TEST_F(SignOnTest, ServerSpeaksFirstWithTheHello) {
    RawClient client;
    ASSERT_TRUE(client.Connect(port));
    // The hello is a channel 1 frame whose data is the 32-bit number 1.
    ExpectFrameEquals(client.ReadFrame(), "2A 01 4F 10 00 04 00 00 00 01");
}

TEST_F(SignOnTest, LegacyLoginVectorIsAcceptedAndTheServerCloses) {
    RawClient client;
    ASSERT_TRUE(client.Connect(port));
    // The hello has to be taken off first, or it would be read as the answer to the login.
    ASSERT_TRUE(client.ReadFrame());
    // SendBytes puts the vector on the wire with its own frame header, while SendFrame takes a
    // channel and data. The legacy login carries the four hello bytes at its front, so no separate
    // channel 1 frame goes before it.
    ASSERT_TRUE(client.SendBytes(FromHex(kLegacyLogin)));
    const auto answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->channel, 4);
    ExpectLoginSuccess(answer->data, port);
    EXPECT_TRUE(client.WaitForClose());
}

TEST_F(SignOnTest, LegacyLoginVectorWithAWrongPasswordGetsError5) {
    // Takes the place of the fixture's account, so that the unchanged vector now carries a wrong
    // password.
    server.AddAccount(MakeAccount(kAlice, "other", "Nick"));
    RawClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.ReadFrame());
    ASSERT_TRUE(client.SendBytes(FromHex(kLegacyLogin)));
    // A refusal names the UIN in TLV 1 and the code in TLV 8; it holds neither an address nor a
    // cookie.
    ExpectFrameEquals(client.ReadFrame(),
                      "2A 04 00 02 00 10 00 01 00 06 31 32 33 34 35 36 00 08 00 02 00 05");
    EXPECT_TRUE(client.WaitForClose());
}

TEST_F(SignOnTest, Md5LoginVectorsWithTheWeakDigest) {
    // The digest in the vector was made for this key. With any other key the server would compute
    // a different digest and refuse the login.
    server.SetFixedLoginKey("3141592653");
    RawClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.ReadFrame());
    // The client's own hello opens the connection before the first SNAC. The digest login needs it
    // because its SNACs have no place for those four bytes.
    ASSERT_TRUE(client.SendFrame(1, U32(1)));
    ASSERT_TRUE(client.SendBytes(FromHex(kKeyRequest)));
    // The key comes behind a 16-bit length: 00 0A for its ten digits.
    ExpectFrameEquals(client.ReadFrame(), "2A 02 00 01 00 16 00 17 00 07 00 00 00 00 00 01 00 0A"
                                          "33 31 34 31 35 39 32 36 35 33");
    ASSERT_TRUE(client.SendBytes(FromHex(kMd5Login)));
    // The answer repeats the request id of the 17/02, which is 2 in the vector.
    const auto answer = client.ReadSnac(0x17, 0x03, 2);
    ASSERT_TRUE(answer);
    ExpectLoginSuccess(answer->body, port);
    EXPECT_TRUE(client.WaitForClose());
}

TEST_F(SignOnTest, Md5LoginVectorWithAWrongPasswordGetsError5) {
    server.SetFixedLoginKey("3141592653");
    server.AddAccount(MakeAccount(kAlice, "other", "Nick"));
    RawClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.ReadFrame());
    ASSERT_TRUE(client.SendFrame(1, U32(1)));
    ASSERT_TRUE(client.SendBytes(FromHex(kKeyRequest)));
    ASSERT_TRUE(client.ReadSnac(0x17, 0x07));
    ASSERT_TRUE(client.SendBytes(FromHex(kMd5Login)));
    // On this path the refusal arrives as SNAC 17/03 on channel 2, not as a channel 4 frame as in
    // the legacy login.
    ExpectFrameEquals(client.ReadFrame(), "2A 02 00 02 00 1A 00 17 00 03 00 00 00 00 00 02"
                                          "00 01 00 06 31 32 33 34 35 36 00 08 00 02 00 05");
}

TEST_F(SignOnTest, Md5LoginWithTheStrongDigestVector) {
    server.SetFixedLoginKey("3141592653");
    // This digest belongs to the password "password", so the account is changed to match it.
    server.AddAccount(MakeAccount(kAlice, "password", "Nick"));
    RawClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.ReadFrame());
    ASSERT_TRUE(client.SendFrame(1, U32(1)));
    ASSERT_TRUE(client.SendBytes(FromHex(kKeyRequest)));
    ASSERT_TRUE(client.ReadSnac(0x17, 0x07));
    const std::string digest = FromHex("3C 6D 35 9F 22 D2 34 B6 F9 4B 3D 25 6C 34 F1 B1");
    // The digest sits in TLV 0x25 as in the other login. The empty TLV 0x4C is added here and is
    // absent from the weak vector.
    ASSERT_TRUE(
        client.SendSnac(0x17, 0x02, 2, Tlv(1, "123456") + Tlv(0x25, digest) + Tlv(0x4C, "")));
    const auto answer = client.ReadSnac(0x17, 0x03, 2);
    ASSERT_TRUE(answer);
    ExpectLoginSuccess(answer->body, port);
}

TEST_F(SignOnTest, RefusalsCarryTheErrorCodeOfTheCase) {
    struct Case {
        const char* name;
        bool legacy;
        uint32_t uin;
        const char* password;
        uint16_t code;
    };
    // The wrong passwords are near misses: "Secret" differs in case alone, and "secre" and the
    // empty one are beginnings of the right password, which a comparison over the length sent
    // would let through.
    const Case cases[] = {
        {"md5 unknown UIN", false, kNobody, "secret", 0x0001},
        {"md5 wrong password", false, kAlice, "Secret", 0x0005},
        {"legacy unknown UIN", true, kNobody, "secret", 0x0001},
        {"legacy wrong password", true, kAlice, "secre", 0x0005},
        {"legacy empty password", true, kAlice, "", 0x0005},
    };
    for (const Case& c : cases) {
        // A new connection for each case, so that one refusal cannot influence the next.
        RawClient client;
        ASSERT_TRUE(client.Connect(port));
        const LoginResult result =
            c.legacy ? LegacyLogin(client, c.uin, c.password) : Md5Login(client, c.uin, c.password);
        EXPECT_EQ(result.error, std::optional<uint16_t>(c.code)) << c.name;
        EXPECT_TRUE(result.cookie.empty()) << c.name;
    }
}

TEST_F(SignOnTest, BosHandOverAndSetUpExchanges) {
    RawClient auth;
    ASSERT_TRUE(auth.Connect(port));
    const LoginResult login = Md5Login(auth, kAlice, "secret");
    ASSERT_FALSE(login.error);
    EXPECT_EQ(login.bosAddress, "127.0.0.1:" + std::to_string(port));

    RawClient bos;
    ASSERT_TRUE(bos.Connect(port));
    ASSERT_TRUE(bos.ReadFrame());
    // The hello with the cookie as TLV 6, its type and length written out by hand: 00 06 and 00 10
    // for 16 bytes.
    ASSERT_TRUE(bos.SendFrame(1, FromHex("00 00 00 01 00 06 00 10") + login.cookie));
    const auto families = bos.ReadSnac(0x01, 0x03);
    ASSERT_TRUE(families);
    EXPECT_EQ(ToHex(families->body), "00 01 00 02 00 03 00 04 00 09 00 15 00 13");

    // The 2000b family list: the server echoes the families it serves.
    ASSERT_TRUE(bos.SendBytes(FromHex("2A 02 20 01 00 2A 00 01 00 17 00 00 00 00 00 03 00 01"
                                      "00 03 00 02 00 01 00 03 00 01 00 15 00 01 00 04 00 01"
                                      "00 06 00 01 00 09 00 01 00 0A 00 01")));
    // The client lists eight families, among them 06 and 0A, which the server did not announce.
    // The reply drops these two, keeps the client's order, and does not add 13, which the client
    // left out.
    const auto versions = bos.ReadSnac(0x01, 0x18, 3);
    ASSERT_TRUE(versions);
    EXPECT_EQ(ToHex(versions->body),
              "00 01 00 03 00 02 00 01 00 03 00 01 00 15 00 01 00 04 00 01 00 09 00 01");

    ASSERT_TRUE(bos.SendSnac(0x01, 0x06, 4, ""));
    const auto rates = bos.ReadSnac(0x01, 0x07, 4);
    ASSERT_TRUE(rates);
    // One rate class: a 2-byte count, a 35-byte record and 4 more bytes make 41. The first four
    // bytes are the count 1 and the class number 1.
    ASSERT_EQ(rates->body.size(), 2u + 35u + 4u);
    EXPECT_EQ(ToHex(rates->body.substr(0, 4)), "00 01 00 01");

    struct Rights {
        uint16_t family, subtype, replySubtype;
    };
    const Rights rights[] = {{0x02, 0x02, 0x03},
                             {0x03, 0x02, 0x03},
                             {0x04, 0x04, 0x05},
                             {0x09, 0x02, 0x03},
                             {0x01, 0x0E, 0x0F}};
    uint32_t id = 10;
    for (const Rights& r : rights) {
        // A new id for each request ties the reply to it, so an earlier answer cannot satisfy a
        // later case.
        ASSERT_TRUE(bos.SendSnac(r.family, r.subtype, ++id, ""));
        EXPECT_TRUE(bos.ReadSnac(r.family, r.replySubtype, id)) << r.family << "/" << r.subtype;
    }
    // An accepted cookie and finished set-up do not make the user online yet; that takes the
    // client ready 01/02 sent next.
    EXPECT_FALSE(server.IsOnline(kAlice));
    // Client ready of the reference, then a round trip to be sure it was handled.
    ASSERT_TRUE(bos.SendBytes(FromHex("2A 02 20 09 00 4A 00 01 00 02 00 00 00 00 00 09 00 01"
                                      "00 03 01 10 02 8A 00 02 00 01 01 01 02 8A 00 03 00 01"
                                      "01 10 02 8A 00 15 00 01 01 10 02 8A 00 04 00 01 01 10"
                                      "02 8A 00 06 00 01 01 10 02 8A 00 09 00 01 01 10 02 8A"
                                      "00 0A 00 01 01 10 02 8A")));
    ASSERT_TRUE(bos.Sync());
    EXPECT_TRUE(server.IsOnline(kAlice));
}

TEST_F(SignOnTest, CookiesAreSingleUseAndForgedOnesAreRefused) {
    RawClient auth;
    ASSERT_TRUE(auth.Connect(port));
    const LoginResult login = Md5Login(auth, kAlice, "secret");
    ASSERT_FALSE(login.error);
    struct Case {
        const char* name;
        std::string cookie;
        bool accepted;
    };
    // The order matters: the first case uses the cookie up and the second shows that it is spent.
    // The forged one has the right length of 16, so it is refused for its content and not for its
    // size.
    const Case cases[] = {
        {"first use", login.cookie, true},
        {"second use", login.cookie, false},
        {"forged", std::string(16, '\x01'), false},
    };
    for (const Case& c : cases) {
        RawClient bos;
        ASSERT_TRUE(bos.Connect(port));
        ASSERT_TRUE(bos.ReadFrame());
        ASSERT_TRUE(bos.SendFrame(1, U32(1) + Tlv(0x0006, c.cookie)));
        if (c.accepted) {
            EXPECT_TRUE(bos.ReadSnac(0x01, 0x03)) << c.name;
        } else {
            // The refusal is a channel 4 frame with code 6 in TLV 8, in the place where an
            // accepted cookie gets the family list.
            ExpectFrameEquals(bos.ReadFrame(), "2A 04 00 00 00 06 00 08 00 02 00 06");
            EXPECT_TRUE(bos.WaitForClose()) << c.name;
        }
    }
}

TEST_F(SignOnTest, LoginConnectionClosesUnlessAskedToStayOpen) {
    for (bool keepOpen : {false, true}) {
        server.SetKeepLoginConnectionOpen(keepOpen);
        RawClient auth;
        ASSERT_TRUE(auth.Connect(port));
        ASSERT_FALSE(Md5Login(auth, kAlice, "secret").error);
        // The loop closes finished connections in the turn that answered, under the
        // lock ConnectionCount takes, so the count is settled by now.
        EXPECT_EQ(server.ConnectionCount(), keepOpen ? 1u : 0u) << keepOpen;
        if (keepOpen) {
            // Alice's login connection is still open here, and another user must be able to go
            // through a full sign-on beside it.
            RawClient bos;
            EXPECT_TRUE(SignOn(bos, port, kBob, "secret"));
            EXPECT_TRUE(server.IsOnline(kBob));
        } else {
            EXPECT_TRUE(auth.WaitForClose());
        }
    }
}

TEST_F(SignOnTest, LoginsBeyondTheRateLimitAreRefusedWithCode0x18) {
    server.SetLoginRateLimit(2);
    std::vector<std::optional<uint16_t>> errors;
    for (int i = 0; i < 3; ++i) {
        RawClient auth;
        ASSERT_TRUE(auth.Connect(port));
        errors.push_back(Md5Login(auth, kAlice, "secret").error);
    }
    // A login that succeeds has no error, so the first two entries are empty. The third uses the
    // same correct password and is refused for the number of logins alone.
    EXPECT_EQ(errors, (std::vector<std::optional<uint16_t>>{std::nullopt, std::nullopt, 0x0018}));
    RawClient other;
    ASSERT_TRUE(other.Connect(port));
    EXPECT_FALSE(Md5Login(other, kBob, "secret").error) << "the limit is per UIN";
}

TEST_F(SignOnTest, SecondSignOnDisconnectsTheFirstWithDualLoginReason) {
    RawClient first;
    ASSERT_TRUE(SignOn(first, port, kAlice, "secret"));
    RawClient second;
    ASSERT_TRUE(SignOn(second, port, kAlice, "secret"));
    // Channel 4 with TLV 9 set to 1. ReadFrame takes the very next frame, so nothing else may
    // reach the first client before this notice.
    ExpectFrameEquals(first.ReadFrame(), "2A 04 00 30 00 06 00 09 00 02 00 01");
    EXPECT_TRUE(first.WaitForClose());
    EXPECT_TRUE(second.Sync());
    // The end of the first connection must not mark the user offline while the second one is in
    // use.
    EXPECT_TRUE(server.IsOnline(kAlice));
}

} // namespace
} // namespace rawtest
