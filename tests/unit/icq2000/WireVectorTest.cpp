// The library's packets against byte sequences written out from the protocol
// reference, and the reference's server packets decoded by the library.
#include "icq2000/Country.h"
#include "icq2000/MD5.h"
#include "icq2000/TextCodec.h"
#include "icq2000/Wire.h"

#include <gtest/gtest.h>

using namespace ICQ2000;
using namespace ICQ2000::wire;

namespace {

// Turns two hex digits into one byte, high nibble first, so "2A" gives 2 * 16 + 10 = 42. Letters
// of either case count, everything else is a separator, and a single digit left at the end is
// dropped.
Bytes hex(std::string_view text) {
    Bytes out;
    int nibble = -1;
    for (char ch : text) {
        int v = (ch >= '0' && ch <= '9')   ? ch - '0'
                : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                                           : -1;
        if (v < 0)
            continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out += static_cast<char>(nibble * 16 + v);
            nibble = -1;
        }
    }
    return out;
}

// Distinct, rising bytes make the message cookie easy to find in a dump and show a swapped or
// shifted copy at once.
const Cookie kCookie = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
const Bytes kBosCookie = hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");

// One packet built by the library next to the complete frame it must equal, from the 2A start byte
// to the last TLV.
struct EncodeCase {
    const char* name;
    Bytes built;
    const char* expected;
};

// Wraps a meta request in its SNAC and frame. The low byte of rid also goes into the frame
// sequence, so rid 0x20 gives 20 20. The inner fields are little-endian, with 123456 as 40 E2 01
// 00, while the layers around them are big-endian. The inner length leaves itself out: for an
// empty offline request it is 8, four bytes of UIN and two each of type and sequence, inside a TLV
// of length 10.
Bytes meta(uint16_t seq, uint32_t rid, uint16_t type, std::string_view data) {
    return flap(kSnac, static_cast<uint16_t>(0x2000 + (rid & 0xFF)),
                snac(0x15, 0x02, 0, rid, metaBody(123456, type, seq, data)));
}

