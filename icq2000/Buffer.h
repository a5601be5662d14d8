// Byte writer and bounds-checked reader for OSCAR data (big-endian by default,
// little-endian for ICQ payloads). Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ICQ2000 {

using Bytes = std::string; // raw octets

class Writer {
public:
    Writer& u8(uint8_t v);
    Writer& be16(uint16_t v);
    Writer& be32(uint32_t v);
    Writer& le16(uint16_t v);
    Writer& le32(uint32_t v);
    Writer& bytes(std::string_view b);
    Writer& bstr(std::string_view s); // u8 length + bytes
    Writer& wstr(std::string_view s); // BE u16 length + bytes
    Writer& lnts(std::string_view s); // LE u16 length counting the NUL, bytes, NUL
    Writer& tlv(uint16_t type, std::string_view value);
    Writer& tlv16(uint16_t type, uint16_t value);
    Writer& tlv32(uint16_t type, uint32_t value);
    Writer& tlvLE(uint16_t type, std::string_view value); // LE type and length
    const Bytes& data() const { return m_buf; }
    Bytes take() { return std::move(m_buf); }
    size_t size() const { return m_buf.size(); }

private:
    Bytes m_buf;
};

// Every read checks the bytes left; a read past the end yields zero/empty and
// marks the reader failed, so a parse can check ok() once at the end.
class Reader {
public:
    Reader() = default;
    explicit Reader(std::string_view data) : m_data(data) {}
    explicit Reader(Bytes&&) = delete; // the reader would outlive its bytes
    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    size_t remaining() const { return m_data.size() - m_pos; }
    bool atEnd() const { return remaining() == 0; }

    uint8_t u8();
    uint16_t be16();
    uint32_t be32();
    uint16_t le16();
    uint32_t le32();
    std::string_view bytes(size_t n);
    std::string_view bstr();
    std::string_view wstr();
    // LE u16 length then bytes; a trailing NUL inside the length is dropped.
    std::string lnts();
    Reader sub(size_t n); // the next n bytes as a reader of their own
    void skip(size_t n) { (void)bytes(n); }
    std::string_view rest();

private:
    bool need(size_t n);
    std::string_view m_data;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Big-endian unsigned integer of 1 to 4 bytes (shorter values than documented
// occur on real servers).
uint32_t beValue(std::string_view v);

std::string hexDump(std::string_view data);

} // namespace ICQ2000
