/*
 * Routes each client frame to the service that handles it and holds the state those services
 * share. OnFrame splits by FLAP channel, and DispatchSnac refuses what IsServedRequest does not
 * list before it passes the rest on by family. A handler's false means malformed and counts
 * against the connection, while refused requests return true. BeginSession enters a connection in
 * the sessions map and OnClosed removes it; the map holds plain pointers, so an entry must be gone
 * before its connection is destroyed.
 */
#include "ServerCore.h"

#include "AccountFile.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace icqtest {

namespace {

constexpr auto kCookieLifetime = std::chrono::seconds(60);
constexpr auto kLoginWindow = std::chrono::seconds(60);
constexpr size_t kMaxCookies = 4096;
constexpr size_t kCookieSize = 16;
constexpr uint16_t kErrorNotSupported = 0x0008;

// The client requests this server serves, some of them without an answer
// (01/08 rate ack, 01/11 idle time, 04/02 ICBM parameters, 04/0B client ack).
// Anything else gets its family's error SNAC rather than silence.
bool IsServedRequest(uint16_t family, uint16_t subtype, bool bos, const ServerOptions& options) {
    // Before sign-on only the two login requests pass, and after it family 0x17 is refused. A
    // request added below also needs a route in DispatchSnac, and one removed here never reaches
    // its handler.
    if (!bos) {
        return family == 0x17 && (subtype == 0x02 || subtype == 0x06);
    }
    switch (family) {
    case 0x01:
        return subtype == 0x02 || subtype == 0x06 || subtype == 0x08 || subtype == 0x0E ||
               subtype == 0x11 || subtype == 0x17 || subtype == 0x1E;
    case 0x02:
        return subtype == 0x02 || subtype == 0x04;
    case 0x03:
        return subtype >= 0x02 && subtype <= 0x05 && subtype != 0x03;
    case 0x04:
        return subtype == 0x02 || subtype == 0x04 || subtype == 0x06 || subtype == 0x0B ||
               subtype == 0x14;
    case 0x09:
        return subtype == 0x02 || (subtype >= 0x05 && subtype <= 0x08);
    case 0x13:
        return options.serverList && ServerList::Serves(subtype);
    case 0x15:
        return subtype == 0x02;
    default:
        return false;
    }
}

} // namespace

// The services receive the core while the members declared after them, such as cookies_ and
// random_, are not yet constructed. Their constructors may therefore keep the reference but must
// not use the core.
ServerCore::ServerCore()
    : signOn(*this), presence(*this), messaging(*this), meta(*this), serverList(*this),
      random_(std::random_device{}()) {}

void ServerCore::Log(const std::string& line) const {
    if (options.verbose) {
        std::fprintf(stderr, "icq-testserver: %s\n", line.c_str());
    }
}

void ServerCore::OnAccepted(Connection& connection) {
    if (options.silent) {
        Log("silent: a connection is accepted and not greeted");
        return;
    }
    signOn.Greet(connection);
}

void ServerCore::OnFrame(Connection& connection, const FlapFrame& frame) {
    if (options.silent) {
        return; // read and dropped: the client hears nothing
    }
    bool wellFormed = true;
    switch (frame.channel) {
    case 1:
        wellFormed = signOn.OnHello(connection, frame.data);
        break;
    case 2: {
        SnacHeader header;
        std::string_view body;
        // The && keeps an unparsed header and body from reaching DispatchSnac.
        wellFormed = ParseSnac(frame.data, header, body) && DispatchSnac(connection, header, body);
        break;
    }
    case 3:
    case 5:
        break; // FLAP errors and keep-alives carry nothing for us
    case 4:
        // The session stays registered here; removing it and telling the watchers is left to
        // OnClosed.
        Log("client " + std::to_string(connection.uin) + " signed off");
        connection.CloseAfterFlush();
        break;
    default:
        wellFormed = false;
        break;
    }
    if (!wellFormed) {
        Log("dropped a malformed frame on channel " + std::to_string(frame.channel) + " from " +
            std::to_string(connection.uin));
        // One bad frame is only logged and counted; the connection is closed once NoteMalformed
        // returns true.
        if (connection.NoteMalformed()) {
            Log("too many malformed frames; disconnecting");
            connection.CloseAfterFlush();
        }
    }
}

