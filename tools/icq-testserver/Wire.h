// Byte-level building blocks of the OSCAR wire format: writers and bounds-checked
// readers for big- and little-endian fields, TLVs, SNAC headers and FLAP framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icqtest {

// Appends fields to a byte string. Big-endian unless the name says Le.
class ByteWriter {
public:
    ByteWriter& U8(uint8_t value);
    ByteWriter& U16(uint16_t value);
    ByteWriter& U32(uint32_t value);
    ByteWriter& U16Le(uint16_t value);
    ByteWriter& U32Le(uint32_t value);
    ByteWriter& Raw(std::string_view bytes);
    // One length byte, then the bytes (screen names); longer input is cut at 255.
    ByteWriter& Bstr(std::string_view text);
    // Big-endian u16 length, then the bytes.
    ByteWriter& Wstr(std::string_view text);
    // Little-endian u16 length counting a trailing NUL, the bytes, then the NUL.
    ByteWriter& Lnts(std::string_view text);
    ByteWriter& Tlv(uint16_t type, std::string_view value);
    ByteWriter& TlvU16(uint16_t type, uint16_t value);
    ByteWriter& TlvU32(uint16_t type, uint32_t value);
    // A TLV with little-endian type and length (inside ICQ payloads).
    ByteWriter& TlvLe(uint16_t type, std::string_view value);
    void PatchU16Le(size_t offset, uint16_t value);

    size_t Size() const { return data_.size(); }
    const std::string& Data() const { return data_; }
    std::string Take() { return std::move(data_); }

private:
    std::string data_;
};

// Reads fields from a byte range; every read checks the remaining length and
// fails (returns false, consuming nothing) when the data is too short.
class ByteReader {
public:
    explicit ByteReader(std::string_view data) : data_(data) {}

    bool U8(uint8_t& value);
    bool U16(uint16_t& value);
    bool U32(uint32_t& value);
    bool U16Le(uint16_t& value);
    bool U32Le(uint32_t& value);
    bool Bytes(size_t count, std::string_view& out);
    bool Skip(size_t count);
    bool Bstr(std::string_view& out);
    // Accepts a length with or without a counted NUL; drops one trailing NUL.
    bool Lnts(std::string& out);

    size_t Remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ == data_.size(); }
    std::string_view Rest() const { return data_.substr(pos_); }

private:
    std::string_view data_;
    size_t pos_ = 0;
};

struct Tlv {
    uint16_t type = 0;
    std::string_view value;
};

// Splits a whole buffer into TLVs; false when one overruns the buffer.
bool ParseTlvChain(std::string_view data, std::vector<Tlv>& out);
// Little-endian TLV chain (inside family 0x15 payloads).
bool ParseTlvChainLe(std::string_view data, std::vector<Tlv>& out);
// The first TLV of a type, or nullptr.
const Tlv* FindTlv(const std::vector<Tlv>& tlvs, uint16_t type);
// A numeric TLV value read by its actual length (1, 2 or 4 bytes; missing high bytes are 0).
uint32_t TlvNumber(const Tlv& tlv);

struct SnacHeader {
    uint16_t family = 0;
    uint16_t subtype = 0;
    uint16_t flags = 0;
    uint32_t requestId = 0;
};

constexpr uint16_t kSnacFlagMore = 0x0001;
constexpr uint16_t kSnacFlagPrefix = 0x8000;

// Splits channel-2 data into header and body, skipping the flag-0x8000 prefix.
bool ParseSnac(std::string_view data, SnacHeader& header, std::string_view& body);
std::string BuildSnac(uint16_t family, uint16_t subtype, uint16_t flags, uint32_t requestId,
                      std::string_view body);

constexpr uint8_t kFlapMarker = 0x2A;
constexpr size_t kFlapHeaderSize = 6;

std::string BuildFlap(uint8_t channel, uint16_t sequence, std::string_view data);

struct FlapFrame {
    uint8_t channel = 0;
    uint16_t sequence = 0;
    std::string data;
};

// Cuts a TCP byte stream into FLAP frames. The buffer never holds more than one
// maximal frame plus what one read added.
class FlapReader {
public:
    enum class Result { Frame, NeedMore, Broken };

    explicit FlapReader(size_t maxFrameData) : maxFrameData_(maxFrameData) {}

    void Append(std::string_view bytes) { buffer_.append(bytes); }
    // Frame: one frame was cut off into `frame`. Broken: a wrong marker or an
    // oversized length; the stream cannot be resynchronised.
    Result Next(FlapFrame& frame);
    size_t Buffered() const { return buffer_.size() - consumed_; }

private:
    std::string buffer_;
    size_t consumed_ = 0;
    size_t maxFrameData_;
};

} // namespace icqtest