// Each expected string starts with 2A, the channel, a 16-bit sequence and a 16-bit length that
// counts what follows these six bytes. For the MD5 key request the length is 0x1C = 28: ten bytes
// of SNAC header, ten for the UIN TLV and four for each of the two empty TLVs.
std::vector<EncodeCase> encodeCases() {
    // Text lengths differ by layer. The channel-1 TLV 2 holds 18 bytes: five before the text
    // block, four of block header, four of charset fields and the five letters of "Hello", with no
    // terminator. The channel-4 URL text has length 0x19 = 25: "Look", the separator FE, 19
    // characters of URL and a closing zero byte that is counted too.
    return {
        {"legacy login", flap(kHello, 0x1234, legacyLoginData(123456, "secret", false)),
         "2A 01 12 34 00 81 00 00 00 01 00 01 00 06 31 32 33 34 35 36 00 02 00 06 80 43 E2 B6 5C F2"
         " 00 03 00 33 49 43 51 20 49 6E 63 2E 20 2D 20 50 72 6F 64 75 63 74 20 6F 66 20 49 43 51 "
         "20"
         " 28 54 4D 29 2E 32 30 30 30 62 2E 34 2E 36 33 2E 31 2E 33 32 37 39 2E 38 35 00 16 00 02 "
         "01"
         " 0A 00 17 00 02 00 04 00 18 00 02 00 3F 00 19 00 02 00 01 00 1A 00 02 0C CF 00 14 00 04 "
         "00"
         " 00 00 55 00 0F 00 02 65 6E 00 0E 00 02 75 73"},
        {"MD5 key request", flap(kSnac, 0x1235, snac(0x17, 0x06, 0, 1, keyRequestBody(123456))),
         "2A 02 12 35 00 1C 00 17 00 06 00 00 00 00 00 01 00 01 00 06 31 32 33 34 35 36 00 4B 00 00"
         " 00 5A 00 00"},
        {"MD5 login, weak digest",
         flap(kSnac, 0x1236,
              snac(0x17, 0x02, 0, 2,
                   md5LoginBody(123456, md5Digest("3141592653", "secret", false), false, false))),
         "2A 02 12 36 00 91 00 17 00 02 00 00 00 00 00 02 00 01 00 06 31 32 33 34 35 36 00 25 00 10"
         " 5E 6B 71 A2 C9 94 B3 95 45 DC 75 D5 14 F3 B1 7D 00 03 00 33 49 43 51 20 49 6E 63 2E 20 "
         "2D"
         " 20 50 72 6F 64 75 63 74 20 6F 66 20 49 43 51 20 28 54 4D 29 2E 32 30 30 30 62 2E 34 2E "
         "36"
         " 33 2E 31 2E 33 32 37 39 2E 38 35 00 16 00 02 01 0A 00 17 00 02 00 04 00 18 00 02 00 3F "
         "00"
         " 19 00 02 00 01 00 1A 00 02 0C CF 00 14 00 04 00 00 00 55 00 0F 00 02 65 6E 00 0E 00 02 "
         "75"
         " 73"},
        {"BOS cookie hello", flap(kHello, 0x2000, cookieHelloData(kBosCookie)),
         "2A 01 20 00 00 18 00 00 00 01 00 06 00 10 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
         "10"},
        {"family versions", flap(kSnac, 0x2001, snac(1, 0x17, 0, 3, familyVersionsBody())),
         "2A 02 20 01 00 2A 00 01 00 17 00 00 00 00 00 03 00 01 00 03 00 02 00 01 00 03 00 01 00 15"
         " 00 01 00 04 00 01 00 06 00 01 00 09 00 01 00 0A 00 01"},
        {"client ready", flap(kSnac, 0x2009, snac(1, 0x02, 0, 9, clientReadyBody())),
         "2A 02 20 09 00 4A 00 01 00 02 00 00 00 00 00 09 00 01 00 03 01 10 02 8A 00 02 00 01 01 01"
         " 02 8A 00 03 00 01 01 10 02 8A 00 15 00 01 01 10 02 8A 00 04 00 01 01 10 02 8A 00 06 00 "
         "01"
         " 01 10 02 8A 00 09 00 01 01 10 02 8A 00 0A 00 01 01 10 02 8A"},
        {"set status away with DC info",
         flap(kSnac, 0x2008,
              snac(1, 0x1E, 0, 8, setStatusBody(statusWord(STATUS_AWAY, false), 0x0002, true))),
         "2A 02 20 08 00 41 00 01 00 1E 00 00 00 00 00 08 00 06 00 04 00 02 00 01 00 08 00 02 00 00"
         " 00 0C 00 25 00 00 00 00 00 00 00 00 04 00 07 00 00 00 00 00 00 00 50 00 00 00 03 00 00 "
         "00"
         " 00 00 00 00 00 00 00 00 00 00 00"},
        {"add buddies", flap(kSnac, 0x2007, snac(3, 0x04, 0, 7, buddyListBody({654321, 777777}))),
         "2A 02 20 07 00 18 00 03 00 04 00 00 00 00 00 07 06 36 35 34 33 32 31 06 37 37 37 37 37 "
         "37"},
        {"channel-1 message",
         flap(
             kSnac, 0x2010,
             snac(4, 0x06, 0, 0x10, ch1MessageBody(kCookie, 654321, "Hello", kAscii, true, false))),
         "2A 02 20 10 00 35 00 04 00 06 00 00 00 00 00 10 11 22 33 44 55 66 77 88 00 01 06 36 35 34"
         " 33 32 31 00 02 00 12 05 01 00 01 01 01 01 00 09 00 00 00 00 48 65 6C 6C 6F 00 06 00 00"},
        {"channel-4 URL",
         flap(kSnac, 0x2011,
              snac(4, 0x06, 0, 0x11,
                   ch4MessageBody(kCookie, 654321, 123456, kMsgUrl,
                                  joinFields({"Look", "http://example.org/"}), true, false))),
         "2A 02 20 11 00 44 00 04 00 06 00 00 00 00 00 11 11 22 33 44 55 66 77 88 00 04 06 36 35 34"
         " 33 32 31 00 05 00 21 40 E2 01 00 04 00 19 00 4C 6F 6F 6B FE 68 74 74 70 3A 2F 2F 65 78 "
         "61"
         " 6D 70 6C 65 2E 6F 72 67 2F 00 00 06 00 00"},
        {"offline request", meta(2, 0x20, kOfflineRequest, ""),
         "2A 02 20 20 00 18 00 15 00 02 00 00 00 00 00 20 00 01 00 0A 08 00 40 E2 01 00 3C 00 02 "
         "00"},
        {"offline delete", meta(3, 0x21, kOfflineDelete, ""),
         "2A 02 20 21 00 18 00 15 00 02 00 00 00 00 00 21 00 01 00 0A 08 00 40 E2 01 00 3E 00 03 "
         "00"},
        {"full info request", meta(4, 0x22, kMetaRequest, fullInfoData(654321)),
         "2A 02 20 22 00 1E 00 15 00 02 00 00 00 00 00 22 00 01 00 10 0E 00 40 E2 01 00 D0 07 04 00"
         " B2 04 F1 FB 09 00"},
        {"search by nickname", meta(5, 0x23, kMetaRequest, searchNameData("", "", "Bob")),
         "2A 02 20 23 00 26 00 15 00 02 00 00 00 00 00 23 00 01 00 18 16 00 40 E2 01 00 D0 07 05 00"
         " 15 05 01 00 00 01 00 00 04 00 42 6F 62 00"},
        {"search by UIN", meta(6, 0x24, kMetaRequest, searchUinData(654321)),
         "2A 02 20 24 00 1E 00 15 00 02 00 00 00 00 00 24 00 01 00 10 0E 00 40 E2 01 00 D0 07 06 00"
         " 1F 05 F1 FB 09 00"},
        {"keep-alive", flap(kKeepAlive, 0x2030, ""), "2A 05 20 30 00 00"},
        {"sign-off", flap(kClose, 0x2031, ""), "2A 04 20 31 00 00"},
        {"away-message request",
         flap(kSnac, 0x2032,
              snac(4, 0x06, 0, 0x30, ch2AwayRequestBody(kCookie, 654321, 0xE8, 0, 0xFFFF))),
         "2A 02 20 32 00 81 00 04 00 06 00 00 00 00 00 30 11 22 33 44 55 66 77 88 00 02 06 36 35"
         " 34 33 32 31 00 05 00 5E 00 00 11 22 33 44 55 66 77 88 09 46 13 49 4C 7F 11 D1 82 22 44"
         " 45 53 54 00 00 00 0A 00 02 00 01 00 0F 00 00 27 11 00 36 1B 00 07 00 00 00 00 00 00 00"
         " 00 00 00 00 00 00 00 00 00 00 00 00 03 00 00 00 00 FF FF 0E 00 FF FF 00 00 00 00 00 00"
         " 00 00 00 00 00 00 E8 03 00 00 01 00 01 00 00 00 03 00 00"},
        {"away-message answer",
         flap(kSnac, 0x3001,
              snac(4, 0x0B, 0, 0x31,
                   ch2AckBody(kCookie, 123456, 0xE8, 0x03, 0x0004, 0xFFFF, "Out for lunch"))),
         "2A 02 30 01 00 60 00 04 00 0B 00 00 00 00 00 31 11 22 33 44 55 66 77 88 00 02 06 31 32"
         " 33 34 35 36 00 03 1B 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03"
         " 00 00 00 00 FF FF 0E 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00 E8 03 04 00 00 00 0E"
         " 00 4F 75 74 20 66 6F 72 20 6C 75 6E 63 68 00"},
    };
}

