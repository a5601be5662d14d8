/*
 * Drives a server over a loopback TCP socket and provides the byte-level encoders and parsers
 * needed for that. Outgoing data is built as strings, wrapped by Snac and SendFrame and written by
 * SendBytes. Incoming bytes collect in buffer_, ReadWireFrame cuts them into frames, and ReadSnac
 * parks frames it was not asked for in kept_, where later reads look first. The login functions
 * and SignOn are scripts on top of this, and their steps must run in protocol order because each
 * waits for the answer to the one before. Failures come back as false, nullopt or a LoginResult
 * with an error, so the calling test decides what they mean.
 */
#include "RawClient.h"

#include <Credentials.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rawtest {

namespace {

// Upper bound on any single wait, so a broken server fails a test instead of hanging it.
constexpr int kGuardMilliseconds = 5000;

// Each byte goes through uint8_t first, since a plain char above 0x7F may be negative and would
// smear its sign over the high byte. The caller must make sure that at + 1 is inside the view.
uint16_t Be16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 |
                                 static_cast<uint8_t>(bytes[at + 1]));
}

uint32_t Be32(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(Be16(bytes, at)) << 16 | Be16(bytes, at + 2);
}

// Only channel 2 carries SNACs, and the header takes 10 bytes: family, subtype and flags at 2
// each, then a 4-byte request ID. A frame of exactly 10 bytes is valid and gives an empty body.
std::optional<SnacReply> AsSnac(const Frame& frame) {
    if (frame.channel != 2 || frame.data.size() < 10) {
        return std::nullopt;
    }
    SnacReply snac;
    snac.family = Be16(frame.data, 0);
    snac.subtype = Be16(frame.data, 2);
    snac.flags = Be16(frame.data, 4);
    snac.requestId = Be32(frame.data, 6);
    snac.body = frame.data.substr(10);
    return snac;
}

// Without a request ID, any SNAC of the family and subtype matches.
bool Matches(const SnacReply& snac, uint16_t family, uint16_t subtype,
             std::optional<uint32_t> requestId) {
    return snac.family == family && snac.subtype == subtype &&
           (!requestId || snac.requestId == *requestId);
}

// Offset of the TLVs after cookie, channel and the sender's user-info block.
std::optional<size_t> IncomingTlvOffset(std::string_view body) {
    if (body.size() < 11) {
        return std::nullopt;
    }
    // The name's length byte sits at offset 10, after 8 cookie bytes and 2 channel bytes. For a
    // six-character name, at becomes 17, the TLV count is read at 19 and the counted TLVs start at
    // 21.
    size_t at = 10;
    at += 1 + static_cast<uint8_t>(body[at]);
    if (at + 4 > body.size()) {
        return std::nullopt;
    }
    const uint16_t count = Be16(body, at + 2);
    at += 4;
    // These counted TLVs belong to the user-info block and are stepped over. A last one that
    // overruns pushes at beyond the body, which the final return turns into nullopt.
    for (uint16_t i = 0; i < count; ++i) {
        if (at + 4 > body.size()) {
            return std::nullopt;
        }
        at += 4 + Be16(body, at + 2);
    }
    return at <= body.size() ? std::optional<size_t>(at) : std::nullopt;
}

} // namespace

std::string FromHex(std::string_view hex) {
    std::string out;
    int nibbles = 0;
    int value = 0;
    for (char c : hex) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        // Every character that is not a hex digit is skipped, even between the two halves of a
        // byte. A single digit left over at the end adds nothing to the output.
        if (digit < 0) {
            continue;
        }
        value = value << 4 | digit;
        if (++nibbles == 2) {
            out.push_back(static_cast<char>(value));
            nibbles = value = 0;
        }
    }
    return out;
}

