/*
 * Builds and parses the byte layouts of the protocol and does no input or output itself. A
 * finished body gets its header from snac() and its frame from flap(); in the other direction
 * FrameReader::next() yields a frame, parseSnac() takes off the header, and the parser for that
 * body reads on from the same Reader. Framing, SNAC headers and plain TLVs are big-endian, while
 * relay headers and family 0x15 payloads are little-endian. A parser that returns false may leave
 * its result partly filled; the contact info parsers return nothing and keep what they could read.
 */
#include "icq2000/Wire.h"

#include "icq2000/MD5.h"

#include <charconv>
#include <cstring>

namespace ICQ2000::wire {
namespace {

constexpr char kRoastTable[16] = {'\xF3', '\x26', '\x81', '\xC4', '\x39', '\x86', '\xDB', '\x92',
                                  '\x71', '\xA3', '\xB9', '\xE6', '\x53', '\x7A', '\x95', '\x7C'};

// Goes into the sign-on hash, so a change of one byte makes the digest differ from the one the
// server computes.
constexpr std::string_view kAimConstant = "AOL Instant Messenger (SM)";
constexpr std::string_view kClientIdString = "ICQ Inc. - Product of ICQ (TM).2000b.4.63.1.3279.85";

// The three capabilities differ only in their fourth byte (49, 44, 4E), so a match has to compare
// more than the start.
constexpr uint8_t kCapServerRelay[16] = {0x09, 0x46, 0x13, 0x49, 0x4C, 0x7F, 0x11, 0xD1,
                                         0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
constexpr uint8_t kCapIcq[16] = {0x09, 0x46, 0x13, 0x44, 0x4C, 0x7F, 0x11, 0xD1,
                                 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
constexpr uint8_t kCapUtf8[16] = {0x09, 0x46, 0x13, 0x4E, 0x4C, 0x7F, 0x11, 0xD1,
                                  0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};

// Borrows the bytes without copying; the array must outlive the view.
std::string_view asView(const uint8_t* p, size_t n) {
    return std::string_view(reinterpret_cast<const char*>(p), n);
}

std::string_view asView(const Cookie& c) {
    return asView(c.data(), c.size());
}

// Shared by both kinds of login. The numbers repeat the end of kClientIdString (4, 63, 1, 3279,
// 85), so the two must change together.
void writeClientIdent(Writer& w) {
    w.tlv(0x0003, kClientIdString)
        .tlv16(0x0016, 0x010A)
        .tlv16(0x0017, 4)
        .tlv16(0x0018, 63)
        .tlv16(0x0019, 1)
        .tlv16(0x001A, 3279)
        .tlv32(0x0014, 85)
        .tlv(0x000F, "en")
        .tlv(0x000E, "us");
}

void writeMultiConn(Writer& w, bool on) {
    if (on)
        w.tlv(0x004A, std::string_view("\x03", 1));
}

// The common start of the message bodies: cookie, channel, and the recipient's UIN as decimal text
// rather than as a number.
void writeRecipient(Writer& w, const Cookie& cookie, uint16_t channel, uint32_t to) {
    w.bytes(asView(cookie)).be16(channel).bstr(std::to_string(to));
}

// Each flag is an empty TLV whose presence alone means yes; a flag that is off is left out.
void writeDeliveryFlags(Writer& w, bool storeOffline, bool serverAck) {
    if (serverAck)
        w.tlv(0x0003, "");
    if (storeOffline)
        w.tlv(0x0006, "");
}

// The two headers of the server-relay extension data (TLV 0x2711).
void writeRelayHeaders(Writer& w, uint16_t sequence) {
    // 0x001B is the length of what follows in this header: 2 + 16 + 2 + 4 + 1 + 2 = 27 bytes. A
    // field added here must be counted there.
    w.le16(0x001B).le16(7).bytes(std::string(16, '\0')).le16(0).le32(3).u8(0).le16(sequence);
    // The second header holds 2 + 12 = 14 bytes, hence 0x000E, and repeats the sequence.
    w.le16(0x000E).le16(sequence).bytes(std::string(12, '\0'));
}

// Skips both relay headers, taking the sequence out of the first.
bool skipRelayHeaders(Reader& r, uint16_t& sequence, bool& plugin) {
    uint16_t len1 = r.le16();
    // Reading inside the stated length leaves r right after the header, even when that is longer
    // than the fields known here.
    Reader h1 = r.sub(len1);
    h1.skip(2);
    std::string_view guid = h1.bytes(16);
    // A GUID other than zero marks a plugin message. The explicit 16 is needed because a view made
    // from the literal alone would end at its first NUL.
    plugin = guid.size() == 16 && guid != std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    h1.skip(2 + 4 + 1);
    // When the skips already ran past this header the sequence becomes 0; the call itself fails
    // only if r overruns.
    sequence = h1.ok() ? h1.le16() : 0;
    uint16_t len2 = r.le16();
    r.skip(len2);
    return r.ok();
}

bool hasCap(std::string_view caps, const uint8_t* cap) {
    // Compares whole 16-byte entries; a shorter tail is ignored.
    for (size_t i = 0; i + 16 <= caps.size(); i += 16)
        if (std::memcmp(caps.data() + i, cap, 16) == 0)
            return true;
    return false;
}

} // namespace

// ---- framing -------------------------------------------------------------------------------

Bytes flap(uint8_t channel, uint16_t seq, std::string_view data) {
    Writer w;
    // The header takes 1 + 1 + 2 + 2 = 6 bytes, the figure that FrameReader::next() and
    // TcpConnection::send() count with. The length field has 16 bits, so data may hold at most
    // 65535 bytes.
    w.u8(0x2A).u8(channel).be16(seq).be16(static_cast<uint16_t>(data.size())).bytes(data);
    return w.take();
}

Bytes snac(uint16_t family, uint16_t subtype, uint16_t flags, uint32_t requestId,
           std::string_view body) {
    Writer w;
    w.be16(family).be16(subtype).be16(flags).be32(requestId).bytes(body);
    return w.take();
}

// Consumes nothing until a whole frame is buffered, so after NeedMore the same header is parsed
// again on the next call. The owner calls it until it stops returning GotFrame, since one read may
// bring several frames.
FrameReader::Result FrameReader::next(Frame& out, std::string& error) {
    if (buffered() < 6) {
        // A wrong first byte is reported at once instead of waiting for a header that may not
        // come.
        if (buffered() > 0 && m_buf[m_pos] != 0x2A) {
            error = "bad frame marker";
            return Broken;
        }
        return NeedMore;
    }
    Reader r(std::string_view(m_buf).substr(m_pos));
    uint8_t marker = r.u8();
    uint8_t channel = r.u8();
    uint16_t seq = r.be16();
    uint16_t length = r.be16();
    if (marker != 0x2A) {
        error = "bad frame marker";
        return Broken;
    }
    // Checked before waiting for the body, so an oversized length cannot make the buffer grow
    // towards it.
    if (length > m_max) {
        error = "frame of " + std::to_string(length) + " bytes is over the limit";
        return Broken;
    }
    // With a length of 10 and 12 bytes buffered, 12 is less than 16 and m_pos stays where it is.
    if (buffered() < 6u + length)
        return NeedMore;
    out.channel = channel;
    out.seq = seq;
    out.data.assign(m_buf, m_pos + 6, length);
    m_pos += 6u + length;
    // As with the output queue, consumed bytes are dropped when nothing is left or once 64 KB of
    // them have piled up, which spares a move of the tail for each small frame.
    if (m_pos == m_buf.size()) {
        m_buf.clear();
        m_pos = 0;
    } else if (m_pos > 65536) {
        m_buf.erase(0, m_pos);
        m_pos = 0;
    }
    return GotFrame;
}

bool FrameReader::holdsBareClose() const {
    // Marker, channel 4 and a two-byte sequence without a length field. next() needs 6 bytes and
    // would answer NeedMore to these four, so the owner has to ask for this case separately.
    return buffered() == 4 && m_buf[m_pos] == 0x2A && m_buf[m_pos + 1] == 0x04;
}

void FrameReader::clear() {
    m_buf.clear();
    m_pos = 0;
}

bool parseSnac(Reader& r, SnacHeader& h) {
    h.family = r.be16();
    h.subtype = r.be16();
    h.flags = r.be16();
    h.requestId = r.be32();
    // This flag announces a length-prefixed block before the body; skipping it leaves r at the
    // body proper.
    if (h.flags & 0x8000)
        r.skip(r.be16());
    return r.ok();
}

// ---- TLVs ----------------------------------------------------------------------------------

bool TlvList::parse(Reader& r, int count) {
    // A negative count reads to the end of the reader. Otherwise exactly count TLVs are taken and
    // what follows stays unread, which parseUserInfo() relies on.
    for (int i = 0; count < 0 ? !r.atEnd() : i < count; ++i) {
        uint16_t type = r.be16();
        uint16_t len = r.be16();
        std::string_view value = r.bytes(len);
        if (!r.ok())
            return false;
        m_tlvs.push_back({type, value});
    }
    return r.ok();
}

std::optional<std::string_view> TlvList::get(uint16_t type) const {
    // When a type occurs twice, the first one wins.
    for (const Tlv& t : m_tlvs)
        if (t.type == type)
            return t.value;
    return std::nullopt;
}

uint32_t TlvList::number(uint16_t type, uint32_t fallback) const {
    auto v = get(type);
    // The fallback stands for a missing TLV, not for one whose value is zero.
    return v ? beValue(*v) : fallback;
}

// ---- sign-on -------------------------------------------------------------------------------

Bytes roast(std::string_view password) {
    // XOR with a table that repeats every 16 bytes: byte 16 uses entry 0 again. Applying it twice
    // gives the password back.
    Bytes out(password);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ kRoastTable[i % 16]);
    return out;
}

// Hashes key, password and constant in that order. With strong set, the password is replaced by
// its own MD5, fed in as 16 raw bytes and not as hex text.
std::array<uint8_t, 16> md5Digest(std::string_view key, std::string_view password, bool strong) {
    MD5 md;
    md.update(key);
    if (strong) {
        auto inner = MD5::digest(password);
        md.update(asView(inner.data(), inner.size()));
    } else {
        md.update(password);
    }
    md.update(kAimConstant);
    return md.finish();
}

Bytes helloData() {
    // The same four bytes as the be32(1) that opens the other connection data; the explicit length
    // keeps the leading zeros.
    return Bytes("\0\0\0\x01", 4);
}

// Signs on in one step, with the roasted password in the first frame and no key requested
// beforehand.
Bytes legacyLoginData(uint32_t uin, std::string_view password, bool multiConnFlag) {
    Writer w;
    w.be32(1).tlv(0x0001, std::to_string(uin)).tlv(0x0002, roast(password));
    writeClientIdent(w);
    writeMultiConn(w, multiConnFlag);
    return w.take();
}

Bytes keyRequestBody(uint32_t uin) {
    Writer w;
    w.tlv(0x0001, std::to_string(uin)).tlv(0x004B, "").tlv(0x005A, "");
    return w.take();
}

Bytes md5LoginBody(uint32_t uin, const std::array<uint8_t, 16>& digest, bool strong,
                   bool multiConnFlag) {
    Writer w;
    w.tlv(0x0001, std::to_string(uin)).tlv(0x0025, asView(digest.data(), digest.size()));
    // Tells the server that the digest was made from the hashed password, so strong must have the
    // value that md5Digest() was given.
    if (strong)
        w.tlv(0x004C, "");
    writeClientIdent(w);
    writeMultiConn(w, multiConnFlag);
    return w.take();
}

// Carries the cookie from parseAuthAnswer() to the server which that answer named.
Bytes cookieHelloData(std::string_view cookie) {
    Writer w;
    w.be32(1).tlv(0x0006, cookie);
    return w.take();
}

// True means the answer was readable, not that sign-on succeeded: a refusal also returns true,
// with errorCode filled in and success left as it was.
bool parseAuthAnswer(Reader& r, AuthAnswer& out) {
    TlvList tlvs;
    if (!tlvs.parse(r))
        return false;
    auto bos = tlvs.get(0x0005);
    auto cookie = tlvs.get(0x0006);
    out.errorCode = static_cast<uint16_t>(tlvs.number(0x0008));
    // Success needs both an address and a cookie that is not empty; an address that does not parse
    // fails the whole answer.
    if (bos && cookie && !cookie->empty()) {
        if (!splitHostPort(*bos, out.bosHost, out.bosPort))
            return false;
        out.cookie = Bytes(*cookie);
        out.success = true;
    }
    return true;
}

DisconnectedEvent::Reason reasonForAuthError(uint16_t code) {
    switch (code) {
    case 0x0001:
    case 0x0007:
    case 0x0008:
        return DisconnectedEvent::FAILED_BADUSERNAME;
    case 0x0016:
    case 0x0017:
    case 0x0018:
    case 0x001D:
        return DisconnectedEvent::FAILED_TURBOING;
    case 0x0003:
    case 0x0004:
    case 0x0005:
        return DisconnectedEvent::FAILED_BADPASSWORD;
    default:
        return DisconnectedEvent::FAILED_UNKNOWN;
    }
}

// Splits at the last colon. "host:5190" gives port 5190 and "host" alone gives port 0, meaning
// none was named, while "host:", "host:0" and "host:5190x" are refused.
bool splitHostPort(std::string_view address, std::string& host, uint16_t& port) {
    size_t colon = address.rfind(':');
    port = 0;
    if (colon == std::string_view::npos) {
        host = std::string(address);
        return !host.empty();
    }
    host = std::string(address.substr(0, colon));
    std::string_view digits = address.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end pointer catches trailing characters, and the wider type lets 70000 be refused
    // instead of wrapping into a valid port.
    if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return !host.empty();
}

// ---- BOS set-up ----------------------------------------------------------------------------

Bytes familyVersionsBody() {
    // clientReadyBody() lists the same families and versions; the two tables must stay in step.
    static const uint16_t pairs[][2] = {{0x0001, 3}, {0x0002, 1}, {0x0003, 1}, {0x0015, 1},
                                        {0x0004, 1}, {0x0006, 1}, {0x0009, 1}, {0x000A, 1}};
    Writer w;
    for (const auto& p : pairs)
        w.be16(p[0]).be16(p[1]);
    return w.take();
}

Bytes rateAckBody(const std::vector<uint16_t>& classes) {
    Writer w;
    for (uint16_t c : classes)
        w.be16(c);
    return w.take();
}

bool parseRateClasses(Reader& r, std::vector<uint16_t>& classes) {
    uint16_t count = r.be16();
    // The bound stops a bad count before anything is stored.
    if (!r.ok() || count > 64)
        return false;
    // Class records are 35 bytes (family 1 version 3) or 31 bytes (version 2).
    size_t recordSize = r.remaining() >= count * 35u ? 35 : 31;
    for (uint16_t i = 0; i < count; ++i) {
        // Only the class id at the head of each record is kept; sub() steps over the rest. Ids are
        // appended, so the caller passes an empty vector for a fresh list.
        Reader rec = r.sub(recordSize);
        classes.push_back(rec.be16());
    }
    return r.ok();
}

Bytes locationInfoBody() {
    Writer caps;
    // parseUserInfo() looks for the first and the last of these in other users' capabilities.
    caps.bytes(asView(kCapServerRelay, 16)).bytes(asView(kCapIcq, 16)).bytes(asView(kCapUtf8, 16));
    Writer w;
    w.tlv(0x0005, caps.data());
    return w.take();
}

Bytes icbmParamsBody() {
    Writer w;
    w.be16(0).be32(3).be16(8000).be16(999).be16(999).be16(0).be16(0);
    return w.take();
}

Bytes buddyListBody(const std::vector<uint32_t>& uins) {
    Writer w;
    for (uint32_t uin : uins)
        w.bstr(std::to_string(uin));
    return w.take();
}

Bytes clientReadyBody() {
    static const uint16_t families[][2] = {{0x0001, 3}, {0x0002, 1}, {0x0003, 1}, {0x0015, 1},
                                           {0x0004, 1}, {0x0006, 1}, {0x0009, 1}, {0x000A, 1}};
    Writer w;
    for (const auto& f : families)
        w.be16(f[0]).be16(f[1]).be16(f[0] == 0x0002 ? 0x0101 : 0x0110).be16(0x028A);
    return w.take();
}

// The words combine bits: NA is 0x0004 plus the away bit, and DND is the occupied word 0x0011 plus
// 0x0002. Invisibility is a separate bit on top, so away and invisible gives 0x0101.
uint16_t statusWord(Status st, bool invisible) {
    uint16_t word = 0;
    switch (st) {
    case STATUS_AWAY:
        word = 0x0001;
        break;
    case STATUS_NA:
        word = 0x0005;
        break;
    case STATUS_OCCUPIED:
        word = 0x0011;
        break;
    case STATUS_DND:
        word = 0x0013;
        break;
    case STATUS_FREEFORCHAT:
        word = 0x0020;
        break;
    default:
        word = 0x0000;
        break;
    }
    return invisible ? static_cast<uint16_t>(word | 0x0100) : word;
}

// The order of the tests matters because the words overlap. 0x0013 also has the occupied and away
// bits, so DND comes first, and away is tested last. The invisible bit is not looked at.
Status decodeStatus(uint16_t word) {
    if (word & 0x0002)
        return STATUS_DND;
    if (word & 0x0004)
        return STATUS_NA;
    if (word & 0x0010)
        return STATUS_OCCUPIED;
    if (word & 0x0020)
        return STATUS_FREEFORCHAT;
    if (word & 0x0001)
        return STATUS_AWAY;
    return STATUS_ONLINE;
}

Bytes setStatusBody(uint16_t word, uint16_t flags, bool withDcInfo) {
    Writer w;
    // Flags take the high half and the status word the low half: flags 0x0001 with word 0x0005
    // give 0x00010005. parseUserInfo() splits it the same way.
    w.tlv32(0x0006, (static_cast<uint32_t>(flags) << 16) | word);
    if (withDcInfo) {
        Writer dc;
        dc.be32(0).be32(0).u8(4).be16(7).be32(0).be32(0x50).be32(3).be32(0).be32(0).be32(0).be16(0);
        w.tlv16(0x0008, 0).tlv(0x000C, dc.data());
    }
    return w.take();
}

// ---- presence ------------------------------------------------------------------------------

uint32_t parseUin(std::string_view text) {
    // The whole text must be digits that fit 32 bits: "12a", an empty text and 4294967296 all give
    // 0. Callers can therefore treat 0 as no UIN.
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return 0;
    return value;
}

bool parseUserInfo(Reader& r, UserInfo& out) {
    out.uin = parseUin(r.bstr());
    r.skip(2); // warning level
    uint16_t count = r.be16();
    TlvList tlvs;
    // The count bounds the list, so r then stands at whatever follows the user block.
    if (!r.ok() || !tlvs.parse(r, count))
        return false;
    // hasStatus tells a missing status from an online one, whose word is 0.
    if (auto st = tlvs.get(0x0006)) {
        uint32_t v = beValue(*st);
        out.hasStatus = true;
        out.statusWord = static_cast<uint16_t>(v & 0xFFFF);
        out.statusFlags = static_cast<uint16_t>(v >> 16);
    }
    if (auto caps = tlvs.get(0x000D)) {
        out.capAdvanced = hasCap(*caps, kCapServerRelay);
        out.capUnicode = hasCap(*caps, kCapUtf8);
    }
    out.signonTime = tlvs.number(0x0003);
    // A sender whose name is not a number makes the block fail, even if the rest was well formed.
    return out.uin != 0;
}

// ---- messages ------------------------------------------------------------------------------

Bytes ch1MessageBody(const Cookie& cookie, uint32_t to, std::string_view text, uint16_t charset,
                     bool storeOffline, bool serverAck) {
    Writer frags;
    frags.u8(0x05).u8(0x01).be16(1).u8(0x01);
    // The fragment length covers charset and subset, two bytes each, besides the text: 5 bytes of
    // text give 9.
    frags.u8(0x01).u8(0x01).be16(static_cast<uint16_t>(text.size() + 4)).be16(charset).be16(0);
    frags.bytes(text);
    Writer w;
    writeRecipient(w, cookie, 1, to);
    w.tlv(0x0002, frags.data());
    writeDeliveryFlags(w, storeOffline, serverAck);
    return w.take();
}

Bytes ch4MessageBody(const Cookie& cookie, uint32_t to, uint32_t from, uint8_t type,
                     std::string_view text, bool storeOffline, bool serverAck) {
    Writer data;
    // The sender's UIN goes in once more, little-endian; parseChannel4() reads the same layout.
    data.le32(from).u8(type).u8(0).lnts(text);
    Writer w;
    writeRecipient(w, cookie, 4, to);
    w.tlv(0x0005, data.data());
    writeDeliveryFlags(w, storeOffline, serverAck);
    return w.take();
}

// Asks for an away text by sending a relay message with no text of its own; the type comes from
// awayRequestType().
Bytes ch2AwayRequestBody(const Cookie& cookie, uint32_t to, uint8_t type, uint16_t ownStatus,
                         uint16_t sequence) {
    Writer ext;
    writeRelayHeaders(ext, sequence);
    ext.u8(type).u8(0x03).le16(ownStatus).le16(0x0001).lnts("");
    Writer rv;
    // The cookie of the outer header is repeated inside the rendezvous block, ahead of the
    // capability it addresses.
    rv.be16(0).bytes(asView(cookie)).bytes(asView(kCapServerRelay, 16));
    rv.tlv16(0x000A, 1).tlv(0x000F, "").tlv(0x2711, ext.data());
    Writer w;
    writeRecipient(w, cookie, 2, to);
    w.tlv(0x0005, rv.data()).tlv(0x0003, "");
    return w.take();
}

// Unlike the request, an acknowledgement has no TLVs: the relay headers come right after the
// reason 3. parseClientAck() reads this layout, and the sequence should be that of the message
// answered.
Bytes ch2AckBody(const Cookie& cookie, uint32_t to, uint8_t type, uint8_t flags,
                 uint16_t acceptStatus, uint16_t sequence, std::string_view text) {
    Writer w;
    writeRecipient(w, cookie, 2, to);
    w.be16(0x0003);
    writeRelayHeaders(w, sequence);
    w.u8(type).u8(flags).le16(acceptStatus).le16(0).lnts(text);
    // Plain text carries two colour values at its end, the 8 bytes that parseChannel2() skips.
    if (type == kMsgText)
        w.be32(0).be32(0xFFFFFFFF);
    return w.take();
}

uint8_t awayRequestType(Status st) {
    switch (st) {
    case STATUS_OCCUPIED:
        return 0xE9;
    case STATUS_NA:
        return 0xEA;
    case STATUS_DND:
        return 0xEB;
    case STATUS_FREEFORCHAT:
        return 0xEC;
    default:
        return 0xE8;
    }
}

// Online and free for chat both map to 0, a plain acceptance.
uint16_t acceptStatus(Status own) {
    switch (own) {
    case STATUS_AWAY:
        return 0x0004;
    case STATUS_NA:
        return 0x000E;
    case STATUS_OCCUPIED:
        return 0x000C;
    case STATUS_DND:
        return 0x000F;
    default:
        return 0x0000;
    }
}

namespace {

// Walks the fragments and keeps those with id 1, in order and each with its own charset. Others
// are stepped over, so a message without text returns true with no parts added.
bool parseChannel1(std::string_view data, IncomingMessage& out) {
    Reader r(data);
    while (!r.atEnd()) {
        uint8_t id = r.u8();
        r.u8(); // version
        uint16_t len = r.be16();
        Reader frag = r.sub(len);
        if (!r.ok())
            return false;
        if (id != 0x01)
            continue;
        TextPart part;
        part.charset = frag.be16();
        frag.be16(); // subset
        part.text = Bytes(frag.rest());
        // A text fragment too short for its charset and subset fails; one with nothing after them
        // gives an empty part.
        if (!frag.ok())
            return false;
        out.parts.push_back(std::move(part));
    }
    return true;
}

bool parseChannel4(std::string_view data, IncomingMessage& out) {
    Reader r(data);
    r.le32(); // the sender's UIN again
    out.type = r.u8();
    out.flags = r.u8();
    out.text = r.lnts();
    return r.ok();
}

// True means readable, not that there is a message to show: other rendezvous types and
// capabilities return early with ch2Relay untouched, and a plugin message sets it to false.
bool parseChannel2(std::string_view data, IncomingMessage& out) {
    Reader r(data);
    uint16_t rvType = r.be16();
    // The inner copy of the cookie; parseIncomingMessage() takes the outer one.
    r.skip(8);
    std::string_view cap = r.bytes(16);
    TlvList inner;
    if (!r.ok() || !inner.parse(r))
        return false;
    if (rvType != 0 || cap != asView(kCapServerRelay, 16))
        return true; // not an ICQ message: file, chat or cancel
    auto ext = inner.get(0x2711);
    if (!ext)
        return true;
    Reader e(*ext);
    bool plugin = false;
    if (!skipRelayHeaders(e, out.ch2Sequence, plugin))
        return false;
    out.type = e.u8();
    out.flags = e.u8();
    out.ch2Status = e.le16();
    e.le16(); // priority
    out.text = e.lnts();
    if (!e.ok())
        return false;
    out.ch2Relay = !plugin;
    // Everything from here on is optional. A missing or cut tail leaves ch2Utf8 as it was and the
    // message still counts.
    if (out.type == kMsgText && e.remaining() >= 8) {
        e.skip(8); // colours
        uint32_t guidLen = e.le32();
        if (e.ok() && guidLen <= e.remaining()) {
            std::string_view guid = e.bytes(guidLen);
            // The text is kCapUtf8 written as hex; searching for it, rather than comparing, allows
            // for braces around it.
            out.ch2Utf8 = guid.find("0946134E-4C7F-11D1-8222-444553540000") != guid.npos;
        }
    }
    return true;
}

} // namespace

bool parseIncomingMessage(Reader& r, IncomingMessage& out) {
    std::string_view cookie = r.bytes(8);
    out.channel = r.be16();
    // Must come before the memcpy below, as a cookie cut short would hold fewer than 8 bytes.
    if (!r.ok() || !parseUserInfo(r, out.sender))
        return false;
    std::memcpy(out.cookie.data(), cookie.data(), 8);
    TlvList tlvs;
    if (!tlvs.parse(r))
        return false;
    out.offlineTime = tlvs.number(0x0016);
    switch (out.channel) {
    case 1:
        if (auto d = tlvs.get(0x0002))
            return parseChannel1(*d, out);
        return false;
    case 2:
        if (auto d = tlvs.get(0x0005))
            return parseChannel2(*d, out);
        return false;
    case 4:
        if (auto d = tlvs.get(0x0005))
            return parseChannel4(*d, out);
        return false;
    // A message on another channel still delivers its sender and cookie, with nothing decoded.
    default:
        return true;
    }
}

bool parseClientAck(Reader& r, ClientAck& out) {
    std::string_view cookie = r.bytes(8);
    out.channel = r.be16();
    out.uin = parseUin(r.bstr());
    out.reason = r.be16();
    if (!r.ok())
        return false;
    std::memcpy(out.cookie.data(), cookie.data(), 8);
    // Only a channel 2 reply with reason 3 is read further; for others the cookie, UIN and reason
    // are the whole result.
    if (out.channel != 2 || out.reason != 3)
        return true;
    uint16_t sequence = 0;
    bool plugin = false;
    if (!skipRelayHeaders(r, sequence, plugin))
        return false;
    out.type = r.u8();
    out.flags = r.u8();
    out.status = r.le16();
    r.le16(); // priority
    out.text = r.lnts();
    return r.ok();
}

// Keeps empty fields: n separators give n + 1 entries, so an empty text yields one empty field and
// a separator at the end yields a last empty one.
std::vector<std::string> splitFields(std::string_view text) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t sep = text.find('\xFE', start);
        if (sep == std::string_view::npos) {
            fields.emplace_back(text.substr(start));
            return fields;
        }
        fields.emplace_back(text.substr(start, sep - start));
        start = sep + 1;
    }
}

