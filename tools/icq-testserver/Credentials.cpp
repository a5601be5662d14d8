/*
 * Computes MD5 digests and the two login digests built on them, and applies the XOR roasting.
 * Input to Md5 collects in a 64-byte buffer, and each time that is full it is mixed into the four
 * state words; finishing adds the padding through the same path and then reads the digest from the
 * state. The login digests feed key, password part and constant one after another, so the order of
 * those updates is part of the result.
 */
#include "Credentials.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace icqtest {

namespace {

// Per-step constants: the integer part of |sin(i + 1)| * 2^32.
const std::array<uint32_t, 64>& SineTable() {
    static const std::array<uint32_t, 64> table = [] {
        std::array<uint32_t, 64> values{};
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] =
                static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
        }
        return values;
    }();
    return table;
}

constexpr std::array<uint32_t, 16> kShifts = {7, 12, 17, 22, 5, 9,  14, 20,
                                              4, 11, 16, 23, 6, 10, 15, 21};

// The count must be 1 to 31, since a shift by 32 is undefined; kShifts holds 4 to 23.
uint32_t RotateLeft(uint32_t value, uint32_t count) {
    return value << count | value >> (32 - count);
}

uint32_t LoadLe32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

constexpr std::array<uint8_t, 16> kRoastTable = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                                                 0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};

constexpr std::string_view kAimConstant = "AOL Instant Messenger (SM)";

} // namespace

Md5::Md5() : state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476} {}

void Md5::Block(const uint8_t* block) {
    std::array<uint32_t, 16> words{};
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = LoadLe32(block + 4 * i);
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (uint32_t step = 0; step < 64; ++step) {
        // Four rounds of 16 steps; each has its own mixing function and its own order of reading
        // the words. Step 16, for example, reads word (5 * 16 + 1) % 16 = 1.
        const uint32_t round = step / 16;
        uint32_t mixed = 0;
        uint32_t index = 0;
        switch (round) {
        case 0:
            mixed = (b & c) | (~b & d);
            index = step;
            break;
        case 1:
            mixed = (d & b) | (~d & c);
            index = (5 * step + 1) % 16;
            break;
        case 2:
            mixed = b ^ c ^ d;
            index = (3 * step + 5) % 16;
            break;
        default:
            mixed = c ^ (b | ~d);
            index = (7 * step) % 16;
            break;
        }
        const uint32_t sum = a + mixed + SineTable()[step] + words[index];
        a = d;
        d = c;
        c = b;
        b = b + RotateLeft(sum, kShifts[round * 4 + step % 4]);
    }
    // The block's result is added to the old state, not stored over it, so every earlier block
    // keeps its influence.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::Update(std::string_view bytes) {
    totalBytes_ += bytes.size();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        const size_t take = std::min(left, pending_.size() - pendingSize_);
        std::memcpy(pending_.data() + pendingSize_, data, take);
        pendingSize_ += take;
        data += take;
        left -= take;
        // A full buffer is used up at once, so pendingSize_ is below 64 whenever Update returns.
        // Finish relies on that.
        if (pendingSize_ == pending_.size()) {
            Block(pending_.data());
            pendingSize_ = 0;
        }
    }
}

// Ends the computation: the padding goes into the state, so the object cannot take more input for
// the same digest afterwards.
Md5Digest Md5::Finish() {
    // Taken before the padding is added, because Update counts those bytes too.
    const uint64_t bitLength = totalBytes_ * 8;
    std::string padding(1, '\x80');
    const size_t afterMarker = (pendingSize_ + 1) % 64;
    // Zeros up to byte 56 of a block leave room for the 8-byte length. With 55 bytes pending no
    // zero is needed; with 56 the length no longer fits, and 63 zeros lead into a second block.
    padding.append(afterMarker <= 56 ? 56 - afterMarker : 120 - afterMarker, '\0');
    for (int i = 0; i < 8; ++i) {
        padding.push_back(static_cast<char>(bitLength >> (8 * i)));
    }
    Update(padding);
    Md5Digest digest{};
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
        }
    }
    return digest;
}

Md5Digest Md5::Of(std::string_view bytes) {
    Md5 md5;
    md5.Update(bytes);
    return md5.Finish();
}

std::string DigestBytes(const Md5Digest& digest) {
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string Roast(std::string_view password) {
    std::string out(password);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] =
            static_cast<char>(static_cast<uint8_t>(out[i]) ^ kRoastTable[i % kRoastTable.size()]);
    }
    return out;
}

Md5Digest WeakLoginDigest(std::string_view key, std::string_view password) {
    Md5 md5;
    md5.Update(key);
    md5.Update(password);
    md5.Update(kAimConstant);
    return md5.Finish();
}

Md5Digest StrongLoginDigest(std::string_view key, std::string_view password) {
    Md5 md5;
    md5.Update(key);
    md5.Update(DigestBytes(Md5::Of(password)));
    md5.Update(kAimConstant);
    return md5.Finish();
}

// Compares the raw 16 bytes, so a digest of another length simply does not match.
bool LoginDigestMatches(std::string_view digest, std::string_view key, std::string_view password) {
    return digest == DigestBytes(WeakLoginDigest(key, password)) ||
           digest == DigestBytes(StrongLoginDigest(key, password));
}

} // namespace icqtest