std::string ToHex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string U8(uint8_t v) {
    return std::string(1, static_cast<char>(v));
}
std::string U16(uint16_t v) {
    return U8(static_cast<uint8_t>(v >> 8)) + U8(static_cast<uint8_t>(v));
}
std::string U32(uint32_t v) {
    return U16(static_cast<uint16_t>(v >> 16)) + U16(static_cast<uint16_t>(v));
}
// The low byte goes first, so 0x07D0 becomes D0 07, where U16 gives 07 D0.
std::string U16Le(uint16_t v) {
    return U8(static_cast<uint8_t>(v)) + U8(static_cast<uint8_t>(v >> 8));
}
std::string U32Le(uint32_t v) {
    return U16Le(static_cast<uint16_t>(v)) + U16Le(static_cast<uint16_t>(v >> 16));
}
std::string Tlv(uint16_t type, std::string_view value) {
    return U16(type) + U16(static_cast<uint16_t>(value.size())) + std::string(value);
}
// The length prefix is one byte, so the text may have at most 255 bytes.
std::string Bstr(std::string_view text) {
    return U8(static_cast<uint8_t>(text.size())) + std::string(text);
}
// The little-endian length counts the closing zero byte: "hi" becomes 03 00 68 69 00, and an empty
// text becomes 01 00 00.
std::string Lnts(std::string_view text) {
    return U16Le(static_cast<uint16_t>(text.size() + 1)) + std::string(text) + U8(0);
}

std::string Snac(uint16_t family, uint16_t subtype, uint32_t requestId, std::string_view body,
                 uint16_t flags) {
    return U16(family) + U16(subtype) + U16(flags) + U32(requestId) + std::string(body);
}

std::string MetaRequestBody(uint32_t owner, uint16_t type, uint16_t sequence,
                            std::string_view data) {
    // The chunk size written before inner does not count its own two bytes. With empty data it is
    // 8: 4 for the owner and 2 each for type and sequence. The enclosing TLV is big-endian while
    // everything inside it is little-endian.
    const std::string inner = U32Le(owner) + U16Le(type) + U16Le(sequence) + std::string(data);
    return Tlv(0x0001, U16Le(static_cast<uint16_t>(inner.size())) + inner);
}

std::optional<std::string> FindTlv(std::string_view chain, uint16_t type) {
    size_t at = 0;
    while (at + 4 <= chain.size()) {
        const uint16_t t = Be16(chain, at);
        const uint16_t length = Be16(chain, at + 2);
        // A value that runs past the end stops the search, so a TLV behind a broken one is not
        // found. Fewer than 4 trailing bytes simply end the loop.
        if (at + 4 + length > chain.size()) {
            return std::nullopt;
        }
        if (t == type) {
            return std::string(chain.substr(at + 4, length));
        }
        at += 4 + length;
    }
    return std::nullopt;
}

RawClient::~RawClient() {
    Close();
}

bool RawClient::Connect(uint16_t port) {
    // Drops an earlier connection together with its buffered and kept frames, so that nothing from
    // it can be read as an answer on the new one. The counters sequence_ and syncId_ run on.
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // After a failed connect the socket stays in fd_; the next Connect, Close or the destructor
    // releases it.
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    // Without TCP_NODELAY, small frames could be held back until earlier ones are acknowledged,
    // which would slow down the many short exchanges.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
}

void RawClient::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    buffer_.clear();
    kept_.clear();
}

bool RawClient::SendBytes(std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns writing to a closed connection into a false result instead of a SIGPIPE that would
        // end the test process.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool RawClient::SendFrame(uint8_t channel, std::string_view data) {
    // The 6-byte header is the 0x2A marker, channel, sequence and data length. The sequence
    // advances even if sending fails, and wraps from 0xFFFF to 0. Data must stay within 65535
    // bytes to fit the length field.
    const std::string frame = U8(0x2A) + U8(channel) + U16(sequence_++) +
                              U16(static_cast<uint16_t>(data.size())) + std::string(data);
    return SendBytes(frame);
}

