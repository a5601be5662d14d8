// The ICQ extension family 0x15: offline messages, user details, white-pages
// searches, and changes of the user's own details and password.
#pragma once

#include "Wire.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icqtest {

class Connection;
class ServerCore;
struct Account;

class MetaService {
public:
    explicit MetaService(ServerCore& core) : core_(core) {}

    // SNAC(15,02). False: malformed.
    bool OnSnac(Connection& connection, const SnacHeader& header, std::string_view body);

private:
    struct Request {
        uint32_t requestId = 0;
        uint16_t sequence = 0;
        uint16_t subtype = 0;
    };

    void SendOfflineMessages(Connection& connection, const Request& request);
    void DeleteOfflineMessages(Connection& connection);
    bool MetaRequest(Connection& connection, Request& request, std::string_view data);

    void FullInfo(Connection& connection, const Request& request, uint32_t uin);
    void ShortInfo(Connection& connection, const Request& request, uint32_t uin);
    bool SetDetails(Connection& connection, const Request& request, std::string_view data);
    void SearchResults(Connection& connection, const Request& request,
                       const std::vector<const Account*>& hits);

    // One 15/03 reply: type 0x07DA with subtype and result, or another type.
    void Reply(Connection& connection, const Request& request, uint16_t type,
               std::string_view payload, bool more);
    void MetaReply(Connection& connection, const Request& request, uint16_t subtype, uint8_t result,
                   std::string_view data, bool more);
    void Unsupported(Connection& connection, const Request& request, std::string_view payload);

    ServerCore& core_;
};

} // namespace icqtest
