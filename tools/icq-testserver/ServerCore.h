// The server's state and the dispatch of client frames to the services. Runs on
// the event-loop thread; the public API reaches it under TestServer's lock.
#pragma once

#include "Account.h"
#include "Connection.h"
#include "Messaging.h"
#include "MetaService.h"
#include "Presence.h"
#include "ServerList.h"
#include "SignOn.h"
#include "Wire.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>

namespace icqtest {

using Clock = std::chrono::steady_clock;

struct ServerOptions {
    bool keepLoginConnectionOpen = false;
    // Enforce this class on 04/06 (none: messages are not limited).
    std::optional<MessageRateClass> messageRate;
    // Accept connections and read them, but never say anything (a hung server).
    bool silent = false;
    // Ignore 003E: stored messages are handed out again at every sign-on (a
    // link that broke before the client's delete request).
    bool keepOfflineMessages = false;
    size_t loginsPerMinute = 0; // 0 = no limit
    size_t searchResultLimit = 40;
    SearchAnswer searchAnswer = SearchAnswer::Results;
    size_t buddyLimit = kDefaultBuddyLimit;
    bool refuseDetailChanges = false; // answer every change of details or password "failed"
    bool verbose = false;
    std::string accountsFile;
    bool writeBackAccounts = false;
    std::string fixedLoginKey; // empty = a random key per 17/06
    // Family 0x13: the list stored per account. Off: not announced, its requests refused.
    bool serverList = true;
    // Like some revival servers: presence only for the buddies of the stored list,
    // and only after 13/07; 03/04 lists are ignored.
    bool presenceOnlyFromServerList = false;
    // Largest body of one 13/06 part; longer lists come in several parts.
    size_t listPartBytes = 8000;
};

// A message kept for a user who was offline when it was sent.
struct StoredMessage {
    uint64_t id = 0;
    uint32_t from = 0;
    std::time_t sent = 0; // UTC
    uint8_t type = 0x01;
    uint8_t flags = 0;
    std::string text;
    // Channel-1 text that the 0x0041 record cannot carry (UCS-2): the raw TLV 0x0002
    // value, delivered as 04/07 with TLV 0x0016 instead.
    std::string channel1Data;
};

constexpr size_t kMaxStoredPerUser = 100;

// Details that the Account record has no fields for, kept in memory as the
// client sent them (the request layouts equal those of the detail replies).
struct ExtraDetails {
    std::string work, emails, interests, affiliations;
};

class ServerCore {
public:
    ServerCore();

    void OnAccepted(Connection& connection);
    void OnFrame(Connection& connection, const FlapFrame& frame);
    // The connection is going away (closed by either side).
    void OnClosed(Connection& connection);
    void Housekeeping(Clock::time_point now);
    // Server shutdown: an empty channel-4 frame to every connection.
    void SayGoodbye(const std::vector<Connection*>& connections);

    void Log(const std::string& line) const;
    uint32_t NextServerRequestId() { return 0x80000000u | (++serverRequests_ & 0x7FFFFFFF); }
    std::mt19937& Random() { return random_; }
    std::string LoginAddress() const { return "127.0.0.1:" + std::to_string(port); }

    const Account* FindAccount(uint32_t uin) const;
    Account* FindAccount(uint32_t uin);
    // The signed-on (after 01/02) connection of a UIN, or nullptr.
    Connection* ReadySession(uint32_t uin);
    // The BOS connection of a UIN, signed on or still setting up, or nullptr.
    Connection* AnySession(uint32_t uin);
    void AddBot(const Bot& bot);
    const Bot* FindBot(uint32_t uin) const;
    // Saves changed accounts to the accounts file when asked to.
    void AccountsChanged();

    const ExtraDetails* FindExtraDetails(uint32_t uin) const;
    // Keeps the data of a 03F3, 040B, 0410 or 041A request; false for others.
    bool StoreExtraDetails(uint32_t uin, uint16_t subtype, std::string_view data);

    // Offline store.
    bool StoreOffline(uint32_t to, StoredMessage message);
    std::deque<StoredMessage>* StoredFor(uint32_t uin);
    void DeleteStored(uint32_t uin, const std::vector<uint64_t>& ids);

    // Single-use BOS cookies.
    std::string IssueCookie(uint32_t uin);
    uint32_t RedeemCookie(const std::string& cookie);

    // Counts a login attempt; false when the UIN exceeded the rate limit.
    bool AllowLogin(uint32_t uin);

    // Registers a BOS session, kicking off an older one of the same UIN.
    void BeginSession(Connection& connection, uint32_t uin);

    ServerOptions options;
    uint16_t port = 0;
    // Users whose clients are made to look as if they did not announce
    // Unicode text (for tests of the charset rules).
    std::set<uint32_t> unicodeHidden;
    // The TLV 0x0002 value of the last channel-1 message relayed to a user.
    std::map<uint32_t, std::string> lastChannel1;
    std::map<uint32_t, Account> accounts;
    std::map<uint32_t, Bot> bots;
    std::map<uint32_t, OnlineState> botPresence;
    std::unordered_map<uint32_t, Connection*> sessions;

    SignOn signOn;
    Presence presence;
    Messaging messaging;
    MetaService meta;
    ServerList serverList;

private:
    bool DispatchSnac(Connection& connection, const SnacHeader& header, std::string_view body);
    // Answers a request this server does not serve with xx/01 "not supported".
    void RefuseUnsupported(Connection& connection, const SnacHeader& header);
    // Counts a 04/06 against the message class; false when it must be dropped.
    bool WithinMessageRate(Connection& connection, const SnacHeader& header);
    void SendRateChange(Connection& connection, uint16_t code, double level);

    struct CookieEntry {
        uint32_t uin;
        Clock::time_point expires;
    };
    std::map<std::string, CookieEntry> cookies_;
    std::map<uint32_t, std::deque<Clock::time_point>> loginAttempts_;
    std::map<uint32_t, std::deque<StoredMessage>> offline_;
    std::map<uint32_t, ExtraDetails> extraDetails_;
    uint64_t nextStoredId_ = 1;
    uint32_t serverRequests_ = 0;
    std::mt19937 random_;
};

} // namespace icqtest
