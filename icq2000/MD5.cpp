/*
 * Computes a digest piece by piece: input gathers in a 64-byte buffer, each full buffer is folded
 * into four state words, and finishing adds padding and the message length before the words are
 * written out. An object serves one message only, because finishing does not restore the starting
 * state.
 */
#include "icq2000/MD5.h"

#include <cmath>
#include <cstring>

namespace ICQ2000 {
namespace {

constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// K[i] = floor(2^32 * |sin(i + 1)|), computed once.
struct SineTable {
    uint32_t k[64];
    SineTable() {
        for (int i = 0; i < 64; ++i)
            k[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    }
};

const SineTable& sines() {
    // Built on first use and shared by all digests afterwards.
    static const SineTable table;
    return table;
}

// c must lie between 1 and 31, since a shift by 32 is undefined; the shift table holds 4 to 23.
uint32_t rotl(uint32_t x, uint32_t c) {
    return (x << c) | (x >> (32 - c));
}

} // namespace

MD5::MD5() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void MD5::block(const uint8_t* p) {
    // Words are assembled low byte first whatever the host's byte order. The top byte is widened
    // to unsigned first, so that it is not shifted into the sign bit of an int.
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = p[i * 4] | (p[i * 4 + 1] << 8) | (p[i * 4 + 2] << 16) |
               (static_cast<uint32_t>(p[i * 4 + 3]) << 24);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    const uint32_t* k = sines().k;
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f, g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round visits the 16 words in another order: step 16 takes word 81 % 16 = 1,
            // step 17 word 86 % 16 = 6.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t next = b + rotl(a + f + k[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void MD5::update(std::string_view data) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    size_t n = data.size();
    m_length += n;
    while (n > 0) {
        size_t take = std::min(n, sizeof m_buffer - m_used);
        std::memcpy(m_buffer + m_used, p, take);
        m_used += take;
        p += take;
        n -= take;
        if (m_used == sizeof m_buffer) {
            block(m_buffer);
            m_used = 0;
        }
    }
}

std::array<uint8_t, 16> MD5::finish() {
    // Taken before padding, because update() counts the padding bytes too.
    uint64_t bits = m_length * 8;
    static const uint8_t pad[64] = {0x80};
    // Padding ends 8 bytes short of a full block and is at least one byte long: 55 bytes used give
    // 1, 56 give 64, which spills into another block.
    size_t padLen = (m_used < 56) ? 56 - m_used : 120 - m_used;
    update(std::string_view(reinterpret_cast<const char*>(pad), padLen));
    uint8_t len[8];
    for (int i = 0; i < 8; ++i)
        len[i] = static_cast<uint8_t>(bits >> (8 * i));
    update(std::string_view(reinterpret_cast<const char*>(len), 8));
    std::array<uint8_t, 16> out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = static_cast<uint8_t>(m_state[i] >> (8 * j));
    return out;
}

std::array<uint8_t, 16> MD5::digest(std::string_view data) {
    MD5 md;
    md.update(data);
    return md.finish();
}

std::string MD5::hex(const std::array<uint8_t, 16>& d) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

} // namespace ICQ2000