bool ServerCore::DispatchSnac(Connection& connection, const SnacHeader& header,
                              std::string_view body) {
    // Checked here as well as in Log, so that no text is formatted for each SNAC when logging is
    // off.
    if (options.verbose) {
        char name[32];
        std::snprintf(name, sizeof name, "SNAC(%02X,%02X)", header.family, header.subtype);
        Log(std::string(name) + " from " + std::to_string(connection.uin));
    }
    const bool bos = connection.role == Role::Bos;
    // A refused request has been answered and is well formed, so it returns true and does not
    // bring the connection closer to being cut off.
    if (!IsServedRequest(header.family, header.subtype, bos, options)) {
        RefuseUnsupported(connection, header);
        return true;
    }
    if (!bos) {
        return signOn.OnLoginSnac(connection, header, body);
    }
    // Families 0x01 to 0x04 and 0x09 are shared between services: the sign-on service takes the
    // setup requests, such as 03/02 and 09/02, while status, location, buddy and privacy changes
    // go to presence.
    switch (header.family) {
    case 0x01:
        if (header.subtype == 0x1E) {
            return presence.OnSnac(connection, header, body);
        }
        return signOn.OnSetupSnac(connection, header, body);
    case 0x02:
        if (header.subtype == 0x04) {
            return presence.OnSnac(connection, header, body);
        }
        return signOn.OnSetupSnac(connection, header, body);
    case 0x03:
    case 0x09:
        if (header.subtype == 0x02) {
            return signOn.OnSetupSnac(connection, header, body);
        }
        return presence.OnSnac(connection, header, body);
    case 0x04:
        if (header.subtype == 0x04 || header.subtype == 0x02) {
            return signOn.OnSetupSnac(connection, header, body);
        }
        // Only 04/06 is measured. When it is refused, WithinMessageRate has already answered or
        // disconnected the client, so the message is dropped here without being called malformed.
        if (header.subtype == 0x06 && !WithinMessageRate(connection, header)) {
            return true;
        }
        return messaging.OnSnac(connection, header, body);
    case 0x13:
        return serverList.OnSnac(connection, header, body);
    case 0x15:
        return meta.OnSnac(connection, header, body);
    default:
        return true;
    }
}

// The error goes out in the request's own family and with its request id, so the client can match
// it to what it asked.
void ServerCore::RefuseUnsupported(Connection& connection, const SnacHeader& header) {
    char name[32];
    std::snprintf(name, sizeof name, "%02X/%02X", header.family, header.subtype);
    Log(std::string("not supported: ") + name + " from " + std::to_string(connection.uin));
    ByteWriter error;
    error.U16(kErrorNotSupported);
    connection.SendSnac(header.family, 0x01, 0, header.requestId, error.Data());
}

// The level arithmetic of the rate classes: a sender under the limit level
// gets its messages refused (04/01 code 2) until it is back above the clear
// level, and one under the disconnect level is cut off.
bool ServerCore::WithinMessageRate(Connection& connection, const SnacHeader& header) {
    if (!options.messageRate) {
        return true;
    }
    const MessageRateClass& rate = *options.messageRate;
    Session& session = connection.session;
    const int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count();
    // A negative level marks a session that has sent no message yet. It starts at the maximum,
    // with the last message placed that many milliseconds back, so the average below gives the
    // maximum again and the first message costs nothing.
    if (session.messageLevel < 0) {
        session.messageLevel = rate.max;
        session.lastMessageMs = nowMs - static_cast<int64_t>(rate.max);
    }
    const double elapsed = static_cast<double>(nowMs - session.lastMessageMs);
    // A moving average of the gaps between messages, in milliseconds. With a window of 20, a level
    // of 6000 and a message after 1000 ms, it becomes (19 * 6000 + 1000) / 20 = 5750. Refused
    // messages are counted too, so a client that keeps sending quickly stays limited.
    double level = ((rate.window - 1) * session.messageLevel + elapsed) / rate.window;
    level = std::min<double>(level, rate.max);
    session.messageLevel = level;
    session.lastMessageMs = nowMs;
    // Tested before the other levels, as a level this low would otherwise only be refused as
    // limited.
    if (level < rate.disconnect) {
        Log("client " + std::to_string(connection.uin) + " is over the rate limit; disconnecting");
        connection.SendFlap(4, "");
        connection.CloseAfterFlush();
        return false;
    }
    // Leaving the limited state takes more than the limit level, so the client does not flip back
    // and forth. With limit 4000 and clear 5000, a level of 4500 is refused if the client was
    // limited before and accepted if it was not.
    if (session.messageLimited && level > rate.clear) {
        session.messageLimited = false;
        SendRateChange(connection, 4, level);
    }
    if (level < rate.limit) {
        session.messageLimited = true;
    }
    if (session.messageLimited) {
        Log("refused a message from " + std::to_string(connection.uin) + ": rate limit");
        SendRateChange(connection, 3, level);
        ByteWriter error;
        error.U16(0x0002);
        connection.SendSnac(0x04, 0x01, 0, header.requestId, error.Data());
        return false;
    }
    // A warning only: the message is still accepted, and each further one below the alert level
    // repeats the notice.
    if (level < rate.alert) {
        SendRateChange(connection, 2, level);
    }
    return true;
}

