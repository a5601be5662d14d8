/*
 * Loads a WAV file whole into memory and turns it into samples in host byte order with a matching
 * format description. ReadWavFile() fetches the bytes and hands them to ParseWav(), which walks
 * the chunks, checks the header and only then converts the data. The header checks must come
 * before the conversion, because HostSamples() divides by the sample size without testing it.
 * Malformed input gives B_BAD_DATA, while a sound header with an encoding that cannot be played
 * gives B_UNSUPPORTED.
 */
#include "WavFile.h"

#include <cstring>
#include <fstream>

namespace zplatform::media {
namespace {

// Built byte by byte, so the result is the same on any host and `p` needs no alignment.
uint16 Le16(const uint8* p) {
    return static_cast<uint16>(p[0] | (p[1] << 8));
}
uint32 Le32(const uint8* p) {
    return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) |
           (static_cast<uint32>(p[2]) << 16) | (static_cast<uint32>(p[3]) << 24);
}

constexpr uint16 kFormatPcm = 1;
constexpr uint16 kFormatFloat = 3;
constexpr uint16 kFormatExtensible = 0xFFFE;

struct FmtChunk {
    uint16 tag = 0;
    uint16 channels = 0;
    uint32 rate = 0;
    uint16 blockAlign = 0;
    uint16 bits = 0;
};

// The caller must have made sure that `size` bytes are really there; this only checks that they
// are enough for the fields.
bool ReadFmt(const uint8* p, uint32 size, FmtChunk& fmt) {
    if (size < 16) {
        return false;
    }
    fmt.tag = Le16(p);
    fmt.channels = Le16(p + 2);
    fmt.rate = Le32(p + 4);
    fmt.blockAlign = Le16(p + 12);
    fmt.bits = Le16(p + 14);
    if (fmt.tag == kFormatExtensible) {
        // The real format tag is the first two bytes of the sub-format GUID.
        if (size < 40) {
            return false;
        }
        fmt.tag = Le16(p + 24);
    }
    return true;
}

// Maps the header to our sample format; 0 when we cannot play it.
uint32 SampleFormatOf(const FmtChunk& fmt) {
    if (fmt.tag == kFormatFloat) {
        return fmt.bits == 32 ? static_cast<uint32>(media_raw_audio_format::B_AUDIO_FLOAT) : 0u;
    }
    if (fmt.tag != kFormatPcm) {
        return 0;
    }
    switch (fmt.bits) {
    case 8:
        return media_raw_audio_format::B_AUDIO_UCHAR;
    case 16:
        return media_raw_audio_format::B_AUDIO_SHORT;
    // 24-bit samples share the 32-bit format because HostSamples() widens them.
    case 24:
    case 32:
        return media_raw_audio_format::B_AUDIO_INT;
    default:
        return 0;
    }
}

// Copies little-endian samples into host order, widening 24-bit ones to 32 bits.
std::vector<uint8> HostSamples(const uint8* p, size_t bytes, const FmtChunk& fmt) {
    const size_t inSize = fmt.bits / 8;
    const size_t count = bytes / inSize;
    const size_t outSize = fmt.bits == 24 ? 4 : inSize;
    std::vector<uint8> out(count * outSize);
    for (size_t i = 0; i < count; ++i) {
        const uint8* s = p + i * inSize;
        uint8* d = out.data() + i * outSize;
        if (inSize == 1) {
            d[0] = s[0];
        } else if (inSize == 2) {
            const uint16 v = Le16(s);
            std::memcpy(d, &v, 2);
        } else if (inSize == 3) {
            // The three bytes go into the top of the word, so sign and loudness carry over: 00 00
            // 80, the lowest 24-bit value, becomes 0x80000000, the lowest 32-bit one.
            const uint32 v = (static_cast<uint32>(s[0]) << 8) | (static_cast<uint32>(s[1]) << 16) |
                             (static_cast<uint32>(s[2]) << 24);
            std::memcpy(d, &v, 4);
        } else {
            const uint32 v = Le32(s);
            std::memcpy(d, &v, 4);
        }
    }
    return out;
}

} // namespace

status_t ParseWav(const std::vector<uint8>& bytes, WavContents& out) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return B_BAD_DATA;
    }
    FmtChunk fmt;
    bool haveFmt = false;
    const uint8* data = nullptr;
    size_t dataBytes = 0;
    size_t pos = 12;
    // Ends at the first data chunk, so a format chunk that comes after it is not seen and the file
    // is rejected. The condition also keeps the subtraction for `available` from wrapping.
    while (pos + 8 <= bytes.size() && !data) {
        const uint8* chunk = bytes.data() + pos;
        const size_t available = bytes.size() - pos - 8;
        const size_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size > available || !ReadFmt(chunk + 8, static_cast<uint32>(size), fmt)) {
                return B_BAD_DATA;
            }
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A data chunk cut short by a torn file keeps the bytes that are there.
            data = chunk + 8;
            dataBytes = size < available ? size : available;
        }
        // Chunks are padded to an even length that their size field leaves out: a size of 5 moves
        // on by 8 + 5 + 1 = 14 bytes. Unknown chunks are skipped this way too.
        pos += 8 + size + (size & 1);
    }
    if (!haveFmt || !data) {
        return B_BAD_DATA;
    }
    // The block size must agree with the other fields, for example 4 for 16-bit stereo. As
    // channels and bits are not zero, this also keeps the remainder below from dividing by zero.
    if (fmt.channels == 0 || fmt.channels > 8 || fmt.rate == 0 || fmt.rate > 384000 ||
        fmt.bits == 0 || fmt.bits % 8 != 0 || fmt.blockAlign != fmt.channels * (fmt.bits / 8)) {
        return B_BAD_DATA;
    }
    const uint32 sampleFormat = SampleFormatOf(fmt);
    if (sampleFormat == 0) {
        return B_UNSUPPORTED;
    }
    // Keeps whole frames only: 1003 bytes with 4-byte frames become 1000.
    dataBytes -= dataBytes % fmt.blockAlign;
    // `out` is first written here, so a failed parse leaves it as it was.
    out.samples = HostSamples(data, dataBytes, fmt);
    out.format.frame_rate = static_cast<float>(fmt.rate);
    out.format.channel_count = fmt.channels;
    out.format.format = sampleFormat;
    out.format.byte_order = B_MEDIA_HOST_ENDIAN;
    out.format.buffer_size = 0;
    return B_OK;
}

status_t ReadWavFile(const std::string& path, WavContents& out, size_t maxBytes) {
    // Opened at the end so that tellg() gives the size, which is checked against the limit before
    // any memory is allocated for it.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return B_ENTRY_NOT_FOUND;
    }
    const std::streamoff size = file.tellg();
    if (size < 0) {
        return B_IO_ERROR;
    }
    if (static_cast<size_t>(size) > maxBytes) {
        return B_NO_MEMORY;
    }
    std::vector<uint8> bytes(static_cast<size_t>(size));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        return B_IO_ERROR;
    }
    return ParseWav(bytes, out);
}

} // namespace zplatform::media
