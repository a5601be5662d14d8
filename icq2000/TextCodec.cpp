#include "icq2000/TextCodec.h"

#include <cerrno>
#include <iconv.h>

namespace ICQ2000 {
namespace {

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

// Bytes to drop for one bad or unconvertible character at p: its lead byte and
// the continuation bytes that follow it (at most three).
size_t badCharacterLength(const char* p, size_t left) {
    auto b = static_cast<unsigned char>(p[0]);
    size_t want = b >= 0xF8 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    size_t n = 1;
    while (n < want && n < left && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

class Converter {
public:
    explicit Converter(const std::string& to) {
        m_cd = iconv_open(to.c_str(), "UTF-8");
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            m_cd = iconv_open("WINDOWS-1252", "UTF-8");
    }
    ~Converter() {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::string run(std::string_view in) {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            return std::string(in);
        std::string out;
        char buf[256];
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        while (srcLeft > 0) {
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, dst - buf);
            if (r != static_cast<size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: replace one character and go on.
            size_t skip = badCharacterLength(src, srcLeft);
            src += skip;
            srcLeft -= skip;
            out += '?';
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t m_cd;
};

} // namespace

std::string utf16beToUtf8(std::string_view in) {
    std::string out;
    size_t n = in.size() & ~size_t(1);
    for (size_t i = 0; i < n; i += 2) {
        char32_t u =
            (static_cast<unsigned char>(in[i]) << 8) | static_cast<unsigned char>(in[i + 1]);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
            char32_t lo = (static_cast<unsigned char>(in[i + 2]) << 8) |
                          static_cast<unsigned char>(in[i + 3]);
            if (lo >= 0xDC00 && lo < 0xE000) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000)
            u = 0xFFFD;
        appendUtf8(out, u);
    }
    return out;
}

std::string codePageToUtf16be(std::string_view in, const std::string& codePage) {
    iconv_t cd = iconv_open("UTF-16BE", codePage.empty() ? "WINDOWS-1252" : codePage.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = iconv_open("UTF-16BE", "WINDOWS-1252");
    std::string out;
    char buf[512];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out += "\xFF\xFD"; // a byte the code page does not define
            ++src;
            --srcLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

std::string utf8ToCodePage(std::string_view in, const std::string& codePage) {
    if (isAscii(in))
        return std::string(in);
    Converter conv(codePage.empty() ? std::string("WINDOWS-1252") : codePage);
    return conv.run(in);
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace ICQ2000
