/*
 * Queues outgoing frames in the connection's output buffer, and queues nothing more once closing
 * has begun.
 */
#include "Connection.h"

namespace icqtest {

void Connection::SendFlap(uint8_t channel, std::string_view data) {
    if (closing_) {
        return;
    }
    output_ += BuildFlap(channel, nextSequence_, data);
    // The sequence number stays within 15 bits: 0x7FFF is followed by 0.
    nextSequence_ = static_cast<uint16_t>((nextSequence_ + 1) & 0x7FFF);
}

void Connection::SendSnac(uint16_t family, uint16_t subtype, uint16_t flags, uint32_t requestId,
                          std::string_view body) {
    SendFlap(2, BuildSnac(family, subtype, flags, requestId, body));
}

void Connection::SendRaw(std::string_view bytes) {
    if (!closing_) {
        output_.append(bytes);
    }
}

} // namespace icqtest