Bytes joinFields(const std::vector<std::string>& fields) {
    Bytes out;
    for (size_t i = 0; i < fields.size(); ++i) {
        // No separator before the first field, so splitFields() returns the same list for one or
        // more fields that do not contain the separator themselves.
        if (i)
            out += '\xFE';
        out += fields[i];
    }
    return out;
}

// ---- family 0x15 ---------------------------------------------------------------------------

Bytes metaBody(uint32_t ownUin, uint16_t type, uint16_t sequence, std::string_view data) {
    Writer payload;
    // The chunk size counts the UIN, type and sequence (4 + 2 + 2 = 8) and the data, but not its
    // own two bytes: 6 bytes of data give 14.
    payload.le16(static_cast<uint16_t>(8 + data.size())).le32(ownUin).le16(type).le16(sequence);
    payload.bytes(data);
    Writer w;
    w.tlv(0x0001, payload.data());
    return w.take();
}

Bytes metaData(uint16_t subtype, std::string_view data) {
    Writer w;
    w.le16(subtype).bytes(data);
    return w.take();
}

Bytes fullInfoData(uint32_t uin) {
    Writer w;
    w.le32(uin);
    return metaData(kFullInfo, w.data());
}

Bytes searchNameData(std::string_view first, std::string_view last, std::string_view nick) {
    Writer w;
    w.lnts(first).lnts(last).lnts(nick);
    return metaData(kSearchName, w.data());
}

