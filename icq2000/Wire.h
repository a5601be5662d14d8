// OSCAR/ICQ wire format: FLAP and SNAC framing, the sign-on packets, ICBM
// messages, presence and the family 0x15 payloads. Pure functions with no state
// of their own, so that each can be checked against known byte sequences.
// Internal to the library.
#pragma once

#include "icq2000/Buffer.h"
#include "icq2000/Contact.h"
#include "icq2000/constants.h"
#include "icq2000/events.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ICQ2000::wire {

// ---- framing -------------------------------------------------------------------------------

enum Channel : uint8_t { kHello = 1, kSnac = 2, kFlapError = 3, kClose = 4, kKeepAlive = 5 };

struct Frame {
    uint8_t channel = 0;
    uint16_t seq = 0;
    Bytes data;
};

Bytes flap(uint8_t channel, uint16_t seq, std::string_view data);
Bytes snac(uint16_t family, uint16_t subtype, uint16_t flags, uint32_t requestId,
           std::string_view body);

// Cuts FLAP frames out of a byte stream. Bytes are only buffered up to one frame
// of at most maxFrame data bytes; anything else is a broken stream.
class FrameReader {
public:
    enum Result { NeedMore, GotFrame, Broken };
    explicit FrameReader(size_t maxFrame) : m_max(maxFrame) {}
    void setMaxFrame(size_t maxFrame) { m_max = maxFrame; }
    void append(std::string_view bytes) { m_buf.append(bytes); }
    Result next(Frame& out, std::string& error);
    // A bare "2A 04 ss ss" left at end of stream: a sign-off without TLVs.
    bool holdsBareClose() const;
    size_t buffered() const { return m_buf.size() - m_pos; }
    void clear();

private:
    Bytes m_buf;
    size_t m_pos = 0;
    size_t m_max;
};

struct SnacHeader {
    uint16_t family = 0, subtype = 0, flags = 0;
    uint32_t requestId = 0;
};

// Reads the SNAC header and skips the flag-0x8000 prefix. False when malformed.
bool parseSnac(Reader& r, SnacHeader& h);

// ---- TLVs ----------------------------------------------------------------------------------

struct Tlv {
    uint16_t type;
    std::string_view value;
};

class TlvList {
public:
    // Reads TLVs until the reader ends (count < 0) or count TLVs; false when one overruns.
    bool parse(Reader& r, int count = -1);
    // The first TLV of that type, if any.
    std::optional<std::string_view> get(uint16_t type) const;
    bool has(uint16_t type) const { return get(type).has_value(); }
    uint32_t number(uint16_t type, uint32_t fallback = 0) const;

private:
    std::vector<Tlv> m_tlvs;
};

// ---- sign-on -------------------------------------------------------------------------------

Bytes roast(std::string_view password);
std::array<uint8_t, 16> md5Digest(std::string_view key, std::string_view password, bool strong);

Bytes helloData(); // 00 00 00 01
Bytes legacyLoginData(uint32_t uin, std::string_view password, bool multiConnFlag);
Bytes keyRequestBody(uint32_t uin); // SNAC 17/06
Bytes md5LoginBody(uint32_t uin, const std::array<uint8_t, 16>& digest, bool strong,
                   bool multiConnFlag); // SNAC 17/02
Bytes cookieHelloData(std::string_view cookie);

struct AuthAnswer {
    bool success = false;
    std::string bosHost;
    uint16_t bosPort = 0; // 0 when the address carried none
    Bytes cookie;
    uint16_t errorCode = 0; // 0 when none was given
};
// TLV chain of a channel-4 login answer or the body of SNAC 17/03.
bool parseAuthAnswer(Reader& r, AuthAnswer& out);
DisconnectedEvent::Reason reasonForAuthError(uint16_t code);
// Splits "host[:port]"; false when empty or the port is not a number 1..65535.
bool splitHostPort(std::string_view address, std::string& host, uint16_t& port);

// ---- BOS set-up ----------------------------------------------------------------------------