// The SNAC body of a single frame given in hex; storage keeps the bytes alive.
Reader snacBody(const Bytes& frameBytes, SnacHeader& h, Bytes& storage) {
    FrameReader frames(0xFFFF);
    frames.append(frameBytes);
    Frame f;
    std::string error;
    // EXPECT is used because the ASSERT macros need a function returning void. A bad frame is
    // therefore reported, but the caller still gets a Reader.
    EXPECT_EQ(frames.next(f, error), FrameReader::GotFrame);
    // The frame is a local, so the Reader is built on the caller's copy. A second call with the
    // same storage overwrites the bytes under the first Reader, so finish with one before asking
    // for the next.
    storage = f.data;
    Reader r(storage);
    EXPECT_TRUE(parseSnac(r, h));
    return r;
}

} // namespace

TEST(WireVectors, EncodedPacketsMatchTheReference) {
    for (const EncodeCase& c : encodeCases()) {
        // Puts the case name into a failure message, since a hex mismatch alone does not tell
        // which packet it was.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hexDump(c.built), hexDump(hex(c.expected)));
    }
}

TEST(WireVectors, ChannelFourPayloadsOfAuthorizationMessages) {
    struct Case {
        const char* name;
        Bytes body;
        // The payload alone, without the TLV header: the sender's UIN in little-endian, type,
        // flags, a little-endian text length and the text. The request's 0x31 = 49 covers 48
        // characters with their FE separators plus the closing zero. The grant has no text but
        // still length 1, for that zero.
        const char* payload;
    } cases[] = {
        {"request",
         ch4MessageBody(
             kCookie, 654321, 123456, kMsgAuthReq,
             joinFields({"Nick", "First", "Last", "nick@example.org", "1", "Please add me"}), true,
             true),
         "40 E2 01 00 06 00 31 00 4E 69 63 6B FE 46 69 72 73 74 FE 4C 61 73 74 FE 6E 69 63 6B 40 65"
         " 78 61 6D 70 6C 65 2E 6F 72 67 FE 31 FE 50 6C 65 61 73 65 20 61 64 64 20 6D 65 00"},
        {"grant", ch4MessageBody(kCookie, 123456, 654321, kMsgAuthGrant, "", true, true),
         "F1 FB 09 00 08 00 01 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes payload = hex(c.payload);
        // Wrapping the payload in TLV 5 puts its type and length into the search as well: for the
        // nine-byte grant, 00 05 00 09. Finding this inside the body checks the payload without
        // fixing the cookie, the recipient or the TLVs behind it.
        Writer tlv5;
        tlv5.tlv(0x0005, payload);
        EXPECT_NE(c.body.find(tlv5.data()), Bytes::npos);
    }
}

TEST(WireVectors, PasswordTransforms) {
    // Each character is XORed with a fixed key byte, so the length stays the same. 'p' is 0x70,
    // and 0x70 XOR 0xF3 gives 0x83. The same key byte turns the 's' of "secret" into the 80 in the
    // legacy login packet.
    EXPECT_EQ(hexDump(roast("password")), hexDump(hex("83 47 F2 B7 4E E9 A9 F6")));
    // Key and password are the same in both calls, so just the last argument can account for the
    // two different digests. MD5::hex writes lower case, and these are plain string comparisons,
    // so the expected text must be lower case too.
    EXPECT_EQ(MD5::hex(md5Digest("3141592653", "password", false)),
              "9622ee629a7581516626405d0a23a58e");
    EXPECT_EQ(MD5::hex(md5Digest("3141592653", "password", true)),
              "3c6d359f22d234b6f94b3d256c34f1b1");
}

TEST(MD5Test, Rfc1321Vectors) {
    // The lengths matter as much as the text. 62 characters leave no room in a 64-byte block for
    // the eight-byte length, so the padding runs into a second block. 80 characters fill one block
    // before the padded one.
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MD5::hex(MD5::digest(c.input)), c.digest) << c.input;
    // Fed in pieces across block boundaries, the digest is the same.
    MD5 pieces;
    const std::string& text = cases[6].input;
    // Steps of 7 do not divide 64, so the piece starting at 63 covers bytes 63 to 69 and straddles
    // the block boundary. The last piece starts at 77, where substr cuts it down to the three
    // characters left.
    for (size_t i = 0; i < text.size(); i += 7)
        pieces.update(std::string_view(text).substr(i, 7));
    EXPECT_EQ(MD5::hex(pieces.finish()), cases[6].digest);
}