Bytes searchEmailData(std::string_view email) {
    Writer w;
    w.lnts(email);
    return metaData(kSearchEmail, w.data());
}

Bytes searchUinData(uint32_t uin) {
    Writer w;
    w.le32(uin);
    return metaData(kSearchUin, w.data());
}

namespace {

void tlvText(Writer& w, uint16_t type, std::string_view text) {
    // An empty criterion is left out of the search instead of being sent as an empty value.
    if (text.empty())
        return;
    Writer v;
    v.lnts(text);
    w.tlvLE(type, v.data());
}

void ageBounds(AgeRange range, uint16_t& lo, uint16_t& hi) {
    static const uint16_t bounds[][2] = {{0, 0},   {18, 22}, {23, 29},   {30, 39},
                                         {40, 49}, {50, 59}, {60, 10000}};
    // The enum value picks the row, so the table must follow the order of AgeRange; a value
    // outside the enum falls back to row 0.
    int i = (range >= range_NoRange && range <= range_60_above) ? range : 0;
    lo = bounds[i][0];
    hi = bounds[i][1];
}

} // namespace

// Adds a TLV for each criterion that is set. These TLVs use the little-endian form, unlike those
// of the SNAC bodies.
Bytes searchTlvData(const WhitePagesQuery& q) {
    Writer w;
    tlvText(w, 0x0140, q.first);
    tlvText(w, 0x014A, q.last);
    tlvText(w, 0x0154, q.nick);
    tlvText(w, 0x015E, q.email);
    if (q.age != range_NoRange) {
        uint16_t lo, hi;
        ageBounds(q.age, lo, hi);
        Writer v;
        v.le16(lo).le16(hi);
        w.tlvLE(0x0168, v.data());
    }
    if (q.sex != SEX_UNSPECIFIED)
        w.tlvLE(0x017C, std::string(1, static_cast<char>(q.sex)));
    if (q.language) {
        Writer v;
        v.le16(q.language);
        w.tlvLE(0x0186, v.data());
    }
    tlvText(w, 0x0190, q.city);
    tlvText(w, 0x019A, q.state);
    if (q.country) {
        Writer v;
        v.le16(q.country);
        w.tlvLE(0x01A4, v.data());
    }
    tlvText(w, 0x01AE, q.company);
    tlvText(w, 0x01B8, q.department);
    tlvText(w, 0x01C2, q.position);
    if (q.onlineOnly)
        w.tlvLE(0x0230, std::string_view("\x01", 1));
    return metaData(kSearchTlv, w.data());
}