Bytes familyVersionsBody();                              // 01/17
Bytes rateAckBody(const std::vector<uint16_t>& classes); // 01/08
// Class ids out of 01/07 (either record size); false when malformed.
bool parseRateClasses(Reader& r, std::vector<uint16_t>& classes);
Bytes locationInfoBody();                               // 02/04
Bytes icbmParamsBody();                                 // 04/02
Bytes buddyListBody(const std::vector<uint32_t>& uins); // 03/04, 03/05, 09/05, 09/07
Bytes clientReadyBody();                                // 01/02

uint16_t statusWord(Status st, bool invisible);
Status decodeStatus(uint16_t word);
Bytes setStatusBody(uint16_t word, uint16_t flags, bool withDcInfo); // 01/1E

// ---- presence ------------------------------------------------------------------------------

struct UserInfo {
    uint32_t uin = 0;
    bool hasStatus = false;
    uint16_t statusWord = 0;
    uint16_t statusFlags = 0;
    bool capAdvanced = false, capUnicode = false;
    uint32_t signonTime = 0;
};
bool parseUserInfo(Reader& r, UserInfo& out);
uint32_t parseUin(std::string_view text); // 0 when not a decimal UIN

// ---- messages ------------------------------------------------------------------------------

using Cookie = std::array<uint8_t, 8>;

enum Ch4Type : uint8_t {
    kMsgText = 0x01,
    kMsgUrl = 0x04,
    kMsgAuthReq = 0x06,
    kMsgAuthDeny = 0x07,
    kMsgAuthGrant = 0x08,
    kMsgServer = 0x09,
    kMsgAdded = 0x0C,
    kMsgWebPager = 0x0D,
    kMsgEmailEx = 0x0E,
    kMsgContacts = 0x13,
    kMsgPlugin = 0x1A,
    kMsgAwayFirst = 0xE8,
    kMsgAwayLast = 0xEC
};

enum Charset : uint16_t { kAscii = 0x0000, kUcs2 = 0x0002, kLocal8Bit = 0x0003 };

Bytes ch1MessageBody(const Cookie& cookie, uint32_t to, std::string_view text, uint16_t charset,
                     bool storeOffline, bool serverAck);
Bytes ch4MessageBody(const Cookie& cookie, uint32_t to, uint32_t from, uint8_t type,
                     std::string_view text, bool storeOffline, bool serverAck);
Bytes ch2AwayRequestBody(const Cookie& cookie, uint32_t to, uint8_t type, uint16_t ownStatus,
                         uint16_t sequence);
// 04/0B answer to a channel-2 message.
Bytes ch2AckBody(const Cookie& cookie, uint32_t to, uint8_t type, uint8_t flags,
                 uint16_t acceptStatus, uint16_t sequence, std::string_view text);
uint8_t awayRequestType(Status st);
// The accept-status of an answer to a channel-2 message for the own status:
// always one that says "accepted", with the reason the user may be slow.
uint16_t acceptStatus(Status own);

struct TextPart {
    uint16_t charset;
    Bytes text;
};

struct IncomingMessage {
    Cookie cookie{};
    uint16_t channel = 0;
    UserInfo sender;
    // channel 1
    std::vector<TextPart> parts;
    // channels 2 and 4 (and offline messages)
    uint8_t type = 0, flags = 0;
    Bytes text;
    // channel 2
    bool ch2Relay = false; // server-relay capability, rendezvous request
    uint16_t ch2Sequence = 0;
    uint16_t ch2Status = 0;
    bool ch2Utf8 = false;
    uint32_t offlineTime = 0; // TLV 0x0016 (stored offline), 0 otherwise
};
// Body of 04/07. False when malformed; channels it does not know parse as
// channel only.
bool parseIncomingMessage(Reader& r, IncomingMessage& out);

struct ClientAck {
    Cookie cookie{};
    uint16_t channel = 0;
    uint32_t uin = 0;
    uint16_t reason = 0;
    uint8_t type = 0, flags = 0;
    uint16_t status = 0;
    Bytes text;
};
bool parseClientAck(Reader& r, ClientAck& out); // 04/0B

// Splits on 0xFE.
std::vector<std::string> splitFields(std::string_view text);
Bytes joinFields(const std::vector<std::string>& fields);

// ---- family 0x15 ---------------------------------------------------------------------------