TEST(WireDecode, SignOnAnswers) {
    SnacHeader h;
    Bytes storage;
    // The 17/07 answer carries the login key as a 16-bit length, 0x000A, and ten characters. It is
    // the same key the digests above are computed from.
    Reader key = snacBody(hex("2A 02 00 01 00 16 00 17 00 07 00 00 00 00 00 01 00 0A 33 31 34 31 "
                              "35 39 32 36 35 33"),
                          h, storage);
    EXPECT_EQ(key.wstr(), "3141592653");

    struct Answer {
        const char* name;
        Bytes frame;
        bool success;
        // Compared for the failed answers alone. The successful rows carry REQUESTED just to fill
        // the field.
        DisconnectedEvent::Reason reason;
    } answers[] = {
        {"MD5 success",
         hex("2A 02 00 02 00 3A 00 17 00 03 00 00 00 00 00 02 00 01 00 06 31 32 33 34 35 36 00 05 "
             "00 0E 31 32 37 2E 30 2E 30 2E 31 3A 35 31 39 30 00 06 00 10 01 02 03 04 05 06 07 08 "
             "09 0A 0B 0C 0D 0E 0F 10"),
         true, DisconnectedEvent::REQUESTED},
        {"legacy success",
         hex("2A 04 00 02 00 30 00 01 00 06 31 32 33 34 35 36 00 05 00 0E 31 32 37 2E 30 2E 30 2E "
             "31 3A 35 31 39 30 00 06 00 10 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"),
         true, DisconnectedEvent::REQUESTED},
        {"MD5 bad password",
         hex("2A 02 00 02 00 1A 00 17 00 03 00 00 00 00 00 02 00 01 00 06 31 32 33 34 35 36 00 08 "
             "00 02 00 05"),
         false, DisconnectedEvent::FAILED_BADPASSWORD},
        {"legacy bad password",
         hex("2A 04 00 02 00 10 00 01 00 06 31 32 33 34 35 36 00 08 00 02 00 05"), false,
         DisconnectedEvent::FAILED_BADPASSWORD},
    };
    for (const Answer& c : answers) {
        SCOPED_TRACE(c.name);
        FrameReader frames(0xFFFF);
        frames.append(c.frame);
        Frame f;
        std::string error;
        ASSERT_EQ(frames.next(f, error), FrameReader::GotFrame);
        Reader r(f.data);
        // The MD5 answers come as a SNAC on channel 2, the legacy ones as bare TLVs on channel 4.
        // Once the SNAC header is taken off, both are the same TLV list and go through one parser.
        if (f.channel == kSnac) {
            ASSERT_TRUE(parseSnac(r, h));
        }
        AuthAnswer answer;
        ASSERT_TRUE(parseAuthAnswer(r, answer));
        EXPECT_EQ(answer.success, c.success);
        // On success TLV 5 is split at its colon into host and port, and TLV 6 is the cookie for
        // the next connection. On failure there is neither, just TLV 8 with an error code, here 5.
        if (c.success) {
            EXPECT_EQ(answer.bosHost, "127.0.0.1");
            EXPECT_EQ(answer.bosPort, 5190);
            EXPECT_EQ(answer.cookie, kBosCookie);
        } else {
            EXPECT_EQ(reasonForAuthError(answer.errorCode), c.reason);
        }
    }
}

