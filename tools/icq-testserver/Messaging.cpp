/*
 * Handles the message family (0x04) of signed-on sessions. A message is parsed and checked, then
 * goes to the recipient's live session, to a bot, or into the offline store, or it is refused with
 * an error SNAC. Acks and typing notices are passed on to live sessions only. What reaches a
 * client as 04/07 carries the sender block built by the server. The handlers return false only
 * when the body cannot be parsed; a refused message still returns true. Storing and bot answers
 * rely on the checks SendMessage made before.
 */
#include "Messaging.h"

#include "Connection.h"
#include "ServerCore.h"
#include "SignOn.h"

#include <ctime>

namespace icqtest {

namespace {

namespace icbmerror {
constexpr uint16_t kNotLoggedIn = 0x0004;
constexpr uint16_t kChannelUnsupported = 0x0009;
constexpr uint16_t kMalformed = 0x000E;
constexpr uint16_t kQueueFull = 0x0017;
} // namespace icbmerror

// The length is given because the value ends in zero bytes, at which a plain C string would stop.
constexpr std::string_view
    kServerRelayCapability("\x09\x46\x13\x49\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00", 16);

constexpr uint16_t kCharsetUcs2 = 0x0002;

// `text` is a view into the parsed data and must not outlive it.
struct TextFragment {
    uint16_t charset = 0;
    uint16_t subset = 0;
    std::string_view text;
};

// The 0x01 fragments of a channel-1 TLV 0x0002 value.
bool ParseChannel1(std::string_view data, std::vector<TextFragment>& fragments) {
    // Each fragment is id, version, 16-bit length and content. The length counts the 4 bytes of
    // charset and subset, so "Hi" has length 6. Fragments with another id are stepped over; empty
    // data succeeds with no fragments.
    ByteReader reader(data);
    while (!reader.AtEnd()) {
        uint8_t id = 0;
        uint8_t version = 0;
        uint16_t length = 0;
        std::string_view content;
        if (!reader.U8(id) || !reader.U8(version) || !reader.U16(length) ||
            !reader.Bytes(length, content)) {
            return false;
        }
        if (id != 0x01) {
            continue;
        }
        ByteReader text(content);
        TextFragment fragment;
        if (!text.U16(fragment.charset) || !text.U16(fragment.subset)) {
            return false;
        }
        fragment.text = text.Rest();
        fragments.push_back(fragment);
    }
    return true;
}

struct Channel4Message {
    uint8_t type = 0;
    uint8_t flags = 0;
    std::string text;
};

// The sender number in the data is read only to get past it; Relay puts the real one in its place.
bool ParseChannel4(std::string_view data, Channel4Message& message) {
    ByteReader reader(data);
    uint32_t sender = 0;
    return reader.U32Le(sender) && reader.U8(message.type) && reader.U8(message.flags) &&
           reader.Lnts(message.text);
}

// The parts of a channel-2 server-relay message that an answer needs.
struct RendezvousMessage {
    std::string_view header1;
    std::string_view header2;
    uint8_t type = 0;
    uint8_t flags = 0;
    std::string text;
};

// The outer block is big-endian, the extension inside TLV 0x2711 little-endian. Both headers are
// kept as raw bytes because the ack returns them unchanged; status and priority are read just to
// reach the text.
bool ParseChannel2(std::string_view data, RendezvousMessage& message) {
    ByteReader reader(data);
    uint16_t kind = 0;
    std::string_view cookie;
    std::string_view capability;
    std::vector<Tlv> inner;
    if (!reader.U16(kind) || !reader.Bytes(8, cookie) || !reader.Bytes(16, capability) ||
        !ParseTlvChain(reader.Rest(), inner)) {
        return false;
    }
    const Tlv* extension = FindTlv(inner, 0x2711);
    // Other kinds of rendezvous, and other capabilities, count as not parsed, so a bot leaves them
    // unanswered.
    if (kind != 0 || capability != kServerRelayCapability || !extension) {
        return false;
    }
    ByteReader ext(extension->value);
    uint16_t length1 = 0;
    uint16_t length2 = 0;
    uint16_t status = 0;
    uint16_t priority = 0;
    return ext.U16Le(length1) && ext.Bytes(length1, message.header1) && ext.U16Le(length2) &&
           ext.Bytes(length2, message.header2) && ext.U8(message.type) && ext.U8(message.flags) &&
           ext.U16Le(status) && ext.U16Le(priority) && ext.Lnts(message.text);
}

// The accept-status an away answer carries for a status word.
uint16_t AcceptStatusFor(uint32_t statusWord) {
    const uint16_t word = static_cast<uint16_t>(statusWord);
    // The status words share bits, so the order of the tests matters: DND (0x0013) also has the
    // bits of occupied and away, and N/A (0x0005) has that of away. 0x00020011 is cut to 0x0011,
    // passes the first two tests and gives 0x000B.
    if (word & 0x0002) {
        return 0x000F; // accepted while DND
    }
    if (word & 0x0004) {
        return 0x000E; // N/A
    }
    if (word & 0x0010) {
        return 0x000B; // accepted while occupied
    }
    if (word & 0x0001) {
        return 0x0004; // away
    }
    return 0x0000;
}

// Puts a zero byte before each character (high byte first), which is right for ASCII only: "E"
// becomes 00 45.
std::string Ucs2FromAscii(std::string_view text) {
    std::string out;
    for (char c : text) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}

std::string RandomCookie(std::mt19937& random) {
    std::string cookie(8, '\0');
    for (char& c : cookie) {
        c = static_cast<char>(random() & 0xFF);
    }
    return cookie;
}

} // namespace

// Writes a short 0x05 fragment and then the text as one 0x01 fragment, the kind ParseChannel1
// collects. The text may have at most 65531 bytes, since its length plus 4 has to fit 16 bits.
std::string Channel1Data(std::string_view text, uint16_t charset) {
    ByteWriter data;
    data.U8(0x05).U8(0x01).U16(1).U8(0x01);
    data.U8(0x01).U8(0x01).U16(static_cast<uint16_t>(text.size() + 4)).U16(charset).U16(0);
    data.Raw(text);
    return data.Take();
}

// Lays the fields out as ParseChannel4 reads them, with the sender number little-endian.
std::string Channel4Data(uint32_t from, uint8_t type, uint8_t flags, std::string_view text) {
    ByteWriter data;
    data.U32Le(from).U8(type).U8(flags).Lnts(text);
    return data.Take();
}

bool Messaging::OnSnac(Connection& connection, const SnacHeader& header, std::string_view body) {
    switch (header.subtype) {
    case 0x06:
        return SendMessage(connection, header, body);
    case 0x0B:
        return RelayClientAck(connection, body);
    case 0x14:
        return RelayTyping(connection, body);
    // Other subtypes are accepted and ignored.
    default:
        return true;
    }
}

bool Messaging::SendMessage(Connection& sender, const SnacHeader& header, std::string_view body) {
    ByteReader reader(body);
    Outgoing message;
    std::string_view cookie;
    std::string_view recipient;
    if (!reader.Bytes(8, cookie) || !reader.U16(message.channel) || !reader.Bstr(recipient) ||
        !ParseTlvChain(reader.Rest(), message.tlvs)) {
        return false;
    }
    message.cookie.assign(cookie);
    const uint32_t id = header.requestId;
    // The channel is checked before the data, because it decides which TLV holds the data.
    if (message.channel != 1 && message.channel != 2 && message.channel != 4) {
        SendError(sender, id, icbmerror::kChannelUnsupported);
        return true;
    }
    const Tlv* data = FindTlv(message.tlvs, message.channel == 1 ? 0x0002 : 0x0005);
    Channel4Message channel4;
    std::vector<TextFragment> fragments;
    // Channel 2 needs only its TLV to be present: a client gets the contents as sent, and only a
    // bot looks inside. From here on the data TLV exists and, on channels 1 and 4, is known to
    // parse.
    const bool dataOk = data && (message.channel == 2 ||
                                 (message.channel == 1 && ParseChannel1(data->value, fragments)) ||
                                 (message.channel == 4 && ParseChannel4(data->value, channel4)));
    if (!dataOk) {
        SendError(sender, id, icbmerror::kMalformed);
        return true;
    }
    const bool wantsAck = FindTlv(message.tlvs, 0x0003) != nullptr;
    // Storing happens only when the sender asked for it with TLV 0x0006, and not for channel 2.
    const bool mayStore = FindTlv(message.tlvs, 0x0006) != nullptr && message.channel != 2;
    if (!ParseUinText(recipient, message.to)) {
        SendError(sender, id, icbmerror::kNotLoggedIn);
    } else if (Connection* target = core_.ReadySession(message.to)) {
        // Channel-4 messages are offered to the server-list code first; when it has dealt with
        // one, the message is not relayed as well, but the sender still gets the ack.
        if (message.channel != 4 || !core_.serverList.DeliverChannel4Auth(
                                        sender.uin, *target, channel4.type, channel4.text)) {
            Relay(*target, sender.uin, message);
        }
        if (wantsAck) {
            SendServerAck(sender, id, message);
        }
    } else if (const Bot* bot = core_.FindBot(message.to)) {
        if (wantsAck) {
            SendServerAck(sender, id, message);
        }
        BotAnswer(*bot, sender, message);
    } else if (!core_.FindAccount(message.to) || !mayStore) {
        SendError(sender, id, icbmerror::kNotLoggedIn);
    } else if (!Store(sender.uin, message)) {
        SendError(sender, id, icbmerror::kQueueFull);
    } else if (wantsAck) {
        SendServerAck(sender, id, message);
    }
    return true;
}

void Messaging::Relay(Connection& recipient, uint32_t from, const Outgoing& message) {
    // Keeps the last channel-1 data sent to this user, under the recipient's UIN, whoever sent it.
    if (const Tlv* data = FindTlv(message.tlvs, 0x0002); data && message.channel == 1) {
        core_.lastChannel1[message.to].assign(data->value);
    }
    ByteWriter body;
    body.Raw(message.cookie).U16(message.channel).Raw(core_.presence.SenderInfoBlock(from));
    for (const Tlv& tlv : message.tlvs) {
        // These two ask the server for an ack and for storing; they do not concern the recipient.
        if (tlv.type == 0x0003 || tlv.type == 0x0006) {
            continue;
        }
        if (message.channel == 4 && tlv.type == 0x0005 && tlv.value.size() >= 4) {
            // The sender field inside is the client's word; the server knows better.
            ByteWriter fixed;
            fixed.U32Le(from).Raw(tlv.value.substr(4));
            body.Tlv(tlv.type, fixed.Data());
        } else {
            body.Tlv(tlv.type, tlv.value);
        }
    }
    recipient.SendSnac(0x04, 0x07, 0, core_.NextServerRequestId(), body.Data());
}

// Parses the data again without looking at the results, and uses the TLV without a null test; both
// hold because SendMessage has already checked the same message. False means that the store is
// full.
bool Messaging::Store(uint32_t from, const Outgoing& message) {
    StoredMessage stored;
    stored.from = from;
    stored.sent = std::time(nullptr);
    if (message.channel == 1) {
        const Tlv* data = FindTlv(message.tlvs, 0x0002);
        std::vector<TextFragment> fragments;
        ParseChannel1(data->value, fragments);
        for (const TextFragment& fragment : fragments) {
            // One UCS-2 fragment is enough to keep the whole TLV value as sent, for
            // DeliverStoredChannel1. Otherwise the fragments' texts are joined and the charset is
            // not kept.
            if (fragment.charset == kCharsetUcs2) {
                stored.channel1Data.assign(data->value);
            }
            stored.text.append(fragment.text);
        }
        // A message is kept in one form only, so the text joined so far is dropped.
        if (!stored.channel1Data.empty()) {
            stored.text.clear();
        }
    } else {
        Channel4Message channel4;
        ParseChannel4(FindTlv(message.tlvs, 0x0005)->value, channel4);
        stored.type = channel4.type;
        stored.flags = channel4.flags;
        stored.text = std::move(channel4.text);
    }
    if (!core_.StoreOffline(message.to, std::move(stored))) {
        core_.Log("the offline store of " + std::to_string(message.to) + " is full");
        return false;
    }
    core_.Log("stored a message from " + std::to_string(from) + " for " +
              std::to_string(message.to));
    return true;
}

// Returns the sender's cookie and request id, by which the client can match the ack to its
// message.
void Messaging::SendServerAck(Connection& sender, uint32_t requestId, const Outgoing& message) {
    ByteWriter body;
    body.Raw(message.cookie).U16(message.channel).Bstr(std::to_string(message.to));
    sender.SendSnac(0x04, 0x0C, 0, requestId, body.Data());
}

void Messaging::SendError(Connection& sender, uint32_t requestId, uint16_t code) {
    ByteWriter body;
    body.U16(code);
    sender.SendSnac(0x04, 0x01, 0, requestId, body.Data());
}

bool Messaging::RelayClientAck(Connection& sender, std::string_view body) {
    ByteReader reader(body);
    std::string_view cookie;
    uint16_t channel = 0;
    std::string_view target;
    uint32_t uin = 0;
    if (!reader.Bytes(8, cookie) || !reader.U16(channel) || !reader.Bstr(target)) {
        return false;
    }
    // An ack for someone who is not signed on is dropped; only a body that cannot be parsed
    // returns false.
    Connection* recipient = ParseUinText(target, uin) ? core_.ReadySession(uin) : nullptr;
    if (recipient) {
        ByteWriter relayed;
        // The name field turns round on the way: it held the target and now holds the sender.
        // Everything after it passes unread.
        relayed.Raw(cookie).U16(channel).Bstr(std::to_string(sender.uin)).Raw(reader.Rest());
        recipient->SendSnac(0x04, 0x0B, 0, core_.NextServerRequestId(), relayed.Data());
    }
    return true;
}

bool Messaging::RelayTyping(Connection& sender, std::string_view body) {
    ByteReader reader(body);
    std::string_view cookie;
    uint16_t channel = 0;
    std::string_view target;
    uint32_t uin = 0;
    if (!reader.Bytes(8, cookie) || !reader.U16(channel) || !reader.Bstr(target)) {
        return false;
    }
    // Works like RelayClientAck: the target is replaced by the sender, and the notice is dropped
    // when nobody is there to get it.
    Connection* recipient = ParseUinText(target, uin) ? core_.ReadySession(uin) : nullptr;
    if (recipient) {
        ByteWriter relayed;
        relayed.Raw(cookie).U16(channel).Bstr(std::to_string(sender.uin)).Raw(reader.Rest());
        recipient->SendSnac(0x04, 0x14, 0, core_.NextServerRequestId(), relayed.Data());
    }
    return true;
}

// For messages that the server creates itself. A user without a ready session gets the message
// through the offline store, with the time of storing.
void Messaging::DeliverChannel4(uint32_t from, uint32_t to, uint8_t type, std::string_view text) {
    Connection* recipient = core_.ReadySession(to);
    if (!recipient) {
        StoredMessage stored;
        stored.from = from;
        stored.sent = std::time(nullptr);
        stored.type = type;
        stored.text.assign(text);
        core_.StoreOffline(to, std::move(stored));
        return;
    }
    ByteWriter body;
    body.Raw(RandomCookie(core_.Random())).U16(4).Raw(core_.presence.SenderInfoBlock(from));
    body.Tlv(0x0005, Channel4Data(from, type, 0, text));
    recipient->SendSnac(0x04, 0x07, 0, core_.NextServerRequestId(), body.Data());
}

// Unlike DeliverChannel4 this stores nothing: false tells the caller that the user has no ready
// session.
bool Messaging::DeliverText(uint32_t from, uint32_t to, std::string_view text) {
    Connection* recipient = core_.ReadySession(to);
    if (!recipient) {
        return false;
    }
    ByteWriter body;
    body.Raw(RandomCookie(core_.Random())).U16(1).Raw(core_.presence.SenderInfoBlock(from));
    body.Tlv(0x0002, Channel1Data(text));
    recipient->SendSnac(0x04, 0x07, 0, core_.NextServerRequestId(), body.Data());
    return true;
}

void Messaging::DeliverStoredChannel1(Connection& to, const StoredMessage& message) {
    ByteWriter body;
    body.Raw(RandomCookie(core_.Random())).U16(1).Raw(core_.presence.SenderInfoBlock(message.from));
    // The stored TLV value goes out byte for byte, so its charsets survive; TLV 0x0016 adds the
    // time at which it was stored.
    body.Tlv(0x0002, message.channel1Data).TlvU32(0x0016, static_cast<uint32_t>(message.sent));
    to.SendSnac(0x04, 0x07, 0, core_.NextServerRequestId(), body.Data());
}

// `tlvs` is an already encoded chain and is appended as it stands.
void Messaging::SendFromBot(const Bot& bot, Connection& to, uint16_t channel,
                            std::string_view cookie, std::string_view tlvs) {
    ByteWriter body;
    body.Raw(cookie).U16(channel).Raw(core_.presence.SenderInfoBlock(bot.uin)).Raw(tlvs);
    to.SendSnac(0x04, 0x07, 0, core_.NextServerRequestId(), body.Data());
}

void Messaging::BotAnswer(const Bot& bot, Connection& sender, const Outgoing& message) {
    // Used without a null test, since SendMessage lets no message through that lacks this TLV.
    const std::string_view data =
        FindTlv(message.tlvs, message.channel == 1 ? 0x0002 : 0x0005)->value;
    switch (message.channel) {
    case 1:
        if (bot.echo) {
            BotAnswerChannel1(bot, sender, data);
        }
        break;
    case 4:
        if (bot.echo) {
            BotAnswerChannel4(bot, sender, data);
        }
        break;
    default:
        // Channel 2 goes on even for a quiet bot, which still has to acknowledge messages and
        // answer away requests.
        BotAnswerChannel2(bot, sender, message, data);
        break;
    }
}

void Messaging::BotAnswerChannel1(const Bot& bot, Connection& sender, std::string_view data) {
    std::vector<TextFragment> fragments;
    ParseChannel1(data, fragments);
    ByteWriter reply;
    reply.U8(0x05).U8(0x01).U16(1).U8(0x01);
    // Only the first fragment gets the prefix, written in that fragment's charset. A plain "Hi"
    // becomes "Echo: Hi", 8 bytes with a length field of 12; later fragments follow unchanged.
    bool first = true;
    for (const TextFragment& fragment : fragments) {
        std::string text;
        if (first) {
            text = fragment.charset == kCharsetUcs2 ? Ucs2FromAscii(kEchoPrefix)
                                                    : std::string(kEchoPrefix);
            first = false;
        }
        text.append(fragment.text);
        // Cut so that the text plus 4 bytes of charset and subset still fits the 16-bit length.
        text = text.substr(0, 0xFFFF - 4);
        reply.U8(0x01).U8(0x01).U16(static_cast<uint16_t>(text.size() + 4));
        reply.U16(fragment.charset).U16(fragment.subset).Raw(text);
    }
    ByteWriter tlvs;
    tlvs.Tlv(0x0002, reply.Data());
    SendFromBot(bot, sender, 1, RandomCookie(core_.Random()), tlvs.Data());
}

void Messaging::BotAnswerChannel4(const Bot& bot, Connection& sender, std::string_view data) {
    Channel4Message message;
    ParseChannel4(data, message);
    std::string answer;
    // Runs for echo bots only, so a quiet bot does not grant authorization requests either.
    switch (message.type) {
    case 0x06: // an authorization request is granted
        answer = Channel4Data(bot.uin, 0x08, 0, "");
        break;
    case 0x07:
    case 0x08:
    case 0x0C:
        return; // notices, not messages
    default:
        // Type and flags are returned as they came, so the answer is the same kind of message as
        // the one received.
        answer = Channel4Data(bot.uin, message.type, message.flags,
                              std::string(kEchoPrefix) + message.text);
        break;
    }
    ByteWriter tlvs;
    tlvs.Tlv(0x0005, answer);
    SendFromBot(bot, sender, 4, RandomCookie(core_.Random()), tlvs.Data());
}

void Messaging::BotAnswerChannel2(const Bot& bot, Connection& sender, const Outgoing& message,
                                  std::string_view data) {
    RendezvousMessage request;
    if (!ParseChannel2(data, request)) {
        return;
    }
    // These types ask for the away message; the ack itself carries the answer, so no separate
    // message follows.
    const bool awayRequest = request.type >= 0xE8 && request.type <= 0xEC;
    // The client ack (04/0B) that the sender waits for.
    ByteWriter ack;
    ack.Raw(message.cookie).U16(2).Bstr(std::to_string(bot.uin)).U16(3);
    // The lengths came from 16-bit fields, so the casts lose nothing.
    ack.U16Le(static_cast<uint16_t>(request.header1.size())).Raw(request.header1);
    ack.U16Le(static_cast<uint16_t>(request.header2.size())).Raw(request.header2);
    ack.U8(request.type).U8(request.flags);
    // An ordinary message is acknowledged with status 0 and an empty text, whatever the bot's
    // status.
    ack.U16Le(awayRequest ? AcceptStatusFor(bot.status) : 0).U16Le(0);
    ack.Lnts(awayRequest ? bot.awayMessage : std::string());
    // The ack of a plain text message has two more 32-bit words after the text.
    if (request.type == 0x01) {
        ack.U32(0).U32(0xFFFFFFFF);
    }
    sender.SendSnac(0x04, 0x0B, 0, core_.NextServerRequestId(), ack.Data());
    // Only plain text is echoed. Other types, and quiet bots, end with the ack that has already
    // been sent.
    if (awayRequest || request.type != 0x01 || !bot.echo) {
        return;
    }
    // The echo, as a channel-2 message of the bot's own.
    const std::string cookie = RandomCookie(core_.Random());
    const uint16_t sequence = 0xFFFF;
    ByteWriter extension;
    // The first header's length, 0x1B, covers what follows it up to the first sequence number: 2 +
    // 16 + 2 + 4 + 1 + 2 = 27 bytes. The second header is 0x0E = 14: the same sequence number
    // again and 12 zero bytes.
    extension.U16Le(0x1B).U16Le(8).Raw(std::string(16, '\0')).U16(0).U32Le(3).U8(0);
    extension.U16Le(sequence).U16Le(0x0E).U16Le(sequence).Raw(std::string(12, '\0'));
    // Follows the order ParseChannel2 reads: type, flags, status, priority, text. Only the low 16
    // bits of the status fit, so 0x00020011 is sent as 0x0011.
    extension.U8(0x01).U8(0).U16Le(static_cast<uint16_t>(bot.status)).U16Le(1);
    extension.Lnts(std::string(kEchoPrefix) + request.text).U32(0).U32Le(0x00FFFFFF);
    ByteWriter rendezvous;
    rendezvous.U16(0).Raw(cookie).Raw(kServerRelayCapability);
    rendezvous.TlvU16(0x000A, 1).Tlv(0x000F, "").Tlv(0x2711, extension.Data());
    ByteWriter tlvs;
    tlvs.Tlv(0x0005, rendezvous.Data());
    SendFromBot(bot, sender, 2, cookie, tlvs.Data());
}

} // namespace icqtest
