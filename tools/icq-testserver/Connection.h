// One accepted TCP connection: its framing state, the bytes waiting to be
// written, and (once the BOS cookie was accepted) the signed-on session.
#pragma once

#include "Wire.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace icqtest {

// Largest FLAP data a client may send; 1 000 buddies in one 03/04 still fit.
constexpr size_t kMaxClientFrame = 32 * 1024;
// Output that a client does not read is not kept beyond this.
constexpr size_t kMaxPendingOutput = 8 * 1024 * 1024;
// Malformed frames tolerated on one connection before it is dropped.
constexpr unsigned kMaxMalformedFrames = 16;

// Buddies a session may watch unless the server is told otherwise (real servers limit lists too).
constexpr size_t kDefaultBuddyLimit = 1000;
constexpr size_t kMaxPrivacyEntries = 200;

enum class Role {
    Fresh,    // hello sent, the client's hello not yet seen
    Md5Login, // client hello without TLVs: family 0x17 follows
    AuthDone, // login answered; nothing more is expected
    Bos,      // cookie accepted: a session of `uin`
};

// The presence a session publishes once it is signed on.
struct OnlineState {
    uint32_t status = 0; // TLV 0x0006: flags in the high word
    std::string dcInfo;
    std::string capabilities;
    uint32_t signonTime = 0;
};

struct Session {
    OnlineState presence;
    bool ready = false; // 01/02 seen: announced to others
    std::unordered_set<uint32_t> buddies;
    std::unordered_set<uint32_t> visibleList;
    std::unordered_set<uint32_t> invisibleList;
    // Contacts this session was last told are online (03/0B sent, no 03/0C since).
    std::unordered_set<uint32_t> shownOnline;
    // Offline messages handed out by the last 003C, deleted by 003E.
    std::vector<uint64_t> deliveredOffline;
    // The message rate class: level and time of the last 04/06 (ms since start).
    double messageLevel = -1; // -1: not started
    int64_t lastMessageMs = 0;
    bool messageLimited = false;
    // 13/07 seen: the stored list's buddies are watched too.
    bool listActive = false;
    std::unordered_set<uint32_t> listBuddies;
};

class Connection {
public:
    Connection(int fd, uint16_t firstSequence) : fd_(fd), nextSequence_(firstSequence) {}

    int Fd() const { return fd_; }

    void SendFlap(uint8_t channel, std::string_view data);
    void SendSnac(uint16_t family, uint16_t subtype, uint16_t flags, uint32_t requestId,
                  std::string_view body);
    // Raw bytes, outside any framing (fault injection).
    void SendRaw(std::string_view bytes);

    // Close once everything queued has been written; nothing more is read.
    void CloseAfterFlush() { closing_ = true; }
    bool Closing() const { return closing_; }
    // Close at once, dropping unwritten output (a broken stream or a forced drop).
    void Abort() { aborted_ = closing_ = true; }
    bool Aborted() const { return aborted_; }
    // True when the client lets too much output pile up.
    bool Overflowing() const { return output_.size() > kMaxPendingOutput; }

    std::string& Output() { return output_; }
    FlapReader& Reader() { return reader_; }

    // Counts a malformed frame; true when the connection has had too many.
    bool NoteMalformed() { return ++malformed_ > kMaxMalformedFrames; }

    Role role = Role::Fresh;
    uint32_t uin = 0;     // the account of the login or the session
    std::string loginKey; // MD5 key issued by 17/07
    uint32_t loginKeyUin = 0;
    Session session;

private:
    int fd_;
    uint16_t nextSequence_;
    FlapReader reader_{kMaxClientFrame};
    std::string output_;
    bool closing_ = false;
    bool aborted_ = false;
    unsigned malformed_ = 0;
};

} // namespace icqtest