Bytes setBasicData(const Contact& self) {
    const MainHomeInfo& h = self.getMainHomeInfo();
    Writer w;
    // The fields have no tags, so their order is the format; parseBasicInfo() reads names, address
    // and numbers in the same order.
    w.lnts(self.getAlias()).lnts(self.getFirstName()).lnts(self.getLastName());
    w.lnts(self.getEmail()).lnts(h.city).lnts(h.state).lnts(h.phone).lnts(h.fax);
    w.lnts(h.street).lnts(h.cellular).lnts(h.zip);
    w.le16(h.country).u8(static_cast<uint8_t>(h.timezone)).u8(0);
    return metaData(kSetBasic, w.data());
}

Bytes setMoreData(const HomepageInfo& hp) {
    Writer w;
    w.le16(hp.age).u8(hp.sex).lnts(hp.homepage).le16(hp.birth_year).u8(hp.birth_month);
    w.u8(hp.birth_day).u8(hp.lang1).u8(hp.lang2).u8(hp.lang3);
    return metaData(kSetMore, w.data());
}

Bytes setNotesData(std::string_view about) {
    Writer w;
    w.lnts(about);
    return metaData(kSetNotes, w.data());
}

Bytes setPermissionsData(bool authRequired) {
    Writer w;
    // The first byte is inverted: 0 means that authorization is required, which is also how
    // parseBasicInfo() reads it.
    w.u8(authRequired ? 0 : 1).u8(0).u8(0).u8(0);
    return metaData(kSetPermissions, w.data());
}