TEST(WireDecode, AuthErrorCodesMapToReasons) {
    // Several codes share one reason: 3, 4 and 5 all mean a bad password to the caller. 0x0002 and
    // 0x0011 have no reason of their own and end as FAILED_UNKNOWN.
    struct Case {
        uint16_t code;
        DisconnectedEvent::Reason reason;
    } cases[] = {{0x0001, DisconnectedEvent::FAILED_BADUSERNAME},
                 {0x0008, DisconnectedEvent::FAILED_BADUSERNAME},
                 {0x0004, DisconnectedEvent::FAILED_BADPASSWORD},
                 {0x0005, DisconnectedEvent::FAILED_BADPASSWORD},
                 {0x0003, DisconnectedEvent::FAILED_BADPASSWORD},
                 {0x0018, DisconnectedEvent::FAILED_TURBOING},
                 {0x001D, DisconnectedEvent::FAILED_TURBOING},
                 {0x0011, DisconnectedEvent::FAILED_UNKNOWN},
                 {0x0002, DisconnectedEvent::FAILED_UNKNOWN}};
    for (const Case& c : cases)
        EXPECT_EQ(reasonForAuthError(c.code), c.reason) << c.code;
}

TEST(WireDecode, PresenceNotifications) {
    SnacHeader h;
    Bytes storage;
    // After the SNAC header come the UIN with its length byte, a 16-bit field, and a count of
    // three TLVs. TLV 6 is four bytes, 00 02 00 11: the upper half goes to statusFlags and the
    // lower half to statusWord.
    Reader online =
        snacBody(hex("2A 02 00 10 00 2B 00 03 00 0B 00 00 80 00 00 01 06 36 35 34 33 32 "
                     "31 00 00 00 03 00 01 00 02 00 50 00 06 00 04 00 02 00 11 00 03 00 "
                     "04 3B 9A CA 00"),
                 h, storage);
    UserInfo info;
    ASSERT_TRUE(parseUserInfo(online, info));
    EXPECT_EQ(info.uin, 654321u);
    EXPECT_TRUE(info.hasStatus);
    // 0x0011 also has the bit that alone means away, but occupied wins.
    EXPECT_EQ(decodeStatus(info.statusWord), STATUS_OCCUPIED);
    EXPECT_EQ(info.statusFlags, 0x0002);
    EXPECT_EQ(info.signonTime, 0x3B9ACA00u);
    // The three counted TLVs use up the body exactly, so the parser neither stops early nor reads
    // on.
    EXPECT_TRUE(online.atEnd());

    Reader offline = snacBody(hex("2A 02 00 11 00 1B 00 03 00 0C 00 00 80 00 00 02 06 36 35 34 33 "
                                  "32 31 00 00 00 01 00 01 00 02 00 50"),
                              h, storage);
    UserInfo gone;
    ASSERT_TRUE(parseUserInfo(offline, gone));
    EXPECT_EQ(gone.uin, 654321u);
    // This notice has a single TLV and no status among it. Code that uses statusWord has to look
    // at hasStatus first, because a missing status is not the same as online, which is 0x0000.
    EXPECT_FALSE(gone.hasStatus);
}

