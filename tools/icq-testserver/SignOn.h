// Both login paths (legacy channel 1 and MD5 family 0x17), the BOS hand-over with
// its cookie, and the set-up exchanges that precede "client ready".
#pragma once

#include "Wire.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace icqtest {

class Connection;
class ServerCore;

// Auth error codes of the login answer (TLV 0x0008).
namespace autherror {
constexpr uint16_t kUnknownUin = 0x0001;
constexpr uint16_t kWrongPassword = 0x0005;
constexpr uint16_t kBadInput = 0x0006;
constexpr uint16_t kTooFrequent = 0x0018;
} // namespace autherror

class SignOn {
public:
    explicit SignOn(ServerCore& core) : core_(core) {}

    void Greet(Connection& connection);
    // Channel 1 from the client. False: malformed.
    bool OnHello(Connection& connection, std::string_view data);
    // Family 0x17 SNACs.
    bool OnLoginSnac(Connection& connection, const SnacHeader& header, std::string_view body);
    // Family 0x01 and the rights requests of families 0x02, 0x03, 0x04 and 0x09.
    bool OnSetupSnac(Connection& connection, const SnacHeader& header, std::string_view body);

private:
    bool LegacyLogin(Connection& connection, const std::vector<Tlv>& tlvs);
    bool BosLogin(Connection& connection, std::string_view cookie);
    bool KeyRequest(Connection& connection, const SnacHeader& header, std::string_view body);
    bool Md5Login(Connection& connection, const SnacHeader& header, std::string_view body);
    // 0 when the password is right, else the auth error code.
    uint16_t CheckLogin(uint32_t uin, std::string_view password, std::string_view md5Key,
                        std::string_view digest);
    std::string LoginAnswer(std::string_view uinText, uint16_t error);
    void FinishLogin(Connection& connection);
    void SendFamilyVersions(Connection& connection, const SnacHeader& header,
                            std::string_view body);
    void SendRateInfo(Connection& connection, const SnacHeader& header);

    ServerCore& core_;
};

bool ParseUinText(std::string_view text, uint32_t& uin);

} // namespace icqtest