Bytes setPasswordData(std::string_view password) {
    Writer w;
    w.lnts(password);
    return metaData(kSetPassword, w.data());
}

bool parseMetaReply(Reader& r, MetaReply& out) {
    TlvList tlvs;
    if (!tlvs.parse(r))
        return false;
    auto payload = tlvs.get(0x0001);
    if (!payload)
        return false;
    Reader p(*payload);
    uint16_t chunk = p.le16();
    // Trust the smaller of the chunk size and the TLV length.
    Reader body = p.sub(std::min<size_t>(chunk, p.remaining()));
    out.ownUin = body.le32();
    out.type = body.le16();
    out.sequence = body.le16();
    // Only this type has a subtype and a result byte; for others those members keep their values
    // and data begins right after the sequence.
    if (out.type == kMetaReply) {
        out.subtype = body.le16();
        out.result = body.u8();
    }
    if (!body.ok())
        return false;
    out.data = Reader(body.rest());
    return true;
}

// Reads a fixed layout and refuses a sender of 0. The date is stored as it came;
// offlineTimestamp() checks its ranges.
bool parseOfflineMessage(Reader& r, OfflineMessage& out) {
    out.sender = r.le32();
    out.year = r.le16();
    out.month = r.u8();
    out.day = r.u8();
    out.hour = r.u8();
    out.minute = r.u8();
    out.type = r.u8();
    out.flags = r.u8();
    out.text = r.lnts();
    return r.ok() && out.sender != 0;
}

