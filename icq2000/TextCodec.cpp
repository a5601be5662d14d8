/*
 * Converts message text between UTF-8, UTF-16BE and the 8-bit code pages known to iconv. Decoding
 * of UTF-8 goes through nextUtf8(), which steps over one bad byte at a time, so each caller can
 * substitute or refuse and still reach the end of the input. The conversions towards UTF-8 and
 * UTF-16BE put U+FFFD in place of what they cannot read, whereas utf8ToCodePageExact() gives up at
 * the first loss. Nothing is kept between calls: each iconv converter is opened and closed within
 * one call.
 */
#include "icq2000/TextCodec.h"

#include <cerrno>
#include <iconv.h>

namespace ICQ2000 {
namespace {

// Does not check the range: callers replace surrogates first. U+20AC takes the three-byte branch
// and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Lies above U+10FFFF, so no decoded character can equal it.
constexpr char32_t kNoCharacter = 0xFFFFFFFF;
constexpr const char* kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// The code point of the UTF-8 sequence at in[i], advancing i past it; a bad
// sequence (cut, overlong, a surrogate, past U+10FFFF) gives kNoCharacter and
// advances past its first byte only.
char32_t nextUtf8(std::string_view in, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
    unsigned char b = byte(i);
    // 80 to BF are continuation bytes, C0 and C1 could only begin overlong forms, and F5 upwards
    // would pass U+10FFFF; none of them may start a sequence.
    size_t length = b < 0x80                ? 1
                    : b >= 0xC2 && b < 0xE0 ? 2
                    : b >= 0xE0 && b < 0xF0 ? 3
                    : b >= 0xF0 && b < 0xF5 ? 4
                                            : 0;
    if (length == 0 || i + length > in.size()) {
        ++i;
        return kNoCharacter;
    }
    // The shift leaves the payload bits of the first byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four.
    char32_t cp = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kNoCharacter;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The smallest code point each length may carry, indexed by length. E0 80 80 decodes to 0,
    // below the 0x800 for three bytes, and is refused as overlong.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
        ++i;
        return kNoCharacter;
    }
    i += length;
    return cp;
}

bool isUtf8Name(const std::string& codePage) {
    return codePage == "UTF-8" || codePage == "utf-8";
}

// An empty or unknown name falls back to Windows-1252. That open can fail as well, so callers must
// still test for -1.
iconv_t openConverter(const char* to, const std::string& from) {
    iconv_t cd = iconv_open(to, from.empty() ? "WINDOWS-1252" : from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = iconv_open(to, "WINDOWS-1252");
    return cd;
}

} // namespace

std::string utf16beToUtf8(std::string_view in) {
    std::string out;
    // Clearing the lowest bit drops an odd last byte: 5 bytes are read as 4.
    size_t n = in.size() & ~size_t(1);
    size_t start = n >= 2 && static_cast<unsigned char>(in[0]) == 0xFE &&
                           static_cast<unsigned char>(in[1]) == 0xFF
                       ? 2
                       : 0; // a byte-order mark is no character of the text
    for (size_t i = start; i < n; i += 2) {
        char32_t u =
            (static_cast<unsigned char>(in[i]) << 8) | static_cast<unsigned char>(in[i + 1]);
        // A high surrogate counts as half of a pair only when a whole second unit follows.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
            char32_t lo = (static_cast<unsigned char>(in[i + 2]) << 8) |
                          static_cast<unsigned char>(in[i + 3]);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate left here has no partner, and UTF-8 has no valid form for it.
        if (u >= 0xD800 && u < 0xE000)
            u = 0xFFFD;
        appendUtf8(out, u);
    }
    return out;
}

std::string utf8ToUtf16be(std::string_view in) {
    std::string out;
    // Enough for every input: no byte of UTF-8, valid or not, yields more than two bytes of
    // output.
    out.reserve(in.size() * 2);
    auto unit = [&out](char32_t u) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    };
    for (size_t i = 0; i < in.size();) {
        char32_t cp = nextUtf8(in, i);
        if (cp == kNoCharacter)
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            // The reverse of the sum in utf16beToUtf8(): U+1F600 less 0x10000 is 0xF600, which
            // splits into 0x3D and 0x200, giving D83D DE00.
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string codePageToUtf8(std::string_view in, const std::string& codePage) {
    std::string out;
    // No iconv here: valid sequences are copied byte for byte, and each rejected byte becomes one
    // U+FFFD.
    if (isUtf8Name(codePage)) {
        for (size_t i = 0; i < in.size();) {
            size_t start = i;
            if (nextUtf8(in, i) == kNoCharacter)
                out += kReplacement;
            else
                out.append(in.substr(start, i - start));
        }
        return out;
    }
    if (isAscii(in))
        return std::string(in);
    iconv_t cd = openConverter("UTF-8", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(in);
    char buf[512];
    // iconv wants a non-const pointer but does not write to its input.
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        // E2BIG just means that buf is full; src has moved on, so the next round continues there.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out += kReplacement; // a byte the code page does not define
            ++src;
            --srcLeft;
            // Puts the converter back into its initial shift state before it goes on after the
            // skipped byte.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

bool utf8ToCodePageExact(std::string_view in, const std::string& codePage, std::string& out) {
    out.clear();
    if (isUtf8Name(codePage)) {
        // The copy is made only after the whole input has proved valid.
        for (size_t i = 0; i < in.size();)
            if (nextUtf8(in, i) == kNoCharacter)
                return false;
        out.assign(in);
        return true;
    }
    if (isAscii(in)) {
        out.assign(in);
        return true;
    }
    iconv_t cd = iconv_open(codePage.empty() ? "WINDOWS-1252" : codePage.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = iconv_open("WINDOWS-1252", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char buf[512];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    // Runs until a character is lost or the closing call without input has succeeded. What that
    // last call writes belongs to the text and is appended like the rest.
    bool exact = true;
    bool flushed = false;
    while (exact && !flushed) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        // The last call, with no input, ends a shift sequence (ISO-2022-JP).
        const bool flushing = srcLeft == 0;
        size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft)
                            : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1) && errno == E2BIG)
            continue;
        // Any other failure, or a conversion iconv calls irreversible, loses a character.
        exact = r == 0;
        flushed = flushing;
    }
    iconv_close(cd);
    return exact;
}

bool looksLikeUtf16be(std::string_view in) {
    if (in.size() >= 2 && static_cast<unsigned char>(in[0]) == 0xFE &&
        static_cast<unsigned char>(in[1]) == 0xFF)
        return true;
    // Latin letters have a zero high byte in UTF-16BE: "Hi" is 00 48 00 69. Text with neither a
    // mark nor a zero byte counts as 8-bit.
    return in.find('\0') != std::string_view::npos;
}

// Empty text counts as ASCII.
bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace ICQ2000
