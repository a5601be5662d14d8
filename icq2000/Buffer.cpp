/*
 * Packs integers, counted strings and type-length-value fields into a growing byte string, and
 * takes them apart again. Writer calls end in u8() or bytes(), which append and return the writer,
 * so calls chain. Each read passes need() before the position moves; after one failure later reads
 * give zero or empty, even where enough bytes remain. Views returned by a reader point into the
 * caller's bytes, which must outlive them.
 */
#include "icq2000/Buffer.h"

#include <cstdio>

namespace ICQ2000 {

Writer& Writer::u8(uint8_t v) {
    m_buf.push_back(static_cast<char>(v));
    return *this;
}

Writer& Writer::be16(uint16_t v) {
    return u8(v >> 8).u8(v & 0xFF);
}
Writer& Writer::be32(uint32_t v) {
    return be16(v >> 16).be16(v & 0xFFFF);
}
Writer& Writer::le16(uint16_t v) {
    return u8(v & 0xFF).u8(v >> 8);
}
Writer& Writer::le32(uint32_t v) {
    return le16(v & 0xFFFF).le16(v >> 16);
}

Writer& Writer::bytes(std::string_view b) {
    m_buf.append(b);
    return *this;
}

Writer& Writer::bstr(std::string_view s) {
    // Cut before the length is written, so count and content agree: 300 bytes go out as length 255
    // and the first 255 bytes.
    s = s.substr(0, 0xFF);
    return u8(static_cast<uint8_t>(s.size())).bytes(s);
}

Writer& Writer::wstr(std::string_view s) {
    s = s.substr(0, 0xFFFF);
    return be16(static_cast<uint16_t>(s.size())).bytes(s);
}

Writer& Writer::lnts(std::string_view s) {
    // Leaves room for the NUL in the count: 0xFFFE + 1 still fits 16 bits, while one more would
    // wrap to 0.
    s = s.substr(0, 0xFFFE);
    return le16(static_cast<uint16_t>(s.size() + 1)).bytes(s).u8(0);
}

Writer& Writer::tlv(uint16_t type, std::string_view value) {
    value = value.substr(0, 0xFFFF);
    return be16(type).be16(static_cast<uint16_t>(value.size())).bytes(value);
}

Writer& Writer::tlv16(uint16_t type, uint16_t value) {
    return be16(type).be16(2).be16(value);
}
Writer& Writer::tlv32(uint16_t type, uint32_t value) {
    return be16(type).be16(4).be32(value);
}

Writer& Writer::tlvLE(uint16_t type, std::string_view value) {
    value = value.substr(0, 0xFFFF);
    return le16(type).le16(static_cast<uint16_t>(value.size())).bytes(value);
}

bool Reader::need(size_t n) {
    if (!m_ok || remaining() < n) {
        m_ok = false;
        return false;
    }
    return true;
}

uint8_t Reader::u8() {
    if (!need(1))
        return 0;
    return static_cast<uint8_t>(m_data[m_pos++]);
}

uint16_t Reader::be16() {
    // Checking both bytes first keeps a lone last byte from being consumed.
    if (!need(2))
        return 0;
    // Read in a statement of its own, because the operands of | have no fixed order.
    uint16_t hi = u8();
    return static_cast<uint16_t>((hi << 8) | u8());
}

uint32_t Reader::be32() {
    if (!need(4))
        return 0;
    uint32_t hi = be16();
    return (hi << 16) | be16();
}

uint16_t Reader::le16() {
    if (!need(2))
        return 0;
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
}

uint32_t Reader::le32() {
    if (!need(4))
        return 0;
    uint32_t lo = le16();
    return lo | (static_cast<uint32_t>(le16()) << 16);
}

std::string_view Reader::bytes(size_t n) {
    if (!need(n))
        return {};
    std::string_view v = m_data.substr(m_pos, n);
    m_pos += n;
    return v;
}

std::string_view Reader::bstr() {
    return bytes(u8());
}
std::string_view Reader::wstr() {
    return bytes(be16());
}

std::string Reader::lnts() {
    std::string_view v = bytes(le16());
    if (!v.empty() && v.back() == '\0')
        v.remove_suffix(1);
    return std::string(v);
}

Reader Reader::sub(size_t n) {
    std::string_view v = bytes(n);
    Reader r(v);
    // Passes the failure on; otherwise a cut-off block would look like a valid empty one.
    if (!m_ok)
        r.fail();
    return r;
}

std::string_view Reader::rest() {
    return bytes(remaining());
}

uint32_t beValue(std::string_view v) {
    uint32_t out = 0;
    // Bytes past the fourth are ignored and an empty value gives 0; 01 02 gives 0x0102.
    for (size_t i = 0; i < v.size() && i < 4; ++i)
        out = (out << 8) | static_cast<uint8_t>(v[i]);
    return out;
}

std::string hexDump(std::string_view data) {
    std::string out;
    char line[24];
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % 16 == 0) {
            if (i)
                out += '\n';
            std::snprintf(line, sizeof line, "%04zx ", i);
            out += line;
        }
        std::snprintf(line, sizeof line, " %02X", static_cast<uint8_t>(data[i]));
        out += line;
    }
    return out;
}

} // namespace ICQ2000
