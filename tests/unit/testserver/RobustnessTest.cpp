/*
 * Feeds the server broken, unsupported and random input through real connections and checks that
 * it answers, drops or disconnects as expected while other users stay unaffected. The tests sign
 * on with SignOn, send through RawClient and judge the outcome in one of three ways: Sync shows
 * that a session survived, WaitForClose that it ended, and ExpectServerStillWorks that new
 * sessions are still possible. The fuzz test takes valid requests from FuzzTemplates, damages them
 * with Mutate and sends them in correctly formed frames. The server and its port come from the
 * fixture.
 */
#include "ServerFixture.h"

#include <cstdlib>
#include <memory>
#include <random>

namespace rawtest {
namespace {

using RobustnessTest = ServerTest;

// After whatever happened, a new client can still sign on and talk.
void ExpectServerStillWorks(uint16_t port) {
    // Both accounts sign on anew, so this covers the login, the session set-up and the relaying of
    // a message. A failed ASSERT leaves only this function, not the calling test.
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    RawClient bob;
    ASSERT_TRUE(SignOn(bob, port, kBob, "secret"));
    ASSERT_TRUE(alice.SendSnac(0x04, 0x06, 1, Channel1MessageBody(kBob, "still here")));
    const auto incoming = bob.ReadSnac(0x04, 0x07);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(Channel1Text(incoming->body), "still here");
}

TEST_F(RobustnessTest, BrokenStreamsAreDisconnectedWithoutHarmingOthers) {
    RawClient alice;
    // Carol is on Alice's buddy list so that Alice receives 03/0B when she arrives and 03/0C when
    // she leaves.
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret", WithBuddies({kCarol})));
    RawClient bob;
    ASSERT_TRUE(SignOn(bob, port, kBob, "secret"));
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The over-long frame announces 0xFFFF bytes but only 100 follow, so the server has to hang up
    // on the header alone and not wait for the other 65435. In the last case an empty channel-5
    // frame is well formed, and the 'g' after it stands where the next 0x2A is due.
    const Case cases[] = {
        {"HTTP request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"zero bytes", std::string(64, '\0')},
        {"frame longer than the limit", FromHex("2A 02 00 01 FF FF") + std::string(100, 'x')},
        {"good frame, then garbage", FromHex("2A 05 00 01 00 00") + "garbage"},
    };
    for (const Case& c : cases) {
        RawClient carol;
        ASSERT_TRUE(SignOn(carol, port, kCarol, "secret"));
        // Taking the arrival notice in every round also keeps it from piling up, so the next round
        // cannot pass on an old one.
        ASSERT_TRUE(alice.ReadSnac(0x03, 0x0B)) << c.name;
        ASSERT_TRUE(carol.SendBytes(c.bytes));
        EXPECT_TRUE(carol.WaitForClose()) << c.name;
        EXPECT_TRUE(alice.ReadSnac(0x03, 0x0C)) << c.name << ": watchers see the user leave";
        // The case name serves as the message text, so a message left over from an earlier case
        // would not compare equal.
        ASSERT_TRUE(alice.SendSnac(0x04, 0x06, 2, Channel1MessageBody(kBob, c.name)));
        const auto incoming = bob.ReadSnac(0x04, 0x07);
        ASSERT_TRUE(incoming) << c.name;
        EXPECT_EQ(Channel1Text(incoming->body), c.name);
    }
}

TEST_F(RobustnessTest, MalformedFramesAreDroppedUntilThereAreTooMany) {
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    // Each entry is sent in a correct frame, so the damage lies in the SNAC itself. In the second,
    // for example, the length byte 06 is followed by only the two bytes 31 32; the overrunning TLV
    // announces 9 bytes and has one.
    const std::string malformed[] = {
        FromHex("00 04 00"),                      // SNAC header cut short
        Snac(0x03, 0x04, 1, FromHex("06 31 32")), // bstr overruns
        Snac(0x13, 0x08, 1,
             U16(6) + "654321" + U16(1) + U16(2) + U16(0) + U16(9) + Tlv(0x0066, "") +
                 Tlv(0x0131, "x")),
        Snac(0x13, 0x18, 1, Bstr("654321") + U16(2) + "hi" + U16(0)),
        Snac(0x13, 0x1A, 1, Bstr("654321") + U8(1) + U16(0)),
        Snac(0x13, 0x05, 1, U32(0) + U16(0)),
        Snac(0x01, 0x1E, 1, FromHex("00 06 00 09 00")),        // TLV overruns
        Snac(0x04, 0x06, 1, FromHex("11 22 33")),              // message header cut short
        Snac(0x15, 0x02, 1, Tlv(0x0001, FromHex("08 00 40"))), // meta header cut short
        Snac(0x01, 0x02, 1, "", 0x8000),                       // prefix flag, no prefix
    };
    for (const std::string& frame : malformed) {
        ASSERT_TRUE(alice.SendFrame(2, frame));
        // The server handles a connection's frames in order here, so an answer to Sync means that
        // the bad frame before it did not end the session.
        ASSERT_TRUE(alice.Sync()) << ToHex(frame) << ": dropped, the session goes on";
    }
    ASSERT_TRUE(alice.SendFrame(9, "channel nine"));
    ASSERT_TRUE(alice.Sync());
    // Ten malformed SNACs and one frame on an unused channel have been tolerated by now. Twenty
    // more send each entry twice and must go over the limit. Send results are ignored, because the
    // server may close the connection partway.
    for (size_t i = 0; i < 20; ++i) {
        alice.SendFrame(2, malformed[i % std::size(malformed)]);
    }
    EXPECT_TRUE(alice.WaitForClose());
    ExpectServerStillWorks(port);
}

// Requests the server does not serve are answered with their family's error
// 0x0008 "not supported" under the request's ID, never dropped: clients that wait
// for an answer must not hang.
TEST_F(RobustnessTest, EveryUnservedRequestGetsItsFamilysNotSupportedError) {
    struct Case {
        uint16_t family, subtype;
    };
    const Case cases[] = {
        {0x01, 0x04},                                 // service request
        {0x01, 0x14},                                 // privacy flags
        {0x02, 0x05},                                 // user info query
        {0x03, 0x08},                                 // an unknown buddy-list subtype
        {0x04, 0x08},                                 // warning
        {0x09, 0x09},     {0x15, 0x04}, {0x17, 0x04}, // registration, on the BOS connection
        {0x0B, 0x02},                                 // a family this server does not announce
        {0x0042, 0x0007},
    };
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    uint32_t requestId = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(ToHex(U16(c.family) + U16(c.subtype)));
        ASSERT_TRUE(alice.SendSnac(c.family, c.subtype, ++requestId, "body"));
        // The ID rises with each case, so an error answering an earlier request cannot satisfy
        // this read.
        const auto error = alice.ReadSnac(c.family, 0x01, requestId);
        ASSERT_TRUE(error);
        // Comparing hex text makes a failure print readable bytes; the expected body is "00 08".
        EXPECT_EQ(ToHex(error->body), ToHex(U16(0x0008)));
    }
    // Before the login is done, only the login family is served.
    RawClient login;
    ASSERT_TRUE(login.Connect(port));
    ASSERT_TRUE(login.ReadFrame());
    // Opens the stream without a cookie or login TLVs, so the connection stays at the stage before
    // login.
    ASSERT_TRUE(login.SendFrame(1, U32(1)));
    // SignOn uses 01/17 successfully after the login, while here it has to be refused. Both
    // requests can share the ID 0x77 because their error answers differ in family.
    for (const Case& c : {Case{0x17, 0x04}, Case{0x01, 0x17}}) {
        ASSERT_TRUE(login.SendSnac(c.family, c.subtype, 0x77, ""));
        const auto error = login.ReadSnac(c.family, 0x01, 0x77);
        ASSERT_TRUE(error);
        EXPECT_EQ(ToHex(error->body), ToHex(U16(0x0008)));
    }
}

TEST_F(RobustnessTest, UnknownSnacsAndKeepAlivesNeverDisconnect) {
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    // Forty rounds are more than the number of malformed frames that ends a session in the test
    // above, so counting these frames as malformed would show up. Even rounds send a keep-alive
    // with content, odd rounds an empty one.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(alice.SendSnac(0x0042, static_cast<uint16_t>(i), 5, "whatever"));
        ASSERT_TRUE(alice.SendFrame(5, i % 2 ? "" : "content"));
    }
    EXPECT_TRUE(alice.Sync());
}

// Valid requests that the fuzzer mutates, so that the mutations reach deep parsers.
std::vector<std::string> FuzzTemplates() {
    // Wraps data as a 15/02 request of type 0x07D0, whose data begins with a little-endian
    // subtype.
    auto metaRequest = [](uint16_t subtype, std::string_view data) {
        return Snac(0x15, 0x02, 7,
                    MetaRequestBody(kCarol, 0x07D0, 2, U16Le(subtype) + std::string(data)));
    };
    // The length fields inside are consistent, so an undamaged copy can be parsed to its end: 1B
    // 00 is 27, for 07 00 plus 25 zero bytes, and 0E 00 is 14, for FF FF plus 12 zero bytes.
    const std::string rendezvous =
        U16(0) + std::string(8, 'c') + FromHex("09 46 13 49 4C 7F 11 D1 82 22 44 45 53 54 00 00") +
        Tlv(0x000A, U16(1)) +
        Tlv(0x2711, FromHex("1B 00 07 00") + std::string(25, '\0') + FromHex("0E 00 FF FF") +
                        std::string(12, '\0') + FromHex("01 00 00 00 01 00") + Lnts("hi"));
    // The last two entries have no SNAC header but begin with U32(1), by which the fuzz loop
    // recognises them as channel-1 data. The literal "a\xFE" "b" is split because a hex escape
    // would otherwise take in the b as another digit.
    return {
        Snac(0x04, 0x06, 1, Channel1MessageBody(kBob, "hello", true, true)),
        Snac(0x04, 0x06, 1, Channel1MessageBody(100002, "echo me", true, true)),
        Snac(0x04, 0x06, 1,
             std::string(8, 'c') + U16(4) + Bstr("100002") +
                 Tlv(5, U32Le(kCarol) + U8(4) + U8(0) +
                            Lnts("a\xFE"
                                 "b"))),
        Snac(0x04, 0x06, 1,
             std::string(8, 'c') + U16(4) + Bstr("654321") +
                 Tlv(5, U32Le(kCarol) + U8(1) + U8(0) + Lnts("relayed"))),
        Snac(0x04, 0x06, 1, std::string(8, 'c') + U16(2) + Bstr("654321") + Tlv(5, rendezvous)),
        Snac(0x04, 0x06, 1, std::string(8, 'c') + U16(2) + Bstr("100002") + Tlv(5, rendezvous)),
        Snac(0x04, 0x06, 1, std::string(8, 'c') + U16(2) + Bstr("100003") + Tlv(5, rendezvous)),
        Snac(0x04, 0x0B, 1, std::string(8, 'c') + U16(2) + Bstr("654321") + U16(3) + "data"),
        Snac(0x04, 0x14, 1, std::string(8, '\0') + U16(1) + Bstr("654321") + U16(2)),
        Snac(0x03, 0x04, 1, Bstr("654321") + Bstr("100002")),
        Snac(0x03, 0x05, 1, Bstr("654321")),
        Snac(0x09, 0x05, 1, Bstr("654321")),
        Snac(0x09, 0x08, 1, Bstr("654321")),
        Snac(0x01, 0x1E, 1, Tlv(6, U32(0x00020011)) + Tlv(0x0C, std::string(37, '\0'))),
        Snac(0x01, 0x17, 1, U16(1) + U16(3)),
        Snac(0x01, 0x02, 1, ""),
        Snac(0x02, 0x04, 1, Tlv(5, std::string(32, 'g'))),
        Snac(0x15, 0x02, 1, MetaRequestBody(kCarol, 0x003C, 1, "")),
        Snac(0x15, 0x02, 1, MetaRequestBody(kCarol, 0x003E, 1, "")),
        metaRequest(0x04B2, U32Le(kBob)),
        metaRequest(0x04BA, U32Le(kBob)),
        metaRequest(0x0515, Lnts("") + Lnts("") + Lnts("Bob")),
        metaRequest(0x0529, Lnts("example")),
        metaRequest(0x0533, Lnts("a") + Lnts("") + Lnts("") + Lnts("") + U16Le(1) + U16Le(99)),
        metaRequest(0x055F, U16Le(0x0154) + U16Le(6) + Lnts("Bob") + U16Le(0x0168) + U16Le(4) +
                                U16Le(1) + U16Le(90)),
        metaRequest(0x03EA, Lnts("Fuzzy")),
        metaRequest(0x03FD, U16Le(20) + U8(1) + Lnts("x")),
        metaRequest(0x0406, Lnts("about")),
        metaRequest(0x0410, U8(1) + U16Le(100) + Lnts("k")),
        Snac(0x17, 0x06, 1, Tlv(1, "777777")),
        Snac(0x17, 0x02, 1, Tlv(1, "777777") + Tlv(0x25, std::string(16, 'd'))),
        U32(1) + Tlv(1, "777777") + Tlv(2, "xx"),
        U32(1) + Tlv(6, std::string(16, 'k')),
    };
}

// Applies one of five kinds of damage to its own copy of data. All choices come from the generator
// passed in, so the same seed gives the same sequence. The result may be empty or, by chance,
// unchanged.
std::string Mutate(std::string data, std::mt19937& random) {
    static const uint16_t kTlvTypes[] = {0x0001, 0x0002, 0x0003, 0x0005, 0x0006, 0x000C, 0x2711};
    switch (random() % 5) {
    case 4: { // an extra TLV of a known type with a short value
        const uint16_t type = kTlvTypes[random() % std::size(kTlvTypes)];
        data += Tlv(type, std::string(random() % 4, static_cast<char>(random())));
        break;
    }
    case 0: // cut short
        // The new length is between 0 and size - 1, so at least one byte is lost. The check for
        // empty data avoids a modulo by zero.
        data.resize(data.empty() ? 0 : random() % data.size());
        break;
    case 1: // change a few bytes
        for (int i = 0, n = 1 + static_cast<int>(random() % 4); i < n && !data.empty(); ++i) {
            data[random() % data.size()] = static_cast<char>(random());
        }
        break;
    case 2: // make a byte of some length field huge
        if (data.size() > 12) {
            // Picks an offset from 10, just past the SNAC header, to size - 2. With 13 bytes that
            // is 10 or 11; data of 12 bytes or fewer is left alone.
            data[10 + random() % (data.size() - 11)] = '\xFF';
        }
        break;
    default: // random tail
        for (int i = 0, n = static_cast<int>(random() % 64); i < n; ++i) {
            data.push_back(static_cast<char>(random()));
        }
        break;
    }
    return data;
}

TEST_F(RobustnessTest, FuzzedFramesNeverTakeTheServerDown) {
    // The two bots are recipients in several templates, so messages to them reach the bot handling
    // as well.
    server.AddBot({100002, 0, true, "auto"});
    server.AddBot({100003, 1, false, "away"});
    const std::vector<std::string> templates = FuzzTemplates();
    // A signed-on recipient, so that relayed messages take the relay paths.
    auto recipient = std::make_unique<RawClient>();
    ASSERT_TRUE(SignOn(*recipient, port, kBob, "secret", WithBuddies({kCarol})));
    // A fixed seed keeps runs repeatable; ZABO_FUZZ_SEED explores others.
    const char* seed = std::getenv("ZABO_FUZZ_SEED");
    std::mt19937 random(seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 20240611);
    for (int round = 0; round < 60; ++round) {
        RawClient fuzzer;
        // Rounds 0, 3, 6 and so on stay without a login, so a third of the 60 rounds hit the
        // server in its state before sign-on.
        const bool signedOn = round % 3 != 0;
        if (signedOn) {
            ASSERT_TRUE(SignOn(fuzzer, port, kCarol, "secret", WithBuddies({kBob, 100002})));
        } else {
            ASSERT_TRUE(fuzzer.Connect(port));
        }
        for (int i = 0; i < 40; ++i) {
            const std::string& base = templates[random() % templates.size()];
            const bool hello = base.rfind(U32(1), 0) == 0;
            // One frame in ten goes out on a random channel from 0 to 6; the others use the
            // channel that fits the template.
            const uint8_t channel =
                random() % 10 == 0 ? static_cast<uint8_t>(random() % 7) : (hello ? 1 : 2);
            // SendFrame computes the frame length after the mutation, so the framing stays intact
            // and the damage gets through to the code that parses the content.
            if (!fuzzer.SendFrame(channel, Mutate(base, random))) {
                break; // the server dropped this client, which it may
            }
        }
        // In about one round in five, up to 199 random bytes follow without a frame header, which
        // attacks the framing itself. The result does not matter, as the connection may already be
        // closed.
        if (random() % 5 == 0) {
            std::string raw;
            for (int i = 0, n = static_cast<int>(random() % 200); i < n; ++i) {
                raw.push_back(static_cast<char>(random()));
            }
            fuzzer.SendBytes(raw);
        }
    }
    // Ends Bob's fuzzing session first, because the check below signs the same account on again.
    recipient.reset();
    ExpectServerStillWorks(port);
}

TEST_F(RobustnessTest, StopClosesEveryConnectionWithAnEmptySignOff) {
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    RawClient idle;
    ASSERT_TRUE(idle.Connect(port));
    ASSERT_TRUE(idle.ReadFrame());
    server.Stop();
    // ReadFrame hands out kept frames first, so this relies on the sign-on having left none
    // behind.
    const auto goodbye = alice.ReadFrame();
    ASSERT_TRUE(goodbye);
    EXPECT_EQ(goodbye->channel, 4);
    EXPECT_TRUE(goodbye->data.empty());
    EXPECT_TRUE(alice.WaitForClose());
    // The idle client has read the server's hello but never logged in; for it only the close is
    // checked, not the frame before it.
    EXPECT_TRUE(idle.WaitForClose());
    // The server starts again with its accounts.
    ASSERT_TRUE(server.Start(0));
    // Asks the server for its port, because the restart with port 0 need not give the one stored
    // in the fixture.
    ExpectServerStillWorks(server.Port());
}

TEST_F(RobustnessTest, InjectedBytesReachTheClientUnchanged) {
    RawClient alice;
    ASSERT_TRUE(SignOn(alice, port, kAlice, "secret"));
    // The explicit length 9 is needed because the literal contains zero bytes, at which a plain
    // conversion would stop. It is split before "abc" since those letters are hex digits and would
    // be read as part of \x03.
    EXPECT_TRUE(server.InjectRaw(kAlice, std::string("\x2A\x05\x00\x01\x00\x03"
                                                     "abc",
                                                     9)));
    // Bob has not signed on, so there is no connection to inject into.
    EXPECT_FALSE(server.InjectRaw(kBob, "x"));
    const auto keepAlive = alice.ReadFrame();
    ASSERT_TRUE(keepAlive);
    EXPECT_EQ(keepAlive->channel, 5);
    EXPECT_EQ(keepAlive->data, "abc");
}

} // namespace
} // namespace rawtest