std::time_t offlineTimestamp(const OfflineMessage& m) {
    // 0 stands for an unusable date, so the caller can fall back to another time.
    if (m.year < 1970 || m.month < 1 || m.month > 12 || m.day < 1 || m.day > 31 || m.hour > 23 ||
        m.minute > 59)
        return 0;
    // Days from the civil date (proleptic Gregorian), UTC.
    int y = m.year - (m.month <= 2 ? 1 : 0);
    // The year is counted from March, which puts the leap day last; January and February belong to
    // the year before. For 1 January 1970 y is 1969, era 4, yoe 369, mp 10, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0 days.
    int era = y / 400;
    int yoe = y - era * 400;
    int mp = (m.month + 9) % 12;
    // The fraction gives the days before each month counted from March: 0 for March, 31 for April,
    // 61 for May.
    int doy = (153 * mp + 2) / 5 + m.day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = era * 146097L + doe - 719468L;
    return static_cast<std::time_t>(days * 86400L + m.hour * 3600L + m.minute * 60L);
}

void parseBasicInfo(Reader r, Contact& c) {
    MainHomeInfo& h = c.getMainHomeInfo();
    // Stores a string only if it was read whole, so a reply that is cut short does not blank the
    // fields it no longer carries.
    auto text = [&r](auto setter) {
        if (!r.atEnd()) {
            std::string s = r.lnts();
            if (r.ok())
                setter(s);
        }
    };
    text([&](const std::string& s) { c.setAlias(s); });
    text([&](const std::string& s) { c.setFirstName(s); });
    text([&](const std::string& s) { c.setLastName(s); });
    text([&](const std::string& s) { c.setEmail(s); });
    text([&](const std::string& s) { h.city = s; });
    text([&](const std::string& s) { h.state = s; });
    text([&](const std::string& s) { h.phone = s; });
    text([&](const std::string& s) { h.fax = s; });
    text([&](const std::string& s) { h.street = s; });
    text([&](const std::string& s) { h.cellular = s; });
    text([&](const std::string& s) { h.zip = s; });
    if (r.remaining() >= 2)
        h.country = r.le16();
    if (r.remaining() >= 1)
        h.timezone = static_cast<signed char>(r.u8());
    if (r.remaining() >= 1)
        c.setAuthReq(r.u8() == 0);
}

