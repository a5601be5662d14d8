// Framing, bounds checks and text conversion of the protocol library.
#include "icq2000/Buffer.h"
#include "icq2000/TextCodec.h"
#include "icq2000/Wire.h"

#include <gtest/gtest.h>

using namespace ICQ2000;
using namespace ICQ2000::wire;

// The stream is 26 bytes, as each frame adds a six-byte header: frames end at offsets 9, 15 and
// 26. A chunk of 7 therefore splits the first payload and the second header, while 100 delivers
// everything in one append.
TEST(FrameReaderTest, CutsFramesOutOfAnyChunking) {
    Bytes stream = flap(kSnac, 1, "abc") + flap(kKeepAlive, 2, "") + flap(kClose, 3, "xyz12");
    for (size_t chunk : {1u, 2u, 5u, 7u, 100u}) {
        SCOPED_TRACE(chunk);
        FrameReader reader(1024);
        std::vector<Frame> frames;
        std::string error;
        for (size_t i = 0; i < stream.size(); i += chunk) {
            reader.append(std::string_view(stream).substr(i, chunk));
            Frame f;
            // One append can complete several frames, so the reader is drained before more bytes
            // go in. With a chunk of 100 all three frames come out of this loop in its first
            // round.
            while (reader.next(f, error) == FrameReader::GotFrame)
                frames.push_back(f);
        }
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0].data, "abc");
        EXPECT_EQ(frames[1].channel, kKeepAlive);
        EXPECT_EQ(frames[2].seq, 3);
        EXPECT_EQ(frames[2].data, "xyz12");
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

// The limit given to the reader is 1024, and the length bytes 04 01 announce 1025, one too many,
// so the header alone is enough to refuse the frame. The single zero byte shows that a wrong
// marker is reported at once, without waiting for a whole header.
TEST(FrameReaderTest, BrokenStreams) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"bad marker", Bytes("\x2B\x02\x00\x01\x00\x00", 6)},
        {"bad marker in a short read", Bytes("\x00", 1)},
        {"frame over the limit", Bytes("\x2A\x02\x00\x01\x04\x01", 6)},
        {"garbage after a frame", flap(kSnac, 1, "ok") + "garbage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReader reader(1024);
        reader.append(c.bytes);
        Frame f;
        std::string error;
        FrameReader::Result res;
        // Good frames are taken first, so in the last case "ok" is returned and the reader then
        // meets the "g" where a marker belongs. NeedMore would also end this loop, and the check
        // below would catch it.
        while ((res = reader.next(f, error)) == FrameReader::GotFrame) {
        }
        EXPECT_EQ(res, FrameReader::Broken);
        EXPECT_FALSE(error.empty());
    }
}

TEST(FrameReaderTest, BareCloseHeaderIsRecognised) {
    FrameReader reader(1024);
    // Four bytes give marker, channel 4 and sequence number 7, but no length field. The reader
    // still asks for more, and holdsBareClose() is the separate way to learn that what it holds is
    // a close.
    reader.append(Bytes("\x2A\x04\x00\x07", 4));
    Frame f;
    std::string error;
    EXPECT_EQ(reader.next(f, error), FrameReader::NeedMore);
    EXPECT_TRUE(reader.holdsBareClose());
}

TEST(ReaderTest, ReadsPastTheEndFailWithoutOverrun) {
    const Bytes rBytes("\x01\x02\x03", 3);
    Reader r(rBytes);
    EXPECT_EQ(r.be16(), 0x0102);
    // One byte is left after be16() and four are wanted, so the read gives 0 and marks the reader
    // as failed. Byte 03 is still unread, yet the later u8() returns 0 as well.
    EXPECT_EQ(r.be32(), 0u);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0); // stays failed
    // The literal is split because a hex escape takes every hex digit after it: "\x00ab" would be
    // one escape. The little-endian length says 5, but only two bytes follow.
    const Bytes sBytes("\x05\x00"
                       "ab",
                       4);
    Reader s(sBytes);
    EXPECT_EQ(s.lnts(), "");
    EXPECT_FALSE(s.ok());
    const Bytes bBytes("\x09xy", 3);
    Reader b(bBytes);
    EXPECT_TRUE(b.bstr().empty());
    EXPECT_FALSE(b.ok());
}

// The length is little-endian and counts the closing NUL when there is one: 4 for "abc" with it, 3
// without. Both forms must give the same text and use up all the input, so that a field after it
// would start at the right place.
TEST(ReaderTest, LntsForms) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* text;
    } cases[] = {
        {"empty with NUL", Bytes("\x01\x00\x00", 3), ""},
        {"empty without NUL", Bytes("\x00\x00", 2), ""},
        {"text with NUL",
         Bytes("\x04\x00"
               "abc\x00",
               6),
         "abc"},
        {"text without NUL",
         Bytes("\x03\x00"
               "abc",
               5),
         "abc"},
    };
    for (const Case& c : cases) {
        Reader r(c.bytes);
        EXPECT_EQ(r.lnts(), c.text) << c.name;
        EXPECT_TRUE(r.ok() && r.atEnd()) << c.name;
    }
}

