// Password checks of both sign-on paths: MD5 (RFC 1321) for the family-0x17
// digests and the XOR roasting of the legacy channel-1 login.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace icqtest {

using Md5Digest = std::array<uint8_t, 16>;

// Incremental MD5.
class Md5 {
public:
    Md5();
    void Update(std::string_view bytes);
    Md5Digest Finish();

    static Md5Digest Of(std::string_view bytes);

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 4> state_;
    std::array<uint8_t, 64> pending_{};
    size_t pendingSize_ = 0;
    uint64_t totalBytes_ = 0;
};

std::string DigestBytes(const Md5Digest& digest);

// XOR with the fixed 16-byte table; applying it twice gives the input back.
std::string Roast(std::string_view password);

// MD5(key ‖ password ‖ "AOL Instant Messenger (SM)").
Md5Digest WeakLoginDigest(std::string_view key, std::string_view password);
// MD5(key ‖ MD5(password) ‖ "AOL Instant Messenger (SM)").
Md5Digest StrongLoginDigest(std::string_view key, std::string_view password);

// True when `digest` is either form for this key and password.
bool LoginDigestMatches(std::string_view digest, std::string_view key, std::string_view password);

} // namespace icqtest