void parseMoreInfo(Reader r, Contact& c) {
    HomepageInfo& hp = c.getHomepageInfo();
    if (r.remaining() >= 2) {
        uint16_t age = r.le16();
        // The age has 16 bits on the wire and one byte here; 300 becomes 255 instead of wrapping
        // to 44.
        hp.age = static_cast<unsigned char>(age > 255 ? 255 : age);
    }
    if (r.remaining() >= 1)
        hp.sex = r.u8();
    if (!r.atEnd()) {
        std::string s = r.lnts();
        if (r.ok())
            hp.homepage = s;
    }
    // The birth date is taken as a group or not at all, so no half of a new date mixes with an old
    // one.
    if (r.remaining() >= 4) {
        hp.birth_year = r.le16();
        hp.birth_month = r.u8();
        hp.birth_day = r.u8();
    }
    if (r.remaining() >= 3) {
        hp.lang1 = r.u8();
        hp.lang2 = r.u8();
        hp.lang3 = r.u8();
    }
}

void parseWorkInfo(Reader r, Contact& c) {
    WorkInfo& w = c.getWorkInfo();
    // Pointers in wire order. The country lies between two runs of strings, hence the second table
    // below.
    std::string* fields[] = {&w.city, &w.state, &w.phone, &w.fax, &w.street, &w.zip};
    for (std::string* f : fields) {
        if (r.atEnd())
            return;
        std::string s = r.lnts();
        // After a string that overruns, the position of the rest is unknown, so reading stops and
        // the fields stored so far stay.
        if (!r.ok())
            return;
        *f = s;
    }
    if (r.remaining() >= 2)
        w.country = r.le16();
    std::string* more[] = {&w.company_name, &w.company_dept, &w.company_position};
    for (std::string* f : more) {
        if (r.atEnd())
            return;
        std::string s = r.lnts();
        if (!r.ok())
            return;
        *f = s;
    }
    if (r.remaining() >= 2)
        w.occupation = r.le16();
    if (!r.atEnd()) {
        std::string s = r.lnts();
        if (r.ok())
            w.company_web = s;
    }
}