// Requires options.messageRate to be set, since it is dereferenced unchecked; WithinMessageRate
// returns early without it. Code 2 is sent as a warning, 3 with a refusal and 4 when the limit
// ends. The level is cut to a whole number for the wire.
void ServerCore::SendRateChange(Connection& connection, uint16_t code, double level) {
    const MessageRateClass& rate = *options.messageRate;
    ByteWriter change;
    change.U16(code).U16(2).U32(rate.window).U32(rate.clear).U32(rate.alert).U32(rate.limit);
    change.U32(rate.disconnect).U32(static_cast<uint32_t>(level)).U32(rate.max).U32(0).U8(0);
    connection.SendSnac(0x01, 0x0A, 0, NextServerRequestId(), change.Data());
}

void ServerCore::OnClosed(Connection& connection) {
    if (connection.role != Role::Bos) {
        return;
    }
    auto found = sessions.find(connection.uin);
    // After a second sign-on the map already points to the newer connection. Comparing pointers
    // keeps the late close of the older one from removing it.
    if (found != sessions.end() && found->second == &connection) {
        sessions.erase(found);
        // Must follow the erase: only then does Find return nothing for this user, so that the
        // watchers get 03/0C.
        presence.Refresh(connection.uin);
    }
}

void ServerCore::SayGoodbye(const std::vector<Connection*>& connections) {
    for (Connection* connection : connections) {
        connection->SendFlap(4, "");
        connection->CloseAfterFlush();
    }
}

// Only frees memory. RedeemCookie checks the expiry itself, so an expired cookie is useless even
// before this has run.
void ServerCore::Housekeeping(Clock::time_point now) {
    for (auto it = cookies_.begin(); it != cookies_.end();) {
        it = it->second.expires <= now ? cookies_.erase(it) : std::next(it);
    }
}

const Account* ServerCore::FindAccount(uint32_t uin) const {
    auto found = accounts.find(uin);
    return found == accounts.end() ? nullptr : &found->second;
}

Account* ServerCore::FindAccount(uint32_t uin) {
    auto found = accounts.find(uin);
    return found == accounts.end() ? nullptr : &found->second;
}

Connection* ServerCore::AnySession(uint32_t uin) {
    auto found = sessions.find(uin);
    return found == sessions.end() ? nullptr : found->second;
}

// Bots have no entry in sessions, so the result is nullptr for them as well.
Connection* ServerCore::ReadySession(uint32_t uin) {
    Connection* connection = AnySession(uin);
    return connection && connection->session.ready ? connection : nullptr;
}

// Adding a bot with a known UIN replaces its data and restarts its sign-on time.
void ServerCore::AddBot(const Bot& bot) {
    bots[bot.uin] = bot;
    OnlineState& state = botPresence[bot.uin];
    state.status = bot.status;
    state.signonTime = static_cast<uint32_t>(std::time(nullptr));
    // Server relay, "ICQ" and UTF-8: bots take channel-2 messages and away requests.
    ByteWriter caps;
    caps.Raw(
        std::string_view("\x09\x46\x13\x49\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00", 16));
    caps.Raw(
        std::string_view("\x09\x46\x13\x44\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00", 16));
    caps.Raw(
        std::string_view("\x09\x46\x13\x4E\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00", 16));
    state.capabilities = caps.Take();
    // Comes last, so that watchers get the complete state; those who already see the bot get a new
    // 03/0B.
    presence.Refresh(bot.uin);
}

const Bot* ServerCore::FindBot(uint32_t uin) const {
    auto found = bots.find(uin);
    return found == bots.end() ? nullptr : &found->second;
}

void ServerCore::AccountsChanged() {
    if (!options.writeBackAccounts || options.accountsFile.empty()) {
        return;
    }
    // A failed write is reported even when verbose is off; the accounts in memory keep their
    // changes.
    if (!RewriteAccountFile(options.accountsFile, accounts)) {
        std::fprintf(stderr, "icq-testserver: cannot write %s\n", options.accountsFile.c_str());
    }
}

const ExtraDetails* ServerCore::FindExtraDetails(uint32_t uin) const {
    auto found = extraDetails_.find(uin);
    return found == extraDetails_.end() ? nullptr : &found->second;
}