TEST(WireDecode, StatusWordsDecodeByPriority) {
    // The words are bit sets, and the strongest bit decides. 0x0005 holds 4 and 1 and reads as NA;
    // 0x0013 holds 0x10, 2 and 1 and reads as DND. Bit 0x0100 does not count, so 0x0101 is still
    // away and 0x0100 online.
    struct Case {
        uint16_t word;
        Status status;
    } cases[] = {{0x0000, STATUS_ONLINE},   {0x0001, STATUS_AWAY},  {0x0005, STATUS_NA},
                 {0x0011, STATUS_OCCUPIED}, {0x0013, STATUS_DND},   {0x0020, STATUS_FREEFORCHAT},
                 {0x0101, STATUS_AWAY},     {0x0100, STATUS_ONLINE}};
    for (const Case& c : cases)
        EXPECT_EQ(decodeStatus(c.word), c.status) << c.word;
    // Whatever statusWord adds when its second argument is true, decodeStatus has to ignore it and
    // give back the status that went in.
    for (Status s :
         {STATUS_ONLINE, STATUS_AWAY, STATUS_NA, STATUS_OCCUPIED, STATUS_DND, STATUS_FREEFORCHAT})
        EXPECT_EQ(decodeStatus(statusWord(s, true)), s);
}

TEST(WireDecode, IncomingChannelOneText) {
    // The frame length 0x43 = 67 in this text already counts the 22 bytes of TLV 2 that are
    // appended below. The header is a valid frame only together with a TLV of that size.
    const std::string header = "2A 02 00 12 00 43 00 04 00 07 00 00 80 00 00 03 11 22 33 44 55 66 "
                               "77 88 00 01 06 31 32 33 34 35 36 00 00 00 02 00 01 00 02 00 50 00 "
                               "06 00 04 00 02 00 00";
    SnacHeader h;
    Bytes storage;
    Reader r = snacBody(hex(header + " 00 02 00 12 05 01 00 01 01 01 01 00 09 00 00 00 00 48 65 6C "
                                     "6C 6F"),
                        h, storage);
    IncomingMessage m;
    ASSERT_TRUE(parseIncomingMessage(r, m));
    EXPECT_EQ(m.channel, 1);
    EXPECT_EQ(m.sender.uin, 123456u);
    // The text arrives as a list of parts, each with its own charset, so one message can mix
    // encodings.
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].charset, kAscii);
    EXPECT_EQ(m.parts[0].text, "Hello");
    EXPECT_EQ(m.cookie, kCookie);

    // The reference's TLV 2 holding the UCS-2BE text "Привет", in the same message.
    Bytes unicode =
        hex("05 01 00 01 01 01 01 00 10 00 02 00 00 04 1F 04 40 04 38 04 32 04 35 04 42");
    Writer w;
    // The first 16 bytes are dropped, six of frame header and ten of SNAC header. The frame length
    // would not fit the longer Unicode TLV, so the bare message body goes straight to the parser.
    w.bytes(hex(header).substr(16)).tlv(0x0002, unicode);
    Reader ur(w.data());
    IncomingMessage um;
    ASSERT_TRUE(parseIncomingMessage(ur, um));
    ASSERT_EQ(um.parts.size(), 1u);
    // The parser leaves the text as raw big-endian pairs and reports the charset. Converting is up
    // to the caller: 04 1F is U+041F, the first letter of the word.
    EXPECT_EQ(um.parts[0].charset, kUcs2);
    EXPECT_EQ(utf16beToUtf8(um.parts[0].text), "Привет");
}