void parseNotes(Reader r, Contact& c) {
    std::string s = r.lnts();
    if (r.ok())
        c.setAboutInfo(s);
}

namespace {

// Fields before a failure are already written to hit, so the caller must not use it after false.
bool parseHitRecord(Reader& r, SearchHit& hit) {
    hit.uin = r.le32();
    hit.nick = r.lnts();
    hit.first = r.lnts();
    hit.last = r.lnts();
    hit.email = r.lnts();
    hit.authRequired = r.u8() == 0;
    hit.online = r.le16();
    hit.sex = r.u8();
    hit.age = r.le16();
    return r.ok() && hit.uin != 0;
}

} // namespace

// Accepts a record with or without a length in front. The last record of a search may also end
// with a count of the matches not sent, returned in usersLeft, which is 0 otherwise.
bool parseSearchHit(Reader r, bool last, SearchHit& hit, uint32_t& usersLeft) {
    usersLeft = 0;
    size_t trailer = last ? 4 : 0;
    if (r.remaining() < 2 + trailer)
        return false;
    // Reads from a copy, so that r still stands at the start if the two bytes turn out not to be a
    // length.
    Reader probe = r;
    uint16_t length = probe.le16();
    // Taken as a length only if it accounts for every byte: a last record of 50 bytes must come in
    // a body of 2 + 50 + 4 = 56.
    if (static_cast<size_t>(length) + 2 + trailer == r.remaining()) {
        r.le16();
        Reader rec = r.sub(length);
        if (!parseHitRecord(rec, hit))
            return false;
        if (last)
            usersLeft = r.le32();
        return r.ok();
    }
    // No record length (one revival server's dialect).
    if (!parseHitRecord(r, hit))
        return false;
    // The trailer is optional in this form; without it usersLeft stays 0.
    if (last && r.remaining() >= 4)
        usersLeft = r.le32();
    return true;
}

} // namespace ICQ2000::wire
