/*
 * Encodes and decodes the byte formats that carry the protocol. Multi-byte writers are built from
 * the single-byte one, and length-prefixed writers cut their input so that the stored length
 * always matches the bytes that follow. Readers check the remaining length before moving, and most
 * hand out views into the input, so that input must outlive the results. FlapReader turns a stream
 * into frames, ParseSnac splits a frame's data into header and body, and BuildSnac and BuildFlap
 * do the reverse.
 */
#include "Wire.h"

#include <algorithm>

namespace icqtest {

ByteWriter& ByteWriter::U8(uint8_t value) {
    data_.push_back(static_cast<char>(value));
    return *this;
}

// High byte first: 0x1234 is written as 12 34. U16Le writes 34 12.
ByteWriter& ByteWriter::U16(uint16_t value) {
    return U8(static_cast<uint8_t>(value >> 8)).U8(static_cast<uint8_t>(value));
}

ByteWriter& ByteWriter::U32(uint32_t value) {
    return U16(static_cast<uint16_t>(value >> 16)).U16(static_cast<uint16_t>(value));
}

ByteWriter& ByteWriter::U16Le(uint16_t value) {
    return U8(static_cast<uint8_t>(value)).U8(static_cast<uint8_t>(value >> 8));
}

ByteWriter& ByteWriter::U32Le(uint32_t value) {
    return U16Le(static_cast<uint16_t>(value)).U16Le(static_cast<uint16_t>(value >> 16));
}

ByteWriter& ByteWriter::Raw(std::string_view bytes) {
    data_.append(bytes);
    return *this;
}

// The cut keeps the size within the single length byte; without it 256 would be written as 0.
ByteWriter& ByteWriter::Bstr(std::string_view text) {
    text = text.substr(0, 255);
    return U8(static_cast<uint8_t>(text.size())).Raw(text);
}

ByteWriter& ByteWriter::Wstr(std::string_view text) {
    text = text.substr(0, 0xFFFF);
    return U16(static_cast<uint16_t>(text.size())).Raw(text);
}

// The cut is one lower than in Wstr because the NUL is counted too: 0xFFFE + 1 still fits in 16
// bits. "hi" becomes 03 00 68 69 00, and empty text becomes 01 00 00.
ByteWriter& ByteWriter::Lnts(std::string_view text) {
    text = text.substr(0, 0xFFFE);
    return U16Le(static_cast<uint16_t>(text.size() + 1)).Raw(text).U8(0);
}

ByteWriter& ByteWriter::Tlv(uint16_t type, std::string_view value) {
    value = value.substr(0, 0xFFFF);
    return U16(type).U16(static_cast<uint16_t>(value.size())).Raw(value);
}

// Type, a fixed length of 2, then the value: type 1 with value 5 gives 00 01 00 02 00 05.
ByteWriter& ByteWriter::TlvU16(uint16_t type, uint16_t value) {
    return U16(type).U16(2).U16(value);
}

ByteWriter& ByteWriter::TlvU32(uint16_t type, uint32_t value) {
    return U16(type).U16(4).U32(value);
}

ByteWriter& ByteWriter::TlvLe(uint16_t type, std::string_view value) {
    value = value.substr(0, 0xFFFF);
    return U16Le(type).U16Le(static_cast<uint16_t>(value.size())).Raw(value);
}

// Overwrites two bytes that were already written and never extends the data; an offset that does
// not leave room for both is ignored.
void ByteWriter::PatchU16Le(size_t offset, uint16_t value) {
    if (offset + 2 <= data_.size()) {
        data_[offset] = static_cast<char>(value & 0xFF);
        data_[offset + 1] = static_cast<char>(value >> 8);
    }
}

namespace {
// The cast matters where char is signed: 0x80 would otherwise become negative and spoil the shifts
// and ORs in the readers. The caller must have checked that pos is in range.
uint8_t ByteAt(std::string_view data, size_t pos) {
    return static_cast<uint8_t>(data[pos]);
}
} // namespace

bool ByteReader::U8(uint8_t& value) {
    if (Remaining() < 1) {
        return false;
    }
    value = ByteAt(data_, pos_++);
    return true;
}

bool ByteReader::U16(uint16_t& value) {
    if (Remaining() < 2) {
        return false;
    }
    value = static_cast<uint16_t>(ByteAt(data_, pos_) << 8 | ByteAt(data_, pos_ + 1));
    pos_ += 2;
    return true;
}

bool ByteReader::U32(uint32_t& value) {
    uint16_t high = 0;
    uint16_t low = 0;
    // Checking all four bytes first means a short input consumes nothing, and the two half reads
    // below cannot fail.
    if (Remaining() < 4) {
        return false;
    }
    U16(high);
    U16(low);
    value = static_cast<uint32_t>(high) << 16 | low;
    return true;
}

bool ByteReader::U16Le(uint16_t& value) {
    if (Remaining() < 2) {
        return false;
    }
    value = static_cast<uint16_t>(ByteAt(data_, pos_) | ByteAt(data_, pos_ + 1) << 8);
    pos_ += 2;
    return true;
}

bool ByteReader::U32Le(uint32_t& value) {
    uint16_t low = 0;
    uint16_t high = 0;
    if (Remaining() < 4) {
        return false;
    }
    U16Le(low);
    U16Le(high);
    value = static_cast<uint32_t>(high) << 16 | low;
    return true;
}

// The view points into the reader's data and is not a copy. On failure both the position and the
// output stay unchanged.
bool ByteReader::Bytes(size_t count, std::string_view& out) {
    if (Remaining() < count) {
        return false;
    }
    out = data_.substr(pos_, count);
    pos_ += count;
    return true;
}

bool ByteReader::Skip(size_t count) {
    std::string_view ignored;
    return Bytes(count, ignored);
}

bool ByteReader::Bstr(std::string_view& out) {
    uint8_t length = 0;
    const size_t start = pos_;
    if (!U8(length) || !Bytes(length, out)) {
        // The length byte may already have been read, so the position is put back to leave a
        // failed read without effect.
        pos_ = start;
        return false;
    }
    return true;
}

bool ByteReader::Lnts(std::string& out) {
    uint16_t length = 0;
    std::string_view bytes;
    const size_t start = pos_;
    if (!U16Le(length) || !Bytes(length, bytes)) {
        pos_ = start;
        return false;
    }
    // Both 03 00 68 69 00 and 02 00 68 69 give "hi". Just one NUL is removed, so any before it
    // remain part of the text.
    if (!bytes.empty() && bytes.back() == '\0') {
        bytes.remove_suffix(1);
    }
    out.assign(bytes);
    return true;
}

namespace {

// Appends to the output without clearing it, and the values are views into the data. On false, the
// TLVs read before the bad one stay in the output. Empty data is a valid chain, but one to three
// stray bytes at the end are not, as a header takes four.
template <bool LittleEndian> bool ParseChain(std::string_view data, std::vector<Tlv>& out) {
    ByteReader reader(data);
    while (!reader.AtEnd()) {
        Tlv tlv;
        uint16_t length = 0;
        const bool header = LittleEndian ? reader.U16Le(tlv.type) && reader.U16Le(length)
                                         : reader.U16(tlv.type) && reader.U16(length);
        if (!header || !reader.Bytes(length, tlv.value)) {
            return false;
        }
        out.push_back(tlv);
    }
    return true;
}

} // namespace

bool ParseTlvChain(std::string_view data, std::vector<Tlv>& out) {
    return ParseChain<false>(data, out);
}

bool ParseTlvChainLe(std::string_view data, std::vector<Tlv>& out) {
    return ParseChain<true>(data, out);
}

// The pointer refers into the vector, so it is valid only until that vector changes.
const Tlv* FindTlv(const std::vector<Tlv>& tlvs, uint16_t type) {
    auto found =
        std::find_if(tlvs.begin(), tlvs.end(), [type](const Tlv& t) { return t.type == type; });
    return found == tlvs.end() ? nullptr : &*found;
}

// Big-endian: 01 02 gives 258. An empty value gives 0, and of a longer one the first four bytes
// count.
uint32_t TlvNumber(const Tlv& tlv) {
    uint32_t value = 0;
    for (size_t i = 0; i < tlv.value.size() && i < 4; ++i) {
        value = value << 8 | static_cast<uint8_t>(tlv.value[i]);
    }
    return value;
}

// The body is a view into the data. On false the header may be partly filled, so it should not be
// used.
bool ParseSnac(std::string_view data, SnacHeader& header, std::string_view& body) {
    ByteReader reader(data);
    if (!reader.U16(header.family) || !reader.U16(header.subtype) || !reader.U16(header.flags) ||
        !reader.U32(header.requestId)) {
        return false;
    }
    // The prefix is a 16-bit length and that many bytes; a length of 6 moves the body start by 8.
    if (header.flags & kSnacFlagPrefix) {
        uint16_t prefixLength = 0;
        if (!reader.U16(prefixLength) || !reader.Skip(prefixLength)) {
            return false;
        }
    }
    body = reader.Rest();
    return true;
}

std::string BuildSnac(uint16_t family, uint16_t subtype, uint16_t flags, uint32_t requestId,
                      std::string_view body) {
    ByteWriter writer;
    writer.U16(family).U16(subtype).U16(flags).U32(requestId).Raw(body);
    return writer.Take();
}

// Data over 0xFFFF bytes is cut to fit the length field. Channel 2, sequence 1 and "hi" give 2A 02
// 00 01 00 02 68 69.
std::string BuildFlap(uint8_t channel, uint16_t sequence, std::string_view data) {
    ByteWriter writer;
    data = data.substr(0, 0xFFFF);
    writer.U8(kFlapMarker).U8(channel).U16(sequence).U16(static_cast<uint16_t>(data.size()));
    writer.Raw(data);
    return writer.Take();
}

// Returns one frame per call, so the caller repeats until NeedMore, as ReadFrom does. Taken frames
// just advance consumed_, and the bytes are erased when more input is needed, which saves shifting
// the buffer for every frame. The frame is meaningful only with Result::Frame, as its channel and
// sequence can be overwritten before NeedMore or Broken.
FlapReader::Result FlapReader::Next(FlapFrame& frame) {
    const std::string_view pending = std::string_view(buffer_).substr(consumed_);
    // Tested as soon as one byte is there, so a wrong stream is rejected without waiting for a
    // full header. Nothing is consumed, so further calls report Broken again.
    if (!pending.empty() && static_cast<uint8_t>(pending[0]) != kFlapMarker) {
        return Result::Broken;
    }
    if (pending.size() < kFlapHeaderSize) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
        return Result::NeedMore;
    }
    ByteReader reader(pending);
    uint8_t marker = 0;
    uint16_t length = 0;
    reader.U8(marker);
    reader.U8(frame.channel);
    reader.U16(frame.sequence);
    reader.U16(length);
    // Checked before waiting for the data, so an oversized length cannot make the buffer grow
    // towards it.
    if (length > maxFrameData_) {
        return Result::Broken;
    }
    // With a length of 10 and 12 bytes pending, 16 are needed, so the frame waits and its header
    // is parsed again next time.
    if (pending.size() < kFlapHeaderSize + length) {
        // Keep the unread part at the front so the buffer stays bounded.
        buffer_.erase(0, consumed_);
        consumed_ = 0;
        return Result::NeedMore;
    }
    // Copied, because later appends and erases would invalidate a view into the buffer.
    frame.data.assign(pending.substr(kFlapHeaderSize, length));
    consumed_ += kFlapHeaderSize + length;
    if (consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    }
    return Result::Frame;
}

} // namespace icqtest