bool RawClient::SendSnac(uint16_t family, uint16_t subtype, uint32_t requestId,
                         std::string_view body) {
    return SendFrame(2, Snac(family, subtype, requestId, body));
}

// Bytes received beyond count stay in buffer_ for the next frame. The guard time applies to each
// wait, so a peer that keeps sending small pieces can stretch the total.
bool RawClient::FillAtLeast(size_t count) {
    while (buffer_.size() < count) {
        pollfd watch{fd_, POLLIN, 0};
        if (::poll(&watch, 1, kGuardMilliseconds) <= 0) {
            return false;
        }
        char chunk[8192];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(got));
    }
    return true;
}

std::optional<Frame> RawClient::ReadWireFrame() {
    // Nothing is removed from buffer_ until a whole frame is there. A wrong marker byte therefore
    // stays in front and makes every later wire read fail until Close, Connect or WaitForClose
    // clears the buffer.
    if (fd_ < 0 || !FillAtLeast(6) || buffer_[0] != 0x2A) {
        return std::nullopt;
    }
    const uint16_t length = Be16(buffer_, 4);
    if (!FillAtLeast(6 + static_cast<size_t>(length))) {
        return std::nullopt;
    }
    Frame frame;
    frame.channel = static_cast<uint8_t>(buffer_[1]);
    frame.sequence = Be16(buffer_, 2);
    frame.data = buffer_.substr(6, length);
    buffer_.erase(0, 6 + static_cast<size_t>(length));
    return frame;
}

std::optional<Frame> RawClient::ReadFrame() {
    if (!kept_.empty()) {
        Frame frame = kept_.front();
        kept_.erase(kept_.begin());
        return frame;
    }
    return ReadWireFrame();
}

std::optional<SnacReply> RawClient::ReadSnac(uint16_t family, uint16_t subtype,
                                             std::optional<uint32_t> requestId) {
    // Kept frames are older than anything on the wire, so they are searched first to preserve the
    // order of arrival.
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        auto snac = AsSnac(*it);
        if (snac && Matches(*snac, family, subtype, requestId)) {
            kept_.erase(it);
            return snac;
        }
    }
    // Must read from the wire, not through ReadFrame, which would hand back the frame just kept
    // and loop forever. When this gives up, the frames passed over remain available in kept_.
    while (auto frame = ReadWireFrame()) {
        auto snac = AsSnac(*frame);
        if (snac && Matches(*snac, family, subtype, requestId)) {
            return snac;
        }
        kept_.push_back(*frame);
    }
    return std::nullopt;
}

bool RawClient::Sync() {
    // A fresh ID for each call keeps the answer to an earlier 01/0E from being taken for this one.
    const uint32_t id = ++syncId_;
    return SendSnac(0x01, 0x0E, id, "") && ReadSnac(0x01, 0x0F, id).has_value();
}

std::optional<SnacReply> RawClient::TakeKept(uint16_t family, uint16_t subtype) {
    // Looks only at frames already received and never waits, so call Sync first when the absence
    // of a SNAC is to mean something.
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        auto snac = AsSnac(*it);
        if (snac && Matches(*snac, family, subtype, std::nullopt)) {
            kept_.erase(it);
            return snac;
        }
    }
    return std::nullopt;
}

bool RawClient::WaitForClose() {
    kept_.clear();
    buffer_.clear();
    for (;;) {
        pollfd watch{fd_, POLLIN, 0};
        if (::poll(&watch, 1, kGuardMilliseconds) <= 0) {
            return false;
        }
        char chunk[8192];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        // A reset counts as a close too, because a peer that closes with unread input pending may
        // send a reset instead of an orderly end.
        if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            return true;
        }
        if (got < 0) {
            return false;
        }
    }
}

