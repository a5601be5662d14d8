// MD5 message digest (RFC 1321), for the MD5 sign-on. Internal to the library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ICQ2000 {

class MD5 {
public:
    MD5();
    void update(std::string_view data);
    std::array<uint8_t, 16> finish();

    static std::array<uint8_t, 16> digest(std::string_view data);
    static std::string hex(const std::array<uint8_t, 16>& d);

private:
    void block(const uint8_t* p);
    uint32_t m_state[4];
    uint64_t m_length = 0;
    uint8_t m_buffer[64];
    size_t m_used = 0;
};

} // namespace ICQ2000
