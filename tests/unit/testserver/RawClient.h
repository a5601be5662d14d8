// A bare OSCAR client for talking to the test server over loopback. It encodes
// with its own small helpers (not the server's), so that a mistake in the
// server's encoder cannot hide itself in the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rawtest {

// "2A 01 00 04" → bytes; whitespace ignored.
std::string FromHex(std::string_view hex);
std::string ToHex(std::string_view bytes);

// Encoders (big-endian unless Le).
std::string U8(uint8_t v);
std::string U16(uint16_t v);
std::string U32(uint32_t v);
std::string U16Le(uint16_t v);
std::string U32Le(uint32_t v);
std::string Tlv(uint16_t type, std::string_view value);
std::string Bstr(std::string_view text);
std::string Lnts(std::string_view text);
std::string Snac(uint16_t family, uint16_t subtype, uint32_t requestId, std::string_view body,
                 uint16_t flags = 0);
// A 15/02 request: TLV 1 with chunk size, owner, type, sequence and data.
std::string MetaRequestBody(uint32_t owner, uint16_t type, uint16_t sequence,
                            std::string_view data);

struct Frame {
    uint8_t channel = 0;
    uint16_t sequence = 0;
    std::string data;
};

struct SnacReply {
    uint16_t family = 0, subtype = 0, flags = 0;
    uint32_t requestId = 0;
    std::string body;
};

// Reads a TLV chain of a reply (big-endian); returns the first value of `type`.
std::optional<std::string> FindTlv(std::string_view chain, uint16_t type);

class RawClient {
public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connect(uint16_t port);
    void Close();

    bool SendBytes(std::string_view bytes);
    bool SendFrame(uint8_t channel, std::string_view data);
    bool SendSnac(uint16_t family, uint16_t subtype, uint32_t requestId, std::string_view body);

    // The next frame (kept ones first); nullopt on EOF, error or when nothing came
    // within the guard time.
    std::optional<Frame> ReadFrame();
    // The first SNAC of family/subtype (and request ID, if given); frames read past
    // on the way are kept for later reads.
    std::optional<SnacReply> ReadSnac(uint16_t family, uint16_t subtype,
                                      std::optional<uint32_t> requestId = std::nullopt);
    // A round trip (01/0E → 01/0F): afterwards every frame the server queued for
    // this client before handling the request has been received and kept.
    bool Sync();
    // Removes and returns a kept SNAC of family/subtype, if one was received.
    std::optional<SnacReply> TakeKept(uint16_t family, uint16_t subtype);
    // True when the server closes the connection (frames before the close are dropped).
    bool WaitForClose();

private:
    bool FillAtLeast(size_t count);
    std::optional<Frame> ReadWireFrame();

    std::vector<Frame> kept_;
    uint32_t syncId_ = 0x7000;
    int fd_ = -1;
    uint16_t sequence_ = 0x1234;
    std::string buffer_;
};

// Signs on with MD5 (strong digest) and completes the BOS set-up up to 01/02.
// `buddies` are sent in 03/04, `visibleList` in 09/05 and `status` in 01/1E
// before client ready.
struct SignOnOptions {
    std::vector<uint32_t> buddies;
    uint32_t status = 0x00020000;
    std::vector<uint32_t> visibleList;
    bool ready = true;
};
SignOnOptions WithBuddies(std::vector<uint32_t> buddies);
SignOnOptions WithStatus(uint32_t status);
SignOnOptions NotReady();
// Invisible, seen only by `visibleList`.
SignOnOptions Invisible(std::vector<uint32_t> visibleList);
bool SignOn(RawClient& bos, uint16_t port, uint32_t uin, const std::string& password,
            const SignOnOptions& options = {});

// The auth answer of a login (channel-4 data or the 17/03 body) as TLVs.
struct LoginResult {
    std::optional<uint16_t> error;
    std::string bosAddress;
    std::string cookie;
};
LoginResult ParseLoginAnswer(std::string_view tlvs);
// Runs the MD5 login on `auth` (already connected, hello not yet read).
LoginResult Md5Login(RawClient& auth, uint32_t uin, const std::string& password);
// Runs the legacy channel-1 login on `auth`.
LoginResult LegacyLogin(RawClient& auth, uint32_t uin, const std::string& password);

// A channel-1 04/06 from the test (charset 0), optionally with TLVs 0x0003 and 0x0006.
std::string Channel1MessageBody(uint32_t to, std::string_view text, bool store = true,
                                bool ack = false);
// The text of a received channel-1 04/07 body, or nullopt.
std::optional<std::string> Channel1Text(std::string_view incomingBody);
// The screen name of the sender of a 04/07 body.
std::string SenderOf(std::string_view incomingBody);

} // namespace rawtest
