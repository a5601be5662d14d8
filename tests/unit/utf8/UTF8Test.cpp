/*
 * Checks convert_to_utf8 and convert_from_utf8 against nineteen legacy encodings. Both calls take
 * the lengths by pointer: the source length goes in as the bytes offered and comes back as the
 * bytes used, and the destination length goes in as the room and comes back as the bytes written.
 * A state value carries the shift mode from one call to the next and starts at 0 for a new text.
 * The tests use this contract for whole texts, for input cut inside a character, for tiny buffers,
 * for bad arguments and from several threads at once.
 */
#include <UTF8.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// The ASCII control character SUB. No sample text contains it, so each one found in a result
// stands for a character that could not be converted.
constexpr char kSub = 0x1a;

// Converts the whole text in one call with ample room.
std::string FromUtf8(uint32 encoding, const std::string& text, char substitute = kSub) {
    // Four bytes for each input byte plus 16 leave room for growth and for the escape sequences of
    // ISO-2022-JP, so the call can end for lack of input but not for lack of room.
    std::string out(text.size() * 4 + 16, '\0');
    int32 srcLen = static_cast<int32>(text.size());
    int32 dstLen = static_cast<int32>(out.size());
    int32 state = 0;
    EXPECT_EQ(
        convert_from_utf8(encoding, text.data(), &srcLen, out.data(), &dstLen, &state, substitute),
        B_OK);
    // Everything must be used up. A text that ends inside a character would fail here, because the
    // converter leaves such a tail unread.
    EXPECT_EQ(srcLen, static_cast<int32>(text.size()));
    out.resize(static_cast<size_t>(dstLen));
    return out;
}

// The same in the other direction. Growth matters here: the single byte 0x80 of Windows-1252
// becomes the three bytes of the euro sign.
std::string ToUtf8(uint32 encoding, const std::string& bytes, char substitute = kSub) {
    std::string out(bytes.size() * 4 + 16, '\0');
    int32 srcLen = static_cast<int32>(bytes.size());
    int32 dstLen = static_cast<int32>(out.size());
    int32 state = 0;
    EXPECT_EQ(
        convert_to_utf8(encoding, bytes.data(), &srcLen, out.data(), &dstLen, &state, substitute),
        B_OK);
    EXPECT_EQ(srcLen, static_cast<int32>(bytes.size()));
    out.resize(static_cast<size_t>(dstLen));
    return out;
}

// Each text needs at least one character outside ASCII, as the round-trip test expects the encoded
// bytes to differ from the UTF-8. The foreign string must be a single character, since exactly one
// substitute is expected for it.
struct EncodingSample {
    uint32 encoding;
    const char* text;    // characters the encoding holds
    const char* foreign; // one character it cannot hold
};

// The thread test picks entries with % 19, so that number has to follow the size of this table.
const EncodingSample kSamples[] = {
    {B_ISO1_CONVERSION, "Grüße aus Köln, café", "Ω"},
    {B_ISO2_CONVERSION, "Żółć, čeština, Łódź", "€"},
    {B_ISO3_CONVERSION, "Ĝis revido, ĉu ŝi?", "€"},
    {B_ISO4_CONVERSION, "Ģimene, ŖĒĶ, ū", "€"},
    {B_ISO5_CONVERSION, "Привет, мир", "€"},
    {B_ISO6_CONVERSION, "مرحبا", "€"},
    {B_ISO7_CONVERSION, "Καλημέρα κόσμε", "Ж"},
    {B_ISO8_CONVERSION, "שלום עולם", "Ж"},
    {B_ISO9_CONVERSION, "Türkçe ğüşıöç", "€"},
    {B_ISO10_CONVERSION, "Ŋ ŧ ĸ Ą", "€"},
    {B_MAC_ROMAN_CONVERSION, "café ƒ ™ ∞", "Ж"},
    {B_SJIS_CONVERSION, "日本語のテキスト ｶﾀｶﾅ", "é"},
    {B_EUC_CONVERSION, "日本語のテキスト", "😀"},
    {B_JIS_CONVERSION, "abc 日本語 def", "é"},
    {B_MS_WINDOWS_CONVERSION, "café € „quoted“ …", "Ж"},
    {B_UNICODE_CONVERSION, "Ж 日本 € é", "😀"},
    {B_KOI8R_CONVERSION, "Привет, мир", "é"},
    {B_MS_WINDOWS_1251_CONVERSION, "Привет, мир €", "é"},
    {B_MS_DOS_866_CONVERSION, "Привет, мир", "é"},
};