TEST(TlvTest, OverrunningTlvIsMalformed) {
    // Type 1 claims five bytes and only three follow.
    const Bytes rBytes("\x00\x01\x00\x05"
                       "abc",
                       7);
    Reader r(rBytes);
    TlvList tlvs;
    EXPECT_FALSE(tlvs.parse(r));
    // A user-info block whose TLV count is larger than the data holds.
    const Bytes uiBytes("\x06"
                        "654321"
                        "\x00\x00\x00\x05\x00\x01\x00\x02\x00\x50",
                        17);
    Reader ui(uiBytes);
    UserInfo info;
    // The count says five TLVs, but the data ends after one, type 1 with the value 0x0050. Running
    // out of input before the count is met has to fail the whole block.
    EXPECT_FALSE(parseUserInfo(ui, info));
}

TEST(TlvTest, FirstOfDuplicatesAndShortValues) {
    Writer w;
    // Type 0x0009 appears twice with different values and widths. The lookup has to give 1 from
    // the first entry, not 2 from the second, and number() has to accept a value of a single byte.
    w.tlv(0x0009, std::string_view("\x01", 1)).tlv(0x0009, std::string_view("\x00\x02", 2));
    Reader r(w.data());
    TlvList tlvs;
    ASSERT_TRUE(tlvs.parse(r));
    EXPECT_EQ(tlvs.number(0x0009), 1u); // one-byte disconnect reason
}

TEST(SnacTest, SkipsTheExtraDataPrefix) {
    // Flag 0x8000 announces extra data before the body: a two-byte length, here 6, and then that
    // many bytes. parseSnac() must step over all eight, leaving the reader at "body".
    Bytes data = snac(0x13, 0x19, 0x8000, 7, Bytes("\x00\x06\x00\x01\x00\x02\x00\x01", 8) + "body");
    Reader r(data);
    SnacHeader h;
    ASSERT_TRUE(parseSnac(r, h));
    EXPECT_EQ(h.family, 0x13);
    EXPECT_EQ(r.rest(), "body");
}