LoginResult ParseLoginAnswer(std::string_view tlvs) {
    LoginResult result;
    // An error TLV counts only if its value is exactly two bytes long; otherwise error stays
    // empty.
    if (auto error = FindTlv(tlvs, 0x0008); error && error->size() == 2) {
        result.error = Be16(*error, 0);
    }
    result.bosAddress = FindTlv(tlvs, 0x0005).value_or("");
    result.cookie = FindTlv(tlvs, 0x0006).value_or("");
    return result;
}

LoginResult Md5Login(RawClient& auth, uint32_t uin, const std::string& password) {
    LoginResult failed;
    // 0xFFFF marks a login that broke down on the client's side: a failed send, a missing answer
    // or an unexpected one.
    failed.error = 0xFFFF;
    const std::string uinText = std::to_string(uin);
    if (!auth.ReadFrame() || !auth.SendFrame(1, U32(1)) ||
        !auth.SendSnac(0x17, 0x06, 1, Tlv(0x0001, uinText))) {
        return failed;
    }
    // Takes whatever frame comes next, because two answers are possible: 17/07 with the key, or
    // 17/03 that ends the login at once.
    std::optional<Frame> frame = auth.ReadFrame();
    auto snac = frame ? AsSnac(*frame) : std::nullopt;
    if (!snac || snac->family != 0x17) {
        return failed;
    }
    if (snac->subtype == 0x03) {
        return ParseLoginAnswer(snac->body);
    }
    if (snac->subtype != 0x07 || snac->body.size() < 2) {
        return failed;
    }
    // The key follows a two-byte length, so 00 0A is followed by ten key bytes. substr cuts a
    // length that is too large down to what the body holds.
    const std::string key = snac->body.substr(2, Be16(snac->body, 0));
    const std::string digest = icqtest::DigestBytes(icqtest::StrongLoginDigest(key, password));
    const std::string login = Tlv(0x0001, uinText) + Tlv(0x0025, digest) + Tlv(0x004C, "");
    if (!auth.SendSnac(0x17, 0x02, 2, login)) {
        return failed;
    }
    snac = auth.ReadSnac(0x17, 0x03);
    return snac ? ParseLoginAnswer(snac->body) : failed;
}

LoginResult LegacyLogin(RawClient& auth, uint32_t uin, const std::string& password) {
    static const uint8_t table[16] = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                                      0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};
    std::string roasted = password;
    for (size_t i = 0; i < roasted.size(); ++i) {
        // The table repeats every 16 bytes. A leading 'a' (0x61) becomes 0x61 ^ 0xF3 = 0x92.
        roasted[i] = static_cast<char>(static_cast<uint8_t>(roasted[i]) ^ table[i % 16]);
    }
    LoginResult failed;
    failed.error = 0xFFFF;
    if (!auth.ReadFrame() ||
        !auth.SendFrame(1, U32(1) + Tlv(0x0001, std::to_string(uin)) + Tlv(0x0002, roasted))) {
        return failed;
    }
    std::optional<Frame> answer = auth.ReadFrame();
    return answer && answer->channel == 4 ? ParseLoginAnswer(answer->data) : failed;
}

SignOnOptions WithBuddies(std::vector<uint32_t> buddies) {
    SignOnOptions options;
    options.buddies = std::move(buddies);
    return options;
}

SignOnOptions WithStatus(uint32_t status) {
    SignOnOptions options;
    options.status = status;
    return options;
}

SignOnOptions NotReady() {
    SignOnOptions options;
    options.ready = false;
    return options;
}

SignOnOptions Invisible(std::vector<uint32_t> visibleList) {
    SignOnOptions options;
    // Differs from the default status 0x00020000 by the bit 0x0100.
    options.status = 0x00020100;
    options.visibleList = std::move(visibleList);
    return options;
}