TEST(WireDecode, AwayMessageAnswer) {
    SnacHeader h;
    Bytes storage;
    // These are the bytes expected of ch2AckBody in the away-message answer case, so building and
    // parsing are checked against the same frame. A change to the layout has to touch both.
    Reader r = snacBody(
        hex("2A 02 30 01 00 60 00 04 00 0B 00 00 00 00 00 31 11 22 33 44 55 66 77 88 00 02 06 31 32"
            " 33 34 35 36 00 03 1B 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "03"
            " 00 00 00 00 FF FF 0E 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00 E8 03 04 00 00 00 "
            "0E"
            " 00 4F 75 74 20 66 6F 72 20 6C 75 6E 63 68 00"),
        h, storage);
    ClientAck ack;
    ASSERT_TRUE(parseClientAck(r, ack));
    EXPECT_EQ(ack.uin, 123456u);
    EXPECT_EQ(ack.type, 0xE8);
    // Behind the type E8 and the flag byte 03 the status stands little-endian, as 04 00.
    EXPECT_EQ(ack.status, 0x0004);
    // The length on the wire is 0x0E = 14, one more than the text, because it counts the closing
    // zero. The parser has to take that zero off.
    EXPECT_EQ(ack.text, "Out for lunch");
}

TEST(WireDecode, OfflineMessageAndEnd) {
    SnacHeader h;
    Bytes storage;
    // Inside the meta reply the sender F1 FB 09 00 is 654321 in little-endian. D2 07 is the year
    // 2002, and 0C 0C 06 1D are month, day, hour and minute. The text length 0B 00 counts ten
    // letters and the closing zero.
    Reader r =
        snacBody(hex("2A 02 00 20 00 31 00 15 00 03 00 01 00 00 00 20 00 01 00 23 21 00 40 E2 "
                     "01 00 41 00 02 00 F1 FB 09 00 D2 07 0C 0C 06 1D 01 00 0B 00 68 69 20 6F "
                     "66 66 6C 69 6E 65 00"),
                 h, storage);
    MetaReply reply;
    ASSERT_TRUE(parseMetaReply(r, reply));
    EXPECT_EQ(reply.type, kOfflineMessage);
    EXPECT_EQ(reply.sequence, 2);
    OfflineMessage m;
    ASSERT_TRUE(parseOfflineMessage(reply.data, m));
    EXPECT_EQ(m.sender, 654321u);
    EXPECT_EQ(m.type, kMsgText);
    EXPECT_EQ(m.text, "hi offline");
    // The month on the wire counts from 1, and the time is taken as UTC. Converting it as local
    // time would make the result depend on the machine's time zone.
    EXPECT_EQ(offlineTimestamp(m), 1039674540); // 2002-12-12 06:29 UTC

    // The end marker comes under the same request id, 0x20, as the message before it. Just the
    // type, 0x42 in place of 0x41, tells that no more messages follow.
    Reader end =
        snacBody(hex("2A 02 00 21 00 19 00 15 00 03 00 00 00 00 00 20 00 01 00 0B 09 00 40 "
                     "E2 01 00 42 00 02 00 00"),
                 h, storage);
    MetaReply endReply;
    ASSERT_TRUE(parseMetaReply(end, endReply));
    EXPECT_EQ(endReply.type, kOfflineEnd);
}

TEST(WireDecode, BasicDetailsReply) {
    SnacHeader h;
    Bytes storage;
    // The reply data is a run of strings, each with a little-endian length that counts its closing
    // zero, so "Bob" is 04 00 42 6F 62 00 and an empty field is 01 00 00. The fields have no tags:
    // their order alone says which is which, and empty ones cannot be left out.
    Reader r =
        snacBody(hex("2A 02 00 22 00 6B 00 15 00 03 00 01 00 00 00 22 00 01 00 5D 5B 00 40 E2 "
                     "01 00 DA 07 04 00 C8 00 0A 04 00 42 6F 62 00 07 00 52 6F 62 65 72 74 00 "
                     "06 00 53 6D 69 74 68 00 10 00 62 6F 62 40 65 78 61 6D 70 6C 65 2E 6F 72 "
                     "67 00 07 00 42 65 72 6C 69 6E 00 01 00 00 01 00 00 01 00 00 01 00 00 01 "
                     "00 00 06 00 31 30 31 31 35 00 31 00 FE 01 00 00 00"),
                 h, storage);
    MetaReply reply;
    ASSERT_TRUE(parseMetaReply(r, reply));
    EXPECT_EQ(reply.type, kMetaReply);
    EXPECT_EQ(reply.sequence, 4);
    EXPECT_EQ(reply.subtype, kReplyBasic);
    EXPECT_EQ(reply.result, kResultOk);
    Contact c(654321);
    // Set to true beforehand, so that the false at the end proves the reply was read into it and
    // is not just a default.
    c.setAuthReq(true);
    parseBasicInfo(reply.data, c);
    EXPECT_EQ(c.getAlias(), "Bob");
    EXPECT_EQ(c.getFirstName(), "Robert");
    EXPECT_EQ(c.getLastName(), "Smith");
    EXPECT_EQ(c.getEmail(), "bob@example.org");
    EXPECT_EQ(c.getMainHomeInfo().city, "Berlin");
    EXPECT_EQ(c.getMainHomeInfo().state, "");
    EXPECT_EQ(c.getMainHomeInfo().zip, "10115");
    // 31 00 is 49 in little-endian, which the country table turns into a name.
    EXPECT_EQ(c.getMainHomeInfo().country, 49);
    EXPECT_EQ(c.getMainHomeInfo().getCountry(), "Germany");
    // The byte is FE and has to be read as signed; unsigned it would be 254.
    EXPECT_EQ(c.getMainHomeInfo().timezone, -2);
    EXPECT_FALSE(c.getAuthReq());
}