TEST(AddressTest, HostAndPort) {
    struct Case {
        const char* address;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {{"127.0.0.1:5190", true, "127.0.0.1", 5190},
                 {"bos.example.org", true, "bos.example.org", 0},
                 {"host:0", false, "", 0},
                 {"host:99999", false, "", 0},
                 {"host:12ab", false, "", 0},
                 {"", false, "", 0},
                 {":5190", false, "", 0}};
    for (const Case& c : cases) {
        std::string host;
        // Starting from 1 shows that an address without a port really sets the port to 0. A
        // written port must lie between 1 and 65535, so "host:0" and "host:99999" are refused.
        uint16_t port = 1;
        EXPECT_EQ(splitHostPort(c.address, host, port), c.ok) << c.address;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST(SearchHitTest, RecordWithoutLengthAndBareEnd) {
    // One revival server leaves out the record length.
    Writer w;
    w.le32(111111).lnts("Nick").lnts("").lnts("").lnts("n@x.org").u8(0).le16(1).u8(1).le16(20);
    // This last number comes back through the "left" argument.
    w.le32(3);
    SearchHit hit;
    uint32_t left = 0;
    ASSERT_TRUE(parseSearchHit(Reader(w.data()), true, hit, left));
    EXPECT_EQ(hit.uin, 111111u);
    EXPECT_EQ(hit.nick, "Nick");
    EXPECT_TRUE(hit.authRequired);
    EXPECT_EQ(left, 3u);
    Writer bare;
    bare.le32(0).le32(0);
    EXPECT_FALSE(parseSearchHit(Reader(bare.data()), true, hit, left));
}

TEST(TextCodecTest, Utf16ToUtf8) {
    // D83D DE00 combines to 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A low surrogate on its own
    // becomes U+FFFD, and decoding goes on with the next unit, so the "B" survives.
    struct Case {
        const char* name;
        Bytes in;
        const char* out;
    } cases[] = {
        {"cyrillic", Bytes("\x04\x1F\x04\x40\x04\x38", 6), "При"},
        {"surrogate pair", Bytes("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},
        {"odd byte dropped", Bytes("\x00\x41\x00", 3), "A"},
        {"lone surrogate", Bytes("\xDC\x00\x00\x42", 4),
         "\xEF\xBF\xBD"
         "B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf16beToUtf8(c.in), c.out) << c.name;
}

TEST(TextCodecTest, Utf8ToUtf16) {
    // Malformed input gives one U+FFFD for each rejected byte: two for the cut sequence E2 82, two
    // for the overlong C0 AF and three for the encoded surrogate ED A0 80.
    struct Case {
        const char* name;
        const char* in;
        Bytes out;
    } cases[] = {
        {"ascii", "Hi", Bytes("\x00H\x00i", 4)},
        {"cyrillic", "При", Bytes("\x04\x1F\x04\x40\x04\x38", 6)},
        {"outside the BMP", "\xF0\x9F\x98\x80", Bytes("\xD8\x3D\xDE\x00", 4)},
        {"cut sequence", "a\xE2\x82",
         Bytes("\x00"
               "a\xFF\xFD\xFF\xFD",
               6)},
        {"overlong slash", "\xC0\xAF", Bytes("\xFF\xFD\xFF\xFD", 4)},
        {"encoded surrogate", "\xED\xA0\x80", Bytes("\xFF\xFD\xFF\xFD\xFF\xFD", 6)},
    };
    for (const Case& c : cases) {
        // The expected bytes contain NULs, so hex dumps are compared to keep a mismatch readable.
        EXPECT_EQ(hexDump(utf8ToUtf16be(c.in)), hexDump(c.out)) << c.name;
    }
    EXPECT_EQ(utf16beToUtf8(utf8ToUtf16be("日本語 😀 Ёж")), "日本語 😀 Ёж");
    // A leading byte order mark is removed and does not show up in the text.
    EXPECT_EQ(utf16beToUtf8(Bytes("\xFE\xFF\x00"
                                  "A",
                                  4)),
              "A");
}

TEST(TextCodecTest, CodePagesToUtf8) {
    // An unknown code page name still gives text: 0x80 comes out as the euro sign, which is what
    // Windows-1252 has at that position. Bytes that are undefined or malformed in a known code
    // page become U+FFFD.
    struct Case {
        Bytes text;
        const char* codePage;
        const char* out;
    } cases[] = {
        {"caf\xE9", "WINDOWS-1252", "café"},
        {"\xCF\xF0\xE8", "WINDOWS-1251", "При"},
        {"\xF0\xD2\xC9", "KOI8-R", "При"},
        {"a\x98", "WINDOWS-1251", "a\xEF\xBF\xBD"}, // 0x98 is not defined there
        {"\x93\xfa\x96\x7b", "SHIFT_JIS", "日本"},
        {"ok \xD0\x96 \xFF", "UTF-8", "ok Ж \xEF\xBF\xBD"},
        {"\x80", "no-such-code-page", "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codePageToUtf8(c.text, c.codePage), c.out) << c.codePage;
    }
}

TEST(TextCodecTest, Utf8ToCodePagesExactlyOrNotAtAll) {
    // One character without a place in the target, or one malformed input byte, makes the whole
    // conversion fail, even when the target is UTF-8 itself. ISO-2022-JP is stateful: its result
    // must end with ESC ( B, which switches back to ASCII.
    struct Case {
        const char* text;
        const char* codePage;
        bool fits;
        Bytes out;
    } cases[] = {
        {"caf\xC3\xA9", "WINDOWS-1252", true, Bytes("caf\xE9")},
        {"При", "WINDOWS-1251", true, Bytes("\xCF\xF0\xE8")},
        {"При", "KOI8-R", true, Bytes("\xF0\xD2\xC9")},
        {"При", "WINDOWS-1252", false, Bytes()},
        {"a\xCE\xB1", "WINDOWS-1251", false, Bytes()}, // Greek alpha
        {"\xF0\x9F\x98\x80", "WINDOWS-1252", false, Bytes()},
        {"日本", "SHIFT_JIS", true, Bytes("\x93\xfa\x96\x7b")},
        {"日本", "ISO-2022-JP", true, Bytes("\x1B$BF|K\\\x1B(B")},
        {"a\xFF", "WINDOWS-1252", false, Bytes()},
        {"😀 Ж", "UTF-8", true, Bytes("😀 Ж")},
        {"a\xFF", "UTF-8", false, Bytes()},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(utf8ToCodePageExact(c.text, c.codePage, out), c.fits)
            << c.text << " " << c.codePage;
        // The output is compared only on success; nothing is required of it after a refusal.
        if (c.fits) {
            EXPECT_EQ(hexDump(out), hexDump(c.out)) << c.codePage;
        }
    }
}

TEST(TextCodecTest, RawUtf16InAnEightBitField) {
    // Zero high bytes give away Latin text, and a byte order mark is enough for other scripts.
    // Ordinary ASCII and three bytes of Windows-1251 must not be taken for UTF-16.
    EXPECT_TRUE(looksLikeUtf16be(Bytes("\x00H\x00i", 4)));
    EXPECT_TRUE(looksLikeUtf16be(Bytes("\xFE\xFF\x04\x1F", 4)));
    EXPECT_FALSE(looksLikeUtf16be("plain"));
    EXPECT_FALSE(looksLikeUtf16be("\xCF\xF0\xE8"));
}