enum MetaType : uint16_t {
    kOfflineRequest = 0x003C,
    kOfflineDelete = 0x003E,
    kOfflineMessage = 0x0041,
    kOfflineEnd = 0x0042,
    kMetaRequest = 0x07D0,
    kMetaReply = 0x07DA
};

enum MetaSubtype : uint16_t {
    kSetBasic = 0x03EA,
    kSetMore = 0x03FD,
    kSetNotes = 0x0406,
    kSetPermissions = 0x0424,
    kSetPassword = 0x042E,
    kFullInfo = 0x04B2,
    kSearchName = 0x0515,
    kSearchUin = 0x051F,
    kSearchEmail = 0x0529,
    kSearchTlv = 0x055F,
    kAckBasic = 0x0064,
    kAckMore = 0x0078,
    kAckNotes = 0x0082,
    kAckPermissions = 0x00A0,
    kAckPassword = 0x00AA,
    kReplyBasic = 0x00C8,
    kReplyWork = 0x00D2,
    kReplyMore = 0x00DC,
    kReplyNotes = 0x00E6,
    kReplyEmails = 0x00EB,
    kReplyInterests = 0x00F0,
    kReplyAffiliations = 0x00FA,
    kReplyShort = 0x0104,
    kReplyHomepageCat = 0x010E,
    kFoundOld = 0x0190,
    kLastFoundOld = 0x019A,
    kFound = 0x01A4,
    kLastFound = 0x01AE
};

constexpr uint8_t kResultOk = 0x0A;
constexpr uint8_t kResultFailed = 0x14;

// SNAC 15/02 body: TLV 1 around the little-endian payload.
Bytes metaBody(uint32_t ownUin, uint16_t type, uint16_t sequence, std::string_view data);
// Data of a 07D0 request: subtype then the request's own data.
Bytes metaData(uint16_t subtype, std::string_view data);

Bytes fullInfoData(uint32_t uin);
Bytes searchNameData(std::string_view first, std::string_view last, std::string_view nick);
Bytes searchEmailData(std::string_view email);
Bytes searchUinData(uint32_t uin);

struct WhitePagesQuery {
    std::string nick, first, last, email, city, state, company, department, position;
    AgeRange age = range_NoRange;
    Sex sex = SEX_UNSPECIFIED;
    uint8_t language = 0;
    uint16_t country = 0;
    bool onlineOnly = false;
};
Bytes searchTlvData(const WhitePagesQuery& q);

Bytes setBasicData(const Contact& self);
Bytes setMoreData(const HomepageInfo& hp);
Bytes setNotesData(std::string_view about);
Bytes setPermissionsData(bool authRequired);
Bytes setPasswordData(std::string_view password);

struct MetaReply {
    uint32_t ownUin = 0;
    uint16_t type = 0, sequence = 0;
    uint16_t subtype = 0; // 07DA only
    uint8_t result = 0;   // 07DA only
    Reader data;          // what follows (after the result byte for 07DA)
};
// Body of 15/03. False when malformed.
bool parseMetaReply(Reader& r, MetaReply& out);

struct OfflineMessage {
    uint32_t sender = 0;
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0;
    uint8_t type = 0, flags = 0;
    Bytes text;
};
bool parseOfflineMessage(Reader& r, OfflineMessage& out);
std::time_t offlineTimestamp(const OfflineMessage& m); // UTC; 0 when the date is invalid

// Detail parts fill the contact as far as the data goes.
void parseBasicInfo(Reader r, Contact& c);
void parseMoreInfo(Reader r, Contact& c);
void parseWorkInfo(Reader r, Contact& c);
void parseNotes(Reader r, Contact& c);

struct SearchHit {
    uint32_t uin = 0;
    std::string nick, first, last, email;
    bool authRequired = false;
    uint16_t online = 0;
    uint8_t sex = 0;
    uint16_t age = 0;
};
// Data of 01A4/01AE after the result byte. usersLeft is set for the last record.
// False when the data holds no record.
bool parseSearchHit(Reader r, bool last, SearchHit& hit, uint32_t& usersLeft);

} // namespace ICQ2000::wire