bool SignOn(RawClient& bos, uint16_t port, uint32_t uin, const std::string& password,
            const SignOnOptions& options) {
    RawClient auth;
    if (!auth.Connect(port)) {
        return false;
    }
    // The login runs on a connection of its own, and only its cookie is carried over. The returned
    // bosAddress is not used: bos connects to the same port.
    const LoginResult login = Md5Login(auth, uin, password);
    auth.Close();
    if (login.error || login.cookie.empty() || !bos.Connect(port) || !bos.ReadFrame() ||
        !bos.SendFrame(1, U32(1) + Tlv(0x0006, login.cookie)) || !bos.ReadSnac(0x01, 0x03)) {
        return false;
    }
    std::string buddies;
    for (uint32_t buddy : options.buddies) {
        buddies += Bstr(std::to_string(buddy));
    }
    std::string visible;
    for (uint32_t entry : options.visibleList) {
        visible += Bstr(std::to_string(entry));
    }
    // The && chain stops at the first failure, so no request goes out before the answer to the
    // previous one has arrived.
    bool sent = bos.SendSnac(0x01, 0x17, 3, U16(1) + U16(3) + U16(0x15) + U16(1)) &&
                bos.ReadSnac(0x01, 0x18).has_value() && bos.SendSnac(0x01, 0x06, 4, "") &&
                bos.ReadSnac(0x01, 0x07).has_value() && bos.SendSnac(0x01, 0x08, 5, U16(1));
    if (sent && !buddies.empty()) {
        sent = bos.SendSnac(0x03, 0x04, 6, buddies);
    }
    if (sent && !visible.empty()) {
        sent = bos.SendSnac(0x09, 0x05, 7, visible);
    }
    sent = sent && bos.SendSnac(0x01, 0x1E, 8, Tlv(0x0006, U32(options.status)));
    if (sent && options.ready) {
        sent = bos.SendSnac(0x01, 0x02, 9, "");
    }
    // The last SNACs get no answer that is read here. The round trip makes sure the server has got
    // past them before the test goes on.
    return sent && bos.Sync();
}

std::string Channel1MessageBody(uint32_t to, std::string_view text, bool store, bool ack) {
    // The text fragment's length covers two 16-bit zero fields before the text, hence the + 4. For
    // "hi" it is 01 01 00 06 00 00 00 00 68 69.
    const std::string fragments = FromHex("05 01 00 01 01") + U8(1) + U8(1) +
                                  U16(static_cast<uint16_t>(text.size() + 4)) + U16(0) + U16(0) +
                                  std::string(text);
    std::string body = FromHex("11 22 33 44 55 66 77 88") + U16(1) + Bstr(std::to_string(to)) +
                       Tlv(0x0002, fragments);
    if (ack) {
        body += Tlv(0x0003, "");
    }
    if (store) {
        body += Tlv(0x0006, "");
    }
    return body;
}

std::optional<std::string> Channel1Text(std::string_view body) {
    const auto offset = IncomingTlvOffset(body);
    if (!offset) {
        return std::nullopt;
    }
    const auto data = FindTlv(body.substr(*offset), 0x0002);
    if (!data) {
        return std::nullopt;
    }
    std::string text;
    size_t at = 0;
    while (at + 4 <= data->size()) {
        const uint8_t id = static_cast<uint8_t>((*data)[at]);
        const uint16_t length = Be16(*data, at + 2);
        // Only fragments with ID 1 hold text; their texts are joined in order. Skipping 8 bytes
        // passes the 4-byte fragment header and the two 16-bit fields, so length 14 yields 10
        // characters. If no such fragment exists, the result is an empty string, not nullopt.
        if (id == 0x01 && length >= 4) {
            text += data->substr(at + 8, length - 4);
        }
        at += 4 + length;
    }
    return text;
}

std::string SenderOf(std::string_view body) {
    if (body.size() < 11) {
        return "";
    }
    // The name starts right after its length byte at offset 10. substr shortens it if the body
    // ends early.
    return std::string(body.substr(11, static_cast<uint8_t>(body[10])));
}

} // namespace rawtest