TEST(Utf8ConversionTest, EveryEncodingRoundTripsAndSubstitutes) {
    for (const EncodingSample& sample : kSamples) {
        SCOPED_TRACE(zplatform::EncodingCharset(sample.encoding));
        std::string text = sample.text;
        std::string encoded = FromUtf8(sample.encoding, text);
        EXPECT_NE(encoded, text); // really converted, not copied
        EXPECT_EQ(ToUtf8(sample.encoding, encoded), text);

        // The trailing x shows that the conversion goes on after the substitute instead of
        // stopping there.
        std::string mixed = text + sample.foreign + "x";
        EXPECT_EQ(ToUtf8(sample.encoding, FromUtf8(sample.encoding, mixed)), text + kSub + "x");
        EXPECT_EQ(ToUtf8(sample.encoding, FromUtf8(sample.encoding, mixed, '?')), text + "?x");
    }
}

// Fixed bytes catch what a round trip cannot: two tables that are wrong in the same way would
// cancel each other out.
TEST(Utf8ConversionTest, KnownBytes) {
    struct Case {
        uint32 encoding;
        std::string utf8;
        std::string bytes;
    };
    // Strings with zero bytes are given a length, or they would end at the first zero. The emoji
    // does not fit a single 16-bit unit and becomes one substitute, 00 1A. In the last case the
    // text returns to ASCII with ESC ( B before the substitute is written.
    const Case cases[] = {
        {B_MS_WINDOWS_CONVERSION, "€é", "\x80\xe9"},
        {B_ISO1_CONVERSION, "é", "\xe9"},
        {B_UNICODE_CONVERSION, "AЖ", std::string("\x00\x41\x04\x16", 4)},
        {B_UNICODE_CONVERSION, "😀", std::string("\x00\x1a", 2)},
        {B_KOI8R_CONVERSION, "П", "\xf0"},
        {B_MS_WINDOWS_1251_CONVERSION, "П", "\xcf"},
        {B_MS_DOS_866_CONVERSION, "П", "\x8f"},
        {B_MAC_ROMAN_CONVERSION, "é", "\x8e"},
        {B_SJIS_CONVERSION, "日", "\x93\xfa"},
        {B_EUC_CONVERSION, "日", "\xc6\xfc"},
        {B_JIS_CONVERSION, "a日", "a\x1b$BF|\x1b(B"},
        {B_JIS_CONVERSION, "日é", "\x1b$BF|\x1b(B\x1a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(zplatform::EncodingCharset(c.encoding));
        EXPECT_EQ(FromUtf8(c.encoding, c.utf8), c.bytes);
    }
}

TEST(Utf8ConversionTest, InvalidInputBecomesTheSubstitute) {
    struct Case {
        uint32 encoding;
        std::string bytes;
        std::string expected;
    };
    // One bad unit costs one substitute and the character after it survives. In EUC the byte A1
    // opens a pair that b cannot complete, so A1 is replaced and b is kept. The literals are split
    // because b would otherwise be read as a hex digit of the escape.
    const Case cases[] = {
        {B_MS_WINDOWS_CONVERSION, "a\x81z", "a\x1az"}, // unassigned in 1252
        {B_ISO3_CONVERSION, "a\xa5z", "a\x1az"},       // unassigned in 8859-3
        {B_ISO8_CONVERSION, "\xe9\xbf", "י\x1a"},
        {B_UNICODE_CONVERSION, std::string("\xd8\x00\x00\x41", 4),
         "\x1a"
         "A"}, // lone surrogate
        {B_SJIS_CONVERSION,
         "a\xff"
         "b",
         "a\x1a"
         "b"},
        {B_EUC_CONVERSION,
         "a\xa1"
         "b",
         "a\x1a"
         "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(zplatform::EncodingCharset(c.encoding));
        EXPECT_EQ(ToUtf8(c.encoding, c.bytes), c.expected);
    }
    // Broken UTF-8 going out: each bad byte is one substitute.
    EXPECT_EQ(FromUtf8(B_ISO1_CONVERSION, "a\xff\xc3(b"), "a\x1a\x1a(b");
    // These three bytes would spell U+D800, which UTF-8 does not allow. Each of them is replaced
    // by itself, which gives three substitutes and not one.
    EXPECT_EQ(FromUtf8(B_ISO1_CONVERSION, "\xed\xa0\x80"), "\x1a\x1a\x1a"); // surrogate
}

TEST(Utf8ConversionTest, CutSequencesAreLeftForTheNextCall) {
    struct Case {
        bool toUtf8;
        uint32 encoding;
        std::string input;
        int32 consumed;
    };
    // The number is how much of the input may be used. An unfinished escape such as ESC $ stays
    // unread, so 1 for the a before it. In the last case the complete escape counts 3 and the F
    // stays, being the first half of a pair.
    const Case cases[] = {
        {false, B_ISO1_CONVERSION, "ab\xc3", 2},       // é cut after its first byte
        {false, B_UNICODE_CONVERSION, "a\xe6\x97", 1}, // 日 cut
        {true, B_UNICODE_CONVERSION, std::string("\x00\x41\x04", 3), 2},
        {true, B_SJIS_CONVERSION, "a\x93", 1},
        {true, B_EUC_CONVERSION, "a\xc6", 1},
        {true, B_JIS_CONVERSION, "a\x1b$", 1},
        {true, B_JIS_CONVERSION, "\x1b$BF", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        char out[32];
        int32 srcLen = static_cast<int32>(c.input.size());
        int32 dstLen = sizeof out;
        int32 state = 0;
        // The two functions have the same signature, so one pointer serves both directions.
        auto convert = c.toUtf8 ? convert_to_utf8 : convert_from_utf8;
        EXPECT_EQ(convert(c.encoding, c.input.data(), &srcLen, out, &dstLen, &state, kSub), B_OK);
        EXPECT_EQ(srcLen, c.consumed);
    }
}

// Converts `input` in pieces of at most `chunk` bytes into a destination of
// `room` bytes, checking that nothing is written past it.
std::string ConvertInPieces(bool toUtf8, uint32 encoding, const std::string& input, size_t chunk,
                            size_t room) {
    auto convert = toUtf8 ? convert_to_utf8 : convert_from_utf8;
    std::string result;
    // Kept across the calls: in ISO-2022-JP a piece may begin in the middle of a kanji run whose
    // escape was read in an earlier piece.
    int32 state = 0;
    size_t offset = 0;
    int stalls = 0;
    while (offset < input.size() && stalls < 3) {
        // Eight guard bytes behind the room; any that no longer hold # after the call were
        // overwritten.
        std::vector<char> out(room + 8, '#');
        int32 srcLen = static_cast<int32>(std::min(chunk, input.size() - offset));
        int32 dstLen = static_cast<int32>(room);
        EXPECT_EQ(
            convert(encoding, input.data() + offset, &srcLen, out.data(), &dstLen, &state, kSub),
            B_OK);
        EXPECT_LE(dstLen, static_cast<int32>(room));
        EXPECT_EQ(std::string(out.begin() + static_cast<long>(room), out.end()),
                  std::string(8, '#'));
        result.append(out.data(), static_cast<size_t>(dstLen));
        offset += static_cast<size_t>(srcLen);
        // A piece that ends inside a character takes nothing until it grows.
        stalls = srcLen == 0 ? stalls + 1 : 0;
        if (srcLen == 0 && chunk < input.size()) {
            // The larger piece stays for the rest of the text. With a chunk of 1 a three-byte
            // character takes nothing at 1 and 2 and goes through at 3, after two stalls. The
            // sample texts have no longer characters, so the limit of three is enough.
            chunk += 1;
        }
    }
    EXPECT_EQ(offset, input.size());
    return result;
}

TEST(Utf8ConversionTest, SmallBuffersAreNeverOverrunAndLoopsGetEverything) {
    for (const EncodingSample& sample : kSamples) {
        SCOPED_TRACE(zplatform::EncodingCharset(sample.encoding));
        std::string text;
        for (int i = 0; i < 6; ++i) {
            text += sample.text;
            text += "\n";
        }
        std::string encoded = FromUtf8(sample.encoding, text);
        // 8 is the smallest usable room: one kanji in ISO-2022-JP takes an escape of 3 bytes, 2
        // bytes for itself and 3 bytes for the way back.
        for (size_t room : {8u, 9u, 13u}) {
            SCOPED_TRACE(room);
            for (size_t chunk : {1u, 3u, 64u}) {
                SCOPED_TRACE(chunk);
                std::string back = ConvertInPieces(true, sample.encoding, encoded, chunk, room);
                EXPECT_EQ(back, text);
                std::string out = ConvertInPieces(false, sample.encoding, text, chunk, room);
                // The pieces are decoded again rather than compared with encoded, because
                // ISO-2022-JP returns to ASCII at the end of each piece and so holds more escapes
                // than a conversion in one call.
                EXPECT_EQ(ToUtf8(sample.encoding, out), text);
            }
        }
    }
}

TEST(Utf8ConversionTest, NoRoomForACharacterConvertsNothing) {
    char out[12];
    std::fill(out, out + sizeof out, '#');
    int32 srcLen = 3;
    // The kanji needs three bytes in UTF-8 and there are two. That is no error: the call returns
    // B_OK, reports zero for both lengths and leaves the buffer alone. A caller has to notice the
    // lack of progress by itself.
    int32 dstLen = 2;
    int32 state = 0;
    EXPECT_EQ(convert_to_utf8(B_SJIS_CONVERSION,
                              "\x93\xfa"
                              "a",
                              &srcLen, out, &dstLen, &state),
              B_OK);
    EXPECT_EQ(srcLen, 0);
    EXPECT_EQ(dstLen, 0);
    EXPECT_EQ(std::string(out, 2), "##");

    // ISO-2022-JP output always ends back in ASCII, so a kanji needs room for
    // its escape, its two bytes and the escape back.
    srcLen = 3;
    // One byte less than the 8 that are needed. Both lengths are set anew because the call before
    // wrote zero into them.
    dstLen = 7;
    EXPECT_EQ(convert_from_utf8(B_JIS_CONVERSION, "日", &srcLen, out, &dstLen, &state), B_OK);
    EXPECT_EQ(srcLen, 0);
    EXPECT_EQ(dstLen, 0);
    EXPECT_EQ(std::string(out + 7, 5), "#####");
}

TEST(Utf8ConversionTest, BadArgumentsAreRefused) {
    char out[8];
    int32 srcLen = 1;
    int32 dstLen = sizeof out;
    int32 state = 0;
    // An encoding number that is not known gives B_ERROR, while null pointers and negative lengths
    // give B_BAD_VALUE.
    EXPECT_EQ(convert_to_utf8(19, "a", &srcLen, out, &dstLen, &state), B_ERROR);
    EXPECT_EQ(convert_from_utf8(42, "a", &srcLen, out, &dstLen, &state), B_ERROR);
    EXPECT_EQ(convert_to_utf8(B_ISO1_CONVERSION, "a", nullptr, out, &dstLen, &state), B_BAD_VALUE);
    EXPECT_EQ(convert_to_utf8(B_ISO1_CONVERSION, nullptr, &srcLen, out, &dstLen, &state),
              B_BAD_VALUE);
    srcLen = -1;
    EXPECT_EQ(convert_to_utf8(B_ISO1_CONVERSION, "a", &srcLen, out, &dstLen, &state), B_BAD_VALUE);
    srcLen = 0;
    // A null state is accepted in this call with an empty source, and the written length is set to
    // 0.
    EXPECT_EQ(convert_to_utf8(B_ISO1_CONVERSION, "", &srcLen, out, &dstLen, nullptr), B_OK);
    EXPECT_EQ(dstLen, 0);
}

TEST(Utf8ConversionTest, ThreadsConvertSideBySide) {
    std::vector<std::thread> threads;
    // One counter for each thread, so no lock is needed as long as the vector keeps its size. The
    // results are compared after the threads have ended.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 200; ++round) {
                // The threads start at entries 0, 5, 10 and 15 and step through the whole table
                // more than ten times, so different encodings are in use at the same moment.
                const EncodingSample& sample = kSamples[(t * 5 + round) % 19];
                std::string text = sample.text;
                std::string out(text.size() * 4 + 16, '\0');
                int32 srcLen = static_cast<int32>(text.size());
                int32 dstLen = static_cast<int32>(out.size());
                int32 state = 0;
                convert_from_utf8(sample.encoding, text.data(), &srcLen, out.data(), &dstLen,
                                  &state);
                std::string back(out.size() * 2, '\0');
                int32 backSrc = dstLen;
                int32 backDst = static_cast<int32>(back.size());
                // The way back is a new text and must not inherit the shift mode of the first
                // conversion.
                state = 0;
                convert_to_utf8(sample.encoding, out.data(), &backSrc, back.data(), &backDst,
                                &state);
                if (back.substr(0, static_cast<size_t>(backDst)) != text) {
                    failures[t]++;
                }
            }
        });
    }
    // All threads must be joined before failures is read, and before the vector of threads is
    // destroyed, since destroying a joinable thread ends the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
