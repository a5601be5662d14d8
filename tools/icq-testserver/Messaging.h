// ICBM (family 0x04): relay on channels 1, 2 and 4, server acks and errors,
// offline storage, client acks, typing notices, and the answers of bots.
#pragma once

#include "Wire.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icqtest {

class Connection;
class ServerCore;
struct Bot;
struct StoredMessage;

class Messaging {
public:
    explicit Messaging(ServerCore& core) : core_(core) {}

    // Family 0x04 (except the rights request). False: malformed.
    bool OnSnac(Connection& connection, const SnacHeader& header, std::string_view body);

    // A channel-1 message from `from` to the signed-on session of `to`.
    bool DeliverText(uint32_t from, uint32_t to, std::string_view text);
    // A channel-4 message (an authorization notice, say) from `from` to `to`,
    // stored when `to` is offline.
    void DeliverChannel4(uint32_t from, uint32_t to, uint8_t type, std::string_view text);
    // Hands a stored channel-1 message of the kind 0x0041 cannot carry to its owner.
    void DeliverStoredChannel1(Connection& to, const StoredMessage& message);

private:
    struct Outgoing {
        std::string cookie;
        uint16_t channel = 0;
        uint32_t to = 0;
        std::vector<Tlv> tlvs;
    };

    bool SendMessage(Connection& sender, const SnacHeader& header, std::string_view body);
    bool RelayClientAck(Connection& sender, std::string_view body);
    bool RelayTyping(Connection& sender, std::string_view body);
    void Relay(Connection& recipient, uint32_t from, const Outgoing& message);
    // Stores a channel-1 or channel-4 message; false when it cannot be stored.
    bool Store(uint32_t from, const Outgoing& message);
    void SendServerAck(Connection& sender, uint32_t requestId, const Outgoing& message);
    void SendError(Connection& sender, uint32_t requestId, uint16_t code);

    void BotAnswer(const Bot& bot, Connection& sender, const Outgoing& message);
    void BotAnswerChannel1(const Bot& bot, Connection& sender, std::string_view data);
    void BotAnswerChannel4(const Bot& bot, Connection& sender, std::string_view data);
    void BotAnswerChannel2(const Bot& bot, Connection& sender, const Outgoing& message,
                           std::string_view data);
    void SendFromBot(const Bot& bot, Connection& to, uint16_t channel, std::string_view cookie,
                     std::string_view tlvs);

    ServerCore& core_;
};

// Builds the TLV 0x0002 value of a channel-1 message (charset 0, subset 0).
std::string Channel1Data(std::string_view text, uint16_t charset = 0);
// Builds the TLV 0x0005 value of a channel-4 message.
std::string Channel4Data(uint32_t from, uint8_t type, uint8_t flags, std::string_view text);

} // namespace icqtest
