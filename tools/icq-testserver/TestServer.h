// A small OSCAR (ICQ) server on 127.0.0.1 for tests and the demo. It serves the
// login and the BOS role on one port: MD5 and legacy sign-on, presence, message
// relay on channels 1, 2 and 4, offline messages, user details, white-pages
// searches, own-detail and password changes, and bots that appear online.
//
// All methods are thread-safe. The server runs on its own thread between Start()
// and Stop(); accounts, bots and stored messages survive a restart.
#pragma once

#include "Account.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace icqtest {

class TestServer {
public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Adds or replaces an account.
    void AddAccount(const Account& account);
    // Loads accounts and bots from a file (format: AccountFile.h). Lines that are
    // wrong are reported on stderr and skipped; false when the file cannot be read
    // or had such lines.
    bool LoadAccounts(const std::string& file);
    // Listens on 127.0.0.1:port (0 = a free port) and serves on a new thread.
    bool Start(uint16_t port = 0);
    uint16_t Port() const;
    // Tells every client the server goes away, closes every connection and joins.
    void Stop();

    // A bot keeps `bot.uin` online without a client (an account of that UIN
    // gives its details). A client signing on with the UIN takes its place.
    void AddBot(const Bot& bot);

    // Log frames and events (never passwords) on stderr.
    void SetVerbose(bool verbose);
    // Keep the login connection open after the login answer (the client must move
    // on by itself) instead of closing it.
    void SetKeepLoginConnectionOpen(bool keepOpen);
    // Refuse (error 0x0018) a UIN's login attempts beyond this many a minute; 0 = no limit.
    void SetLoginRateLimit(size_t attemptsPerMinute);
    // Buddies one session may watch (1,000 unless set).
    void SetBuddyLimit(size_t limit);
    // Search hits sent for one search; the rest are counted as "users left".
    void SetSearchResultLimit(size_t limit);
    // Answer searches with results (the default), "search failed" or never.
    void SetSearchAnswer(SearchAnswer answer);
    // Answer every change of details or password with "failed" (nothing is stored).
    void SetRefuseDetailChanges(bool refuse);
    // The MD5 key that 17/07 hands out (for literal wire vectors); empty = random keys.
    void SetFixedLoginKey(const std::string& key);
    // Write changed details and passwords back to the file given to LoadAccounts.
    void SetWriteBackAccounts(bool writeBack);
    // Announce and enforce a rate class on sent messages; none: no limit.
    void SetMessageRateClass(std::optional<MessageRateClass> rate);
    // Announce and serve family 0x13, the list stored per account (on unless set).
    void SetServerList(bool serve);
    // Presence only for the buddies of a session's activated stored list; 03/04 is ignored.
    void SetPresenceOnlyFromServerList(bool only);
    // Largest body of one 13/06 part (a longer list comes in several parts).
    void SetListPartBytes(size_t bytes);
    // Silent: accept connections and read them, never answer (a hung server).
    // Sessions already open fall silent too.
    void SetSilent(bool silent);
    // Stored messages stay after the client's delete request (003E) and are
    // handed out again at its next sign-on.
    void SetKeepOfflineMessages(bool keep);

    // True once the client of `uin` has completed sign-on (01/02), or for a bot.
    bool IsOnline(uint32_t uin) const;
    // The TLV 0x0006 status of an online user.
    std::optional<uint32_t> Status(uint32_t uin) const;
    // Messages waiting for `uin` (until its client acknowledges them).
    size_t StoredOfflineMessages(uint32_t uin) const;
    // The account as it is now (details and password changes included).
    std::optional<Account> GetAccount(uint32_t uin) const;
    // Number of open TCP connections.
    size_t ConnectionCount() const;
    // Number of TCP connections accepted since the start, closed ones included.
    size_t AcceptedCount() const;

    // Writes raw bytes to the BOS connection of `uin` (fault injection); false
    // when `uin` has no BOS connection.
    bool InjectRaw(uint32_t uin, const std::string& bytes);
    // Sends the signed-on client of `to` a channel-1 message from `from`.
    bool SendMessageAs(uint32_t from, uint32_t to, const std::string& text);
    // Closes the BOS connection of `uin` without a word (a network failure).
    bool DropConnection(uint32_t uin);

    // From the next capability announcement of `uin` on, the Unicode
    // capability is left out of what other clients learn about it.
    void SetUnicodeCapabilityHidden(uint32_t uin, bool hidden);
    // The text fragments (charset, bytes) of the last channel-1 message relayed
    // to `to`, in order; empty when there was none.
    std::vector<std::pair<uint16_t, std::string>> LastChannel1Fragments(uint32_t to) const;
    // Keeps an offline message for `to` exactly as given: a 0x0041 record of
    // that type with these text bytes (raw UTF-16BE, say), sent at `sent`.
    bool StoreOfflineRecord(uint32_t from, uint32_t to, uint8_t type, const std::string& text,
                            std::time_t sent);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace icqtest