// Each request replaces the earlier data of its own kind and leaves the other three alone. Data
// above 4096 bytes is refused before anything stored is touched.
bool ServerCore::StoreExtraDetails(uint32_t uin, uint16_t subtype, std::string_view data) {
    constexpr size_t kMaxDetailBytes = 4096;
    if (data.size() > kMaxDetailBytes) {
        return false;
    }
    ExtraDetails& details = extraDetails_[uin];
    switch (subtype) {
    case 0x03F3:
        details.work.assign(data);
        return true;
    case 0x040B:
        details.emails.assign(data);
        return true;
    case 0x0410:
        details.interests.assign(data);
        return true;
    case 0x041A:
        details.affiliations.assign(data);
        return true;
    default:
        return false;
    }
}

// A full box refuses the new message and keeps the old ones. The id is set here, whatever the
// caller put in, from one counter for all users, so an id names a single message.
bool ServerCore::StoreOffline(uint32_t to, StoredMessage message) {
    std::deque<StoredMessage>& box = offline_[to];
    if (box.size() >= kMaxStoredPerUser) {
        return false;
    }
    message.id = nextStoredId_++;
    box.push_back(std::move(message));
    return true;
}

// The pointer leads into the map. DeleteStored removes a box once it is empty, so the pointer must
// not be used after that call.
std::deque<StoredMessage>* ServerCore::StoredFor(uint32_t uin) {
    auto found = offline_.find(uin);
    return found == offline_.end() ? nullptr : &found->second;
}

void ServerCore::DeleteStored(uint32_t uin, const std::vector<uint64_t>& ids) {
    auto found = offline_.find(uin);
    if (found == offline_.end()) {
        return;
    }
    // Deletes by id instead of clearing the box, so messages that arrived in the meantime survive:
    // with 1 and 2 listed and 3 stored later, deleting {1, 2} leaves 3. Unknown ids are ignored.
    std::erase_if(found->second, [&ids](const StoredMessage& message) {
        return std::find(ids.begin(), ids.end(), message.id) != ids.end();
    });
    if (found->second.empty()) {
        offline_.erase(found);
    }
}

std::string ServerCore::IssueCookie(uint32_t uin) {
    if (cookies_.size() >= kMaxCookies) {
        // Keeps the map within its bound. It is sorted by the cookie bytes, so the entry dropped
        // is an arbitrary one and not the oldest.
        cookies_.erase(cookies_.begin());
    }
    // The bytes may include zeros, so a cookie must be passed on with its length and never as a C
    // string.
    std::string cookie(kCookieSize, '\0');
    for (char& c : cookie) {
        c = static_cast<char>(random_() & 0xFF);
    }
    cookies_[cookie] = CookieEntry{uin, Clock::now() + kCookieLifetime};
    return cookie;
}

// Returns 0 for an unknown or expired cookie. The entry is copied before the erase, which would
// leave a reference dangling, and it is erased even when expired, so a cookie works at most once.
uint32_t ServerCore::RedeemCookie(const std::string& cookie) {
    auto found = cookies_.find(cookie);
    if (found == cookies_.end()) {
        return 0;
    }
    const CookieEntry entry = found->second;
    cookies_.erase(found);
    return entry.expires > Clock::now() ? entry.uin : 0;
}

// A sliding window per UIN. With a limit of 3 and attempts at 0, 10 and 20 seconds, one at 30 is
// refused and one at 60 passes, as the first has then left the window. Refused attempts are not
// recorded and so do not prolong the wait.
bool ServerCore::AllowLogin(uint32_t uin) {
    if (options.loginsPerMinute == 0) {
        return true;
    }
    const auto now = Clock::now();
    std::deque<Clock::time_point>& attempts = loginAttempts_[uin];
    while (!attempts.empty() && now - attempts.front() >= kLoginWindow) {
        attempts.pop_front();
    }
    if (attempts.size() >= options.loginsPerMinute) {
        return false;
    }
    attempts.push_back(now);
    return true;
}

void ServerCore::BeginSession(Connection& connection, uint32_t uin) {
    // The older session leaves the map before Refresh, so its watchers see the user go offline.
    // When that connection closes later, OnClosed finds another pointer or none and leaves the new
    // session alone.
    if (Connection* previous = AnySession(uin)) {
        Log("second sign-on of " + std::to_string(uin) + "; disconnecting the first");
        ByteWriter reason;
        reason.TlvU16(0x0009, 0x0001);
        previous->SendFlap(4, reason.Data());
        previous->CloseAfterFlush();
        sessions.erase(uin);
        presence.Refresh(uin);
    }
    // From here on, DispatchSnac accepts the BOS requests on this connection and refuses the login
    // ones.
    connection.role = Role::Bos;
    connection.uin = uin;
    connection.session.presence.signonTime = static_cast<uint32_t>(std::time(nullptr));
    // Nobody is told yet: Find ignores the session until it is marked ready.
    sessions[uin] = &connection;
}

} // namespace icqtest