TEST(WireDecode, SearchReplies) {
    SnacHeader h;
    Bytes storage;
    Reader r =
        snacBody(hex("2A 02 00 23 00 54 00 15 00 03 00 00 00 00 00 23 00 01 00 46 44 00 40 E2 "
                     "01 00 DA 07 05 00 AE 01 0A 33 00 F1 FB 09 00 04 00 42 6F 62 00 07 00 52 "
                     "6F 62 65 72 74 00 06 00 53 6D 69 74 68 00 10 00 62 6F 62 40 65 78 61 6D "
                     "70 6C 65 2E 6F 72 67 00 01 01 00 02 1E 00 00 00 00 00"),
                 h, storage);
    MetaReply reply;
    ASSERT_TRUE(parseMetaReply(r, reply));
    EXPECT_EQ(reply.subtype, kLastFound);
    EXPECT_EQ(reply.result, kResultOk);
    SearchHit hit;
    // Starts at a value the reply does not contain, so the zero checked below must come from the
    // parser.
    uint32_t left = 99;
    // The record's own length is 0x33 = 51 bytes, from the UIN up to and including the byte after
    // the age. The four bytes of the remaining count stand behind it, in this reply of subtype
    // kLastFound.
    ASSERT_TRUE(parseSearchHit(reply.data, true, hit, left));
    EXPECT_EQ(hit.uin, 654321u);
    EXPECT_EQ(hit.nick, "Bob");
    EXPECT_EQ(hit.first, "Robert");
    EXPECT_EQ(hit.last, "Smith");
    EXPECT_EQ(hit.email, "bob@example.org");
    // The byte on the wire is 01 and means that no authorization is needed, the reverse of the
    // field's name.
    EXPECT_FALSE(hit.authRequired);
    EXPECT_EQ(hit.online, 1);
    EXPECT_EQ(hit.sex, 2);
    EXPECT_EQ(hit.age, 30);
    EXPECT_EQ(left, 0u);

    // A search without a match has the same subtype as the last hit and differs in the result
    // byte, 0x32 in place of kResultOk. No record follows, so check the result before calling
    // parseSearchHit.
    Reader none =
        snacBody(hex("2A 02 00 23 00 1B 00 15 00 03 00 00 00 00 00 23 00 01 00 0D 0B 00 40 "
                     "E2 01 00 DA 07 05 00 AE 01 32"),
                 h, storage);
    MetaReply noMatch;
    ASSERT_TRUE(parseMetaReply(none, noMatch));
    EXPECT_EQ(noMatch.subtype, kLastFound);
    EXPECT_EQ(noMatch.result, 0x32);
}

TEST(CountryTable, HoldsIcqCodes) {
    // The exact size, together with the first and last rows, catches a row lost or added when the
    // table is edited.
    EXPECT_EQ(Country_table_size, 243u);
    EXPECT_STREQ(Country_table[0].name, "Unspecified");
    EXPECT_EQ(Country_table[0].code, 0);
    EXPECT_STREQ(Country_table[Country_table_size - 1].name, "Zimbabwe");
    EXPECT_EQ(getCountryName(49), "Germany");
    EXPECT_EQ(getCountryName(107), "Canada");
    EXPECT_EQ(getCountryName(4201), "Slovakia");
    // A code that is not in the table comes back as its decimal number, so there is text to show
    // for it too.
    EXPECT_EQ(getCountryName(9999), "9999");
}
