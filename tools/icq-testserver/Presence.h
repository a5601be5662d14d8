// Who sees whom: user-info blocks, buddy lists, visible and invisible lists, and
// the 03/0B and 03/0C notices that follow from them.
#pragma once

#include "Wire.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace icqtest {

class Connection;
class ServerCore;
struct OnlineState;

class Presence {
public:
    explicit Presence(ServerCore& core) : core_(core) {}

    // Family 0x03, 0x09, 01/1E and 02/04. False: malformed.
    bool OnSnac(Connection& connection, const SnacHeader& header, std::string_view body);

    // The presence of an online user (signed-on session or bot), or nullptr.
    const OnlineState* Find(uint32_t uin) const;
    // Whether `watcher` may see `target` online.
    bool CanSee(uint32_t watcher, uint32_t target) const;
    // Whether a session watches `target`: by its 03/04 list or, once activated, by
    // the buddies of its stored list (only the latter when the server is told so).
    bool Watches(const Connection& watcher, uint32_t target) const;

    // User-info block with every TLV the server has about an online user.
    std::string FullInfoBlock(uint32_t uin) const;
    // The short block of message senders: user class and status.
    std::string SenderInfoBlock(uint32_t uin) const;

    // Tells every watcher of `target` its current state: 03/0C to those who may no
    // longer see it, 03/0B to those who now may, and, when its information changed,
    // 03/0B to everybody who sees it.
    void Refresh(uint32_t target, bool infoChanged = true);
    // Tells a just-ready session about all its online contacts.
    void SendContactsTo(Connection& watcher);
    // A session's watch list changed: 03/0B or 03/0C for what it changed.
    void RecheckWatches(Connection& watcher);
    void SendOwnInfo(Connection& connection, uint32_t requestId);

private:
    bool AddBuddies(Connection& connection, std::string_view body);
    bool RemoveBuddies(Connection& connection, std::string_view body);
    bool ChangePrivacyList(Connection& connection, uint16_t subtype, std::string_view body);
    bool SetStatus(Connection& connection, std::string_view body);
    bool SetLocationInfo(Connection& connection, std::string_view body);
    void TellWatcher(Connection& watcher, uint32_t target, bool infoChanged);

    ServerCore& core_;
};

} // namespace icqtest
