/*
 * Runs one ICQ session: it signs on at a login server, moves to the server named in the answer,
 * and then exchanges presence, messages, contact details and searches. The public methods forward
 * to one Impl, which holds all state and is driven from outside by ready descriptors given to
 * socket_cb and by calls to Poll. Received bytes become frames, then SNACs, which are handed by
 * family and subtype to handlers that advance m_state or settle an entry in one of the pending
 * maps. Outgoing SNACs pass through a queue that respects the server's rate limits. A failure
 * found in the middle of a call may be recorded first, and settle() ends the session on the way
 * out.
 */
#include "icq2000/Client.h"

#include "icq2000/RateLimiter.h"
#include "icq2000/Socket.h"
#include "icq2000/TextCodec.h"
#include "icq2000/Wire.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <sys/timerfd.h>
#include <unistd.h>

namespace ICQ2000 {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Reason = DisconnectedEvent::Reason;

namespace {

// The login connection gets a far smaller frame limit than the session connection, whose 0xFFFF is
// the most a 16-bit length field can express. openConnection passes the limit on when it creates
// the connection.
constexpr size_t kMaxAuthFrame = 8 * 1024;
constexpr size_t kMaxBosFrame = 0xFFFF;
constexpr size_t kMaxOutput = 1024 * 1024;
// Bounds the work of one readiness callback, so that a busy server cannot hold the owner's loop.
// What stays unread is picked up at the next readiness report, which presumes a level-triggered
// poll.
constexpr size_t kReadsPerCall = 8;
constexpr int kMaxMalformed = 20;
constexpr auto kMalformedWindow = std::chrono::seconds(60);
constexpr size_t kMaxPending = 1000;
constexpr size_t kMaxSearchHits = 1000;
constexpr size_t kMaxAwayMessage = 1000; // bytes of UTF-8
constexpr size_t kBuddiesPerSnac = 100;
// Checked in sendEvent only, so it limits the user's messages. SNACs the session itself needs are
// queued whatever the length.
constexpr size_t kMaxQueuedSnacs = 2000;

// Bounds the whole sign-on, while the step limits below start afresh at each state. If the login
// connection takes 18 s to open, the second connection still has a step limit of 20 s, but this
// one ends the attempt at 30 s.
constexpr auto kSignOnLimit = 30s;
constexpr auto kConnectTimeout = 20s;
constexpr auto kHelloTimeout = 10s;
constexpr auto kKeyTimeout = 5s;
constexpr auto kAuthAnswerTimeout = 15s;
constexpr auto kFamiliesTimeout = 10s;
constexpr auto kShortWait = 5s;
constexpr auto kKeepAliveInterval = 60s;
constexpr auto kAckTimeout = 30s;
constexpr auto kInfoTimeout = 30s;
constexpr auto kSearchTimeout = 60s;
constexpr auto kUpdateTimeout = 30s;
// A server that sent nothing for this long is asked for the own details (01/0E),
// which every server answers; no answer within kProbeTimeout ends the session.
constexpr auto kSilenceBeforeProbe = 120s;
// Silence is noticed after 120 s and given up on after 150 s at the earliest. Both checks run only
// when runTimers is called, so a slow poll rhythm adds to that.
constexpr auto kProbeTimeout = 30s;

// The sign-on steps in the order they are taken. The legacy login goes from AuthHello straight to
// AuthAnswer, and a fallback returns from AuthKey to AuthConnecting. Sign-on handlers compare the
// state before they act, so a family list or rate answer that comes out of turn does not move the
// session.
enum class State {
    Idle,
    AuthConnecting,
    AuthHello,
    AuthKey,
    AuthAnswer,
    BosConnecting,
    BosHello,
    BosFamilies,
    BosVersions,
    BosRates,
    Connected
};

// Decides whether a received frame is logged as credentials and whether an error code in a close
// frame counts as a refused sign-on. A new state on the login connection has to be listed here
// too.
bool onAuthConnection(State s) {
    return s == State::AuthConnecting || s == State::AuthHello || s == State::AuthKey ||
           s == State::AuthAnswer;
}

} // namespace

// Slots run in the middle of these methods and may call back in. That is why finished requests are
// taken out of the pending maps before they are reported, and why m_generation is compared after
// handlers and slots have run.
class Client::Impl {
public:
    explicit Impl(Client& q) : q(q), m_clock([] { return Clock::now(); }) {}
    ~Impl() {
        // Set before anything is closed: the helpers below then release their descriptors without
        // emitting, so no slot is called from inside the destructor. Requests still pending are
        // freed without a report.
        m_destroying = true;
        closeConnection();
        stopTimerFd();
        stopPaceTimer();
    }

    Client& q;

    // configuration
    unsigned int m_uin = 0;
    std::string m_password;
    std::string m_host = kDefaultLoginHost;
    unsigned short m_port = kDefaultLoginPort;
    std::string m_defaultEncoding = "WINDOWS-1252";
    bool m_packetLogging = true;
    // Source of all deadlines and ages. The timer descriptors run on CLOCK_MONOTONIC regardless,
    // so with another clock set they only wake the code, and the comparison with now() decides
    // what is due.
    std::function<TimePoint()> m_clock;
    bool m_destroying = false;

    // session state
    State m_state = State::Idle;
    Status m_status = STATUS_OFFLINE; // what the server shows now
    // The status a running sign-on will end with. onRates sends it and copies it to m_status.
    Status m_wantedStatus = STATUS_ONLINE;
    bool m_invisible = false;
    std::string m_awayMessage; // UTF-8
    std::unique_ptr<TcpConnection> m_conn;
    // The connection descriptor the owner was last told to watch, or -1. The two timer descriptors
    // are announced on their own and not tracked here.
    int m_announcedFd = -1;
    int m_announcedMode = 0;
    unsigned m_generation = 0; // bumped whenever the connection is dropped
    bool m_md5 = true;
    // Allows one fallback per sign-on. Without it a server that drops every login would be dialled
    // again until the overall limit.
    bool m_fellBack = false;
    std::string m_bosHost;
    uint16_t m_bosPort = 0;
    // Ticket from the login answer that opens the second connection. It is wiped once sent and
    // whenever a session ends.
    Bytes m_cookie;
    std::vector<uint16_t> m_rateClasses;
    RateLimiter m_rates;
    bool m_pacing = false; // SNACs go through the rate limiter (from the rate answer on)
    struct QueuedSnac {
        uint16_t family, subtype;
        uint32_t requestId;
        Bytes frame;
        // Kept with the frame because logging happens when it is sent, which may be long after the
        // caller that knew it held a password has returned.
        bool secret;
    };
    std::deque<QueuedSnac> m_queue; // SNACs waiting for their rate class
    int m_paceFd = -1;
    std::string m_target; // host:port of the connection being made
    TimePoint m_lastReceived{};
    bool m_probing = false;
    TimePoint m_probeSince{};
    int m_malformed = 0;
    TimePoint m_malformedSince{};
    // A failure noted where ending the session at once would pull it from under the callers.
    // settle() acts on it, and endSession clears it.
    std::optional<Reason> m_deferredFailure;
    std::string m_deferredError;
    uint16_t m_failCode = 0;
    TimePoint m_signOnDeadline{}, m_stepDeadline{}, m_lastKeepAlive{};
    uint32_t m_requestId = 1;
    int m_timerFd = -1;
    // Sequence for away requests, counting down by one each time. Being unsigned, it goes from 0
    // back to 0xFFFF.
    uint16_t m_awaySequence = 0xFFFF;
    std::minstd_rand m_random{std::random_device{}()};

    // contacts
    std::map<unsigned int, ContactRef> m_contacts;
    // Never null. setUIN replaces it with an empty contact when the number changes.
    ContactRef m_self = std::make_shared<Contact>(0);

    // requests awaiting answers
    struct PendingMessage {
        std::unique_ptr<MessageEvent> event;
        // TimePoint::max() while the SNAC still waits in m_queue. flushQueue sets the real
        // deadline when it goes out.
        TimePoint deadline;
        wire::Cookie cookie{};
    };
    std::map<uint32_t, PendingMessage> m_messages; // by SNAC request id
    struct PendingInfo {
        ContactRef contact;
        bool self;
        TimePoint deadline;
    };
    std::map<uint16_t, PendingInfo> m_infos; // by meta sequence
    struct PendingSearch {
        std::unique_ptr<SearchResultEvent> event;
        TimePoint deadline;
    };
    std::map<uint16_t, PendingSearch> m_searches;
    struct PendingUpdate {
        SelfUpdateResultEvent::UpdateType type;
        int group; // requests of one upload share a group
        TimePoint deadline;
        // Filled for password changes and held back until the server confirms. Only then does it
        // become m_password.
        std::string newPassword;
    };
    std::map<uint16_t, PendingUpdate> m_updates;
    int m_nextGroup = 1;
    // The presence of a group's key marks the failure, since finishUpdate tests with count().
    // Groups without a failed part have no entry.
    std::map<int, bool> m_groupFailed;

    TimePoint now() const { return m_clock(); }

    // ---- logging ----------------------------------------------------------------------------

    void log(LogEvent::LogType type, const std::string& text) {
        if (q.logger.empty())
            return;
        LogEvent ev(type, text);
        q.logger.emit(&ev);
    }

    // Frames are logged by their headers only: a payload may hold a message's
    // text, a password or details the user has not published.
    void logPacket(const char* direction, uint8_t channel, std::string_view data, bool secret) {
        if (!m_packetLogging || q.logger.empty())
            return;
        std::string text = std::string(direction) + " channel " + std::to_string(channel) + ", " +
                           std::to_string(data.size()) + " bytes";
        // The secret test comes first, so credentials get no further detail in the log. The size
        // test of 10 covers the SNAC header that snacHeaderText reads without checks of its own.
        if (secret)
            text += " (sign-on credentials hidden)";
        else if (channel == wire::kSnac && data.size() >= 10)
            text += snacHeaderText(data);
        log(LogEvent::PACKET, text);
    }

    // Needs at least 10 bytes: two each for family, subtype and flags, then four for the request
    // id. A message SNAC with id 5 gives ": SNAC 0004/0006 flags 0000 id 00000005".
    static std::string snacHeaderText(std::string_view data) {
        // Goes through uint8_t because char may be signed: a byte of 0xFF would otherwise widen to
        // FFFFFFFF and print as eight digits.
        auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(data[i])); };
        char line[64];
        std::snprintf(line, sizeof line,
                      ": SNAC %02X%02X/%02X%02X flags %02X%02X id %02X%02X%02X%02X", byte(0),
                      byte(1), byte(2), byte(3), byte(4), byte(5), byte(6), byte(7), byte(8),
                      byte(9));
        return line;
    }

    // A few odd packets are dropped; a peer that keeps sending garbage is cut off.
    void malformed(const std::string& what) {
        log(LogEvent::WARN, "dropped malformed " + what);
        TimePoint t = now();
        // The window is opened by the first bad packet after the previous window ran out, and does
        // not slide. Twenty bad packets within a minute are tolerated and the 21st ends the
        // session, while one that comes 61 s after the window opened starts again at 1.
        if (t - m_malformedSince > kMalformedWindow) {
            m_malformedSince = t;
            m_malformed = 0;
        }
        // Only recorded here. processFrames stops after the current frame, readAvailable stops
        // reading, and settle() then ends the session.
        if (++m_malformed > kMaxMalformed)
            deferFailure(DisconnectedEvent::FAILED_LOWLEVEL, "too many malformed packets");
    }

    // ---- sockets ----------------------------------------------------------------------------

    void announce(int fd, int mode) {
        if (fd == m_announcedFd && mode == m_announcedMode)
            return;
        // A changed mode is told as a removal followed by an addition, so the owner sees one
        // registration per descriptor. This happens, for example, when output starts to wait and
        // READ becomes READ and WRITE.
        unannounce();
        m_announcedFd = fd;
        m_announcedMode = mode;
        AddSocketHandleEvent ev(fd, mode);
        q.socket.emit(&ev);
    }

    void unannounce() {
        if (m_announcedFd < 0)
            return;
        int fd = m_announcedFd;
        // Cleared before the emit, so that a slot calling back in does not find the old descriptor
        // still marked as announced.
        m_announcedFd = -1;
        m_announcedMode = 0;
        RemoveSocketHandleEvent ev(fd);
        if (!m_destroying)
            q.socket.emit(&ev);
    }

    // Sockets are watched for reading only, also while connecting: the server speaks
    // first, and a failed connect shows as readable too. Write interest is added only
    // while output waits for room, so an owner that never clears interest bits does
    // not spin on an always-writable socket.
    void updateInterest() {
        if (!m_conn || m_conn->fd() < 0)
            return;
        int mode = SocketEvent::READ;
        if (!m_conn->connecting() && m_conn->hasOutput())
            mode |= SocketEvent::WRITE;
        announce(m_conn->fd(), mode);
    }

    // While signing on the owner does not poll yet, so a timer descriptor, announced
    // like a socket, drives the sign-on time-outs.
    void startTimerFd() {
        if (m_timerFd >= 0)
            return;
        m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        // Not fatal: without the descriptor the sign-on deadlines are still checked whenever the
        // owner calls Poll.
        if (m_timerFd < 0)
            return;
        itimerspec everySecond{};
        // The timer ticks once a second and does not know the deadlines, so a step that runs out
        // may be noticed up to about a second late.
        everySecond.it_value.tv_sec = 1;
        everySecond.it_interval.tv_sec = 1;
        timerfd_settime(m_timerFd, 0, &everySecond, nullptr);
        AddSocketHandleEvent ev(m_timerFd, SocketEvent::READ);
        q.socket.emit(&ev);
    }

    void stopTimerFd() {
        if (m_timerFd < 0)
            return;
        int fd = m_timerFd;
        // Forgotten before the emit, so that a late callback with this number no longer matches in
        // onSocket and does not run the timers.
        m_timerFd = -1;
        if (!m_destroying) {
            RemoveSocketHandleEvent ev(fd);
            q.socket.emit(&ev);
        }
        // Fire once more so that a thread of the owner still waiting on the
        // descriptor wakes up and sees it is no longer wanted.
        itimerspec soon{};
        // An expiry of zero would disarm the timer instead of firing it, so one nanosecond is the
        // shortest usable value.
        soon.it_value.tv_nsec = 1;
        timerfd_settime(fd, 0, &soon, nullptr);
        ::close(fd);
    }

    // Wakes the owner when the first queued SNAC may go.
    void armPaceTimer(TimePoint at) {
        // The descriptor is created for the first waiting SNAC and kept until flushQueue empties
        // the queue. Setting it again replaces the earlier expiry, so one timer serves whatever is
        // at the front.
        if (m_paceFd < 0) {
            m_paceFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (m_paceFd < 0)
                return;
            AddSocketHandleEvent ev(m_paceFd, SocketEvent::READ);
            q.socket.emit(&ev);
        }
        // `at` is a reading of m_clock, which need not be the clock behind the descriptor, so only
        // the remaining time is handed over.
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(at - now());
        // A time already past gives a negative wait, and zero would disarm the timer. Both become
        // 1 ms, so the owner is sure to be woken.
        if (wait < std::chrono::milliseconds(1))
            wait = std::chrono::milliseconds(1);
        itimerspec once{};
        // The nanosecond part has to stay below one second: a wait of 2.5 s becomes 2 s and
        // 500000000 ns.
        once.it_value.tv_sec = static_cast<time_t>(wait.count() / 1000000000);
        once.it_value.tv_nsec = static_cast<long>(wait.count() % 1000000000);
        timerfd_settime(m_paceFd, 0, &once, nullptr);
    }

    void stopPaceTimer() {
        if (m_paceFd < 0)
            return;
        int fd = m_paceFd;
        m_paceFd = -1;
        if (!m_destroying) {
            RemoveSocketHandleEvent ev(fd);
            q.socket.emit(&ev);
        }
        itimerspec soon{};
        soon.it_value.tv_nsec = 1;
        timerfd_settime(fd, 0, &soon, nullptr);
        ::close(fd);
    }

    void closeConnection() {
        if (!m_conn)
            return;
        // The owner is told before the socket is closed. The system may reuse the number at once,
        // and a registration left behind would then watch a foreign descriptor.
        unannounce();
        m_conn.reset();
        // Tells loops further up the stack that the connection they began with is gone. Comparing
        // m_conn or the descriptor number would not do, since a new connection may already have
        // taken their place.
        ++m_generation;
    }

    // Replaces the present connection, if there is one. On false the session has already ended
    // through fail() and its report has been made, possibly with a new sign-on begun by a slot, so
    // callers set state and deadline beforehand and touch nothing afterwards.
    bool openConnection(const std::string& host, uint16_t port, size_t maxFrame) {
        closeConnection();
        m_conn = std::make_unique<TcpConnection>(maxFrame, kMaxOutput);
        std::string error;
        m_target = host + ":" + std::to_string(port);
        log(LogEvent::INFO, "connecting to " + m_target);
        if (!m_conn->open(host, port, error)) {
            m_conn.reset();
            fail(DisconnectedEvent::FAILED_LOWLEVEL, error);
            return false;
        }
        updateInterest();
        return true;
    }

    // The first failure is kept, because later ones in the same call tend to follow from it and
    // would hide the cause.
    void deferFailure(Reason r, const std::string& error) {
        if (!m_deferredFailure) {
            m_deferredFailure = r;
            m_deferredError = error;
        }
    }

    // Called on the way out of every public entry point.
    void settle() {
        if (m_deferredFailure) {
            // Copied and cleared first: the report made by fail() may lead a slot to sign on
            // again, and that new session must not inherit this failure.
            Reason r = *m_deferredFailure;
            std::string error = m_deferredError;
            m_deferredFailure.reset();
            // The session may have ended in another way since the failure was recorded, and then
            // it has been reported already.
            if (m_state != State::Idle)
                fail(r, error);
        }
        // The call may have left output waiting or sent the last of it, so the mode the owner
        // watches for is brought up to date here, once for all entry points.
        if (m_conn && m_state != State::Idle)
            updateInterest();
    }

    // ---- sending ----------------------------------------------------------------------------

    void sendFrame(uint8_t channel, std::string_view data, bool secret = false) {
        if (!m_conn)
            return;
        logPacket("sending", channel, data, secret);
        std::string error;
        // Deferred because callers go on after a send. onRates, for instance, issues a whole
        // series of SNACs and then changes the state, which would revive a session that had been
        // ended in between.
        if (!m_conn->send(channel, data, error))
            deferFailure(DisconnectedEvent::FAILED_LOWLEVEL, error);
    }

    // Ids stay within 31 bits and never have a low half of zero, since sendMeta uses that half as
    // its sequence. Thus 0x0000FFFF is followed by 0x00010001, and 0x7FFFFFFF by 1.
    uint32_t nextRequestId() {
        uint32_t id = m_requestId;
        m_requestId = (m_requestId + 1) & 0x7FFFFFFF;
        if ((m_requestId & 0xFFFF) == 0)
            ++m_requestId;
        return id;
    }

    uint32_t sendSnac(uint16_t family, uint16_t subtype, std::string_view body,
                      bool secret = false) {
        uint32_t rid = nextRequestId();
        paceSnac(family, subtype, rid, wire::snac(family, subtype, 0, rid, body), secret);
        return rid;
    }

    // The sequence is the low half of the request id, so id 0x00012345 gives 0x2345. A reply can
    // therefore be matched by either number, and infos, searches and updates draw their keys from
    // one counter.
    uint16_t sendMeta(uint16_t type, std::string_view data, bool secret = false) {
        uint32_t rid = nextRequestId();
        uint16_t seq = static_cast<uint16_t>(rid & 0xFFFF);
        Bytes body = wire::metaBody(m_uin, type, seq, data);
        paceSnac(0x15, 0x02, rid, wire::snac(0x15, 0x02, 0, rid, body), secret);
        return seq;
    }

    // Once the server's rate classes are known, a SNAC that would take its class
    // below the safe level waits in the queue, and everything after it too, so
    // that the order on the wire stays the order of the calls.
    void paceSnac(uint16_t family, uint16_t subtype, uint32_t rid, Bytes frame, bool secret) {
        // Sends at once before pacing starts, or when nothing waits and the class has room. An
        // empty queue is part of the condition because a SNAC of a free class would otherwise
        // overtake one that is waiting. SNACs sent before the rate answer are not counted.
        if (!m_pacing || (m_queue.empty() && m_rates.earliest(family, subtype, now()) <= now())) {
            if (m_pacing)
                m_rates.sent(family, subtype, now());
            sendFrame(wire::kSnac, frame, secret);
            return;
        }
        m_queue.push_back(QueuedSnac{family, subtype, rid, std::move(frame), secret});
        // Sets the timer for the front of the queue, or sends straight away if its time has come
        // meanwhile.
        flushQueue();
    }

    // Lets sendEvent tell whether its SNAC left during the call or still waits for its class.
    bool isQueued(uint32_t rid) const {
        return std::any_of(m_queue.begin(), m_queue.end(),
                           [rid](const QueuedSnac& s) { return s.requestId == rid; });
    }

    void flushQueue() {
        // Stops at the first SNAC that must wait, even if one behind it belongs to a free class.
        // If the front is due in 300 ms, the timer is set to 300 ms and everything behind it waits
        // as well.
        while (!m_queue.empty() && m_conn) {
            QueuedSnac& next = m_queue.front();
            TimePoint t = now();
            TimePoint at = m_rates.earliest(next.family, next.subtype, t);
            if (at > t) {
                armPaceTimer(at);
                return;
            }
            m_rates.sent(next.family, next.subtype, t);
            sendFrame(wire::kSnac, next.frame, next.secret);
            // A message sent during the very call that queued it is not in m_messages yet.
            // sendEvent then finds it no longer queued and sets the same kind of deadline itself.
            if (auto it = m_messages.find(next.requestId); it != m_messages.end())
                it->second.deadline = t + kAckTimeout; // the wait for an answer starts now
            m_queue.pop_front();
        }
        stopPaceTimer();
    }

    // The contact's client returns this value in its acknowledgement, where onClientAck compares
    // it with the pending messages.
    wire::Cookie newCookie() {
        wire::Cookie c;
        for (auto& b : c)
            b = static_cast<uint8_t>(m_random());
        return c;
    }

    // ---- sign-on ----------------------------------------------------------------------------

    void startSignOn(Status st, bool invisible) {
        // Must be entered from Idle only, which setStatus ensures. Everything a previous attempt
        // may have changed about the login method is set back here.
        m_wantedStatus = st;
        m_invisible = invisible;
        m_md5 = true;
        m_fellBack = false;
        m_malformed = 0;
        // Set once per sign-on. fallBackToLegacy does not renew it, so both login attempts share
        // the time.
        m_signOnDeadline = now() + kSignOnLimit;
        log(LogEvent::INFO, "signing on as " + std::to_string(m_uin));
        // Started before connecting, because openConnection can fail on the spot. endSession then
        // stops the timer, whereas one started afterwards would keep ticking with no session.
        startTimerFd();
        connectToAuth();
    }

    void connectToAuth() {
        // Set before the connection is opened, since fail() does nothing in Idle and an immediate
        // error would go unreported.
        m_state = State::AuthConnecting;
        m_stepDeadline = now() + kConnectTimeout;
        openConnection(m_host, m_port, kMaxAuthFrame);
    }

    // Gives up the MD5 login and dials the same server again, as the legacy login is sent in
    // answer to a fresh hello. It is reached from AuthKey by a time-out, a close frame, an error
    // SNAC or a plain hang-up.
    void fallBackToLegacy(const std::string& why) {
        log(LogEvent::INFO, why + "; signing on with the legacy login");
        m_md5 = false;
        m_fellBack = true;
        connectToAuth();
    }

    // The TCP connection stands, but nothing is sent yet: the server's hello frame triggers the
    // next step. Both connections share this method, and the state tells them apart.
    void onConnected() {
        if (m_state == State::AuthConnecting) {
            m_state = State::AuthHello;
        } else if (m_state == State::BosConnecting) {
            m_state = State::BosHello;
        }
        m_stepDeadline = now() + kHelloTimeout;
    }

    void onAuthHello() {
        // The MD5 login needs a round trip for the key, so it passes through AuthKey. The legacy
        // login puts the credentials into the hello frame itself, which is why that frame is
        // marked secret and the next state is already AuthAnswer.
        if (m_md5) {
            sendFrame(wire::kHello, wire::helloData());
            sendSnac(0x17, 0x06, wire::keyRequestBody(m_uin));
            m_state = State::AuthKey;
            m_stepDeadline = now() + kKeyTimeout;
        } else {
            sendFrame(wire::kHello, wire::legacyLoginData(m_uin, m_password, true), true);
            m_state = State::AuthAnswer;
            m_stepDeadline = now() + kAuthAnswerTimeout;
        }
    }

    void onAuthKey(Reader& r) {
        std::string_view key = r.wstr();
        if (!r.ok()) {
            // The state stays AuthKey, so an unreadable key does not end the sign-on: either a
            // proper one still arrives or the step limit switches to the legacy login.
            malformed("MD5 key reply");
            return;
        }
        auto digest = wire::md5Digest(key, m_password, true);
        sendSnac(0x17, 0x02, wire::md5LoginBody(m_uin, digest, true, true), true);
        m_state = State::AuthAnswer;
        m_stepDeadline = now() + kAuthAnswerTimeout;
    }

    void onAuthAnswer(Reader& r) {
        wire::AuthAnswer answer;
        if (!wire::parseAuthAnswer(r, answer)) {
            fail(DisconnectedEvent::FAILED_LOWLEVEL, "malformed sign-on answer");
            return;
        }
        if (!answer.success) {
            uint16_t code = answer.errorCode;
            fail(code ? wire::reasonForAuthError(code) : DisconnectedEvent::FAILED_UNKNOWN,
                 "sign-on refused, code " + std::to_string(code), code);
            return;
        }
        // Taken over before the login connection is closed. An answer with port 0 means the login
        // port is used again, so with m_port at 5190 the second connection goes to 5190 as well.
        m_bosHost = answer.bosHost;
        m_bosPort = answer.bosPort ? answer.bosPort : m_port;
        m_cookie = answer.cookie;
        // Move on at once: some servers never close the login connection.
        closeConnection();
        // The close above raised m_generation, so the read loops further up the stack return
        // without touching the connection opened here.
        m_state = State::BosConnecting;
        m_stepDeadline = now() + kConnectTimeout;
        openConnection(m_bosHost, m_bosPort, kMaxBosFrame);
    }

    void onBosHello() {
        sendFrame(wire::kHello, wire::cookieHelloData(m_cookie), true);
        m_cookie.clear();
        m_state = State::BosFamilies;
        m_stepDeadline = now() + kFamiliesTimeout;
    }

    // The server's own list of families is not read. Its arrival is the signal to state the
    // versions this client uses.
    void onFamilies() {
        sendSnac(0x01, 0x17, wire::familyVersionsBody());
        m_state = State::BosVersions;
        m_stepDeadline = now() + kShortWait;
    }

    // Runs on the server's answer or when kShortWait is over, so a server that leaves the question
    // unanswered delays the sign-on by about 5 s but does not stop it. onRates is reached in the
    // same two ways.
    void onVersions() {
        sendSnac(0x01, 0x06, "");
        m_state = State::BosRates;
        m_stepDeadline = now() + kShortWait;
    }

    void onRates() {
        // Switched on before the first send below, so that the burst of sign-on requests already
        // counts against the rate classes.
        m_pacing = true;
        if (!m_rateClasses.empty())
            sendSnac(0x01, 0x08, wire::rateAckBody(m_rateClasses));
        sendSnac(0x01, 0x0E, "");
        sendSnac(0x02, 0x02, "");
        sendSnac(0x03, 0x02, "");
        sendSnac(0x04, 0x04, "");
        sendSnac(0x09, 0x02, "");
        sendSnac(0x02, 0x04, wire::locationInfoBody());
        sendSnac(0x04, 0x02, wire::icbmParamsBody());
        // Contacts added while offline reach the server here, since addContact sends a contact
        // only while connected.
        sendBuddyList(0x04, contactUins());
        sendSnac(0x01, 0x1E,
                 wire::setStatusBody(wire::statusWord(m_wantedStatus, m_invisible), 0x0002, true));
        // Comes after capabilities, contact list and status, because by the protocol this SNAC
        // declares the client ready for normal service.
        sendSnac(0x01, 0x02, wire::clientReadyBody());
        m_state = State::Connected;
        m_status = m_wantedStatus;
        m_lastKeepAlive = now();
        m_lastReceived = now();
        m_probing = false;
        m_malformed = 0;
        // The step deadlines are over. From here on keep-alives, probes and request time-outs
        // depend on the owner calling Poll.
        stopTimerFd();
        log(LogEvent::INFO, "signed on");
        // A slot may sign off inside the report, or even sign off and on again. Offline messages
        // are asked for only if this very connection is still the signed-on one.
        unsigned gen = m_generation;
        ConnectedEvent ev;
        q.connected.emit(&ev);
        if (gen != m_generation || m_state != State::Connected)
            return;
        sendMeta(wire::kOfflineRequest, "");
    }

    std::vector<uint32_t> contactUins() const {
        std::vector<uint32_t> uins;
        for (const auto& [uin, c] : m_contacts)
            uins.push_back(uin);
        return uins;
    }

    // Callers pass subtype 0x04 to add and 0x05 to remove. A list of 250 goes out as 100, 100 and
    // 50, and an empty list sends nothing.
    void sendBuddyList(uint16_t subtype, const std::vector<uint32_t>& uins) {
        for (size_t i = 0; i < uins.size(); i += kBuddiesPerSnac) {
            std::vector<uint32_t> part(uins.begin() + i,
                                       uins.begin() + std::min(uins.size(), i + kBuddiesPerSnac));
            sendSnac(0x03, subtype, wire::buddyListBody(part));
        }
    }

    // ---- disconnection ----------------------------------------------------------------------

    void fail(Reason reason, const std::string& error, uint16_t code = 0) {
        // A session ends once: a second failure, for example one met while slots are being told of
        // the first, finds Idle and is dropped.
        if (m_state == State::Idle)
            return;
        log(reason == DisconnectedEvent::REQUESTED ? LogEvent::INFO : LogEvent::ERROR,
            error.empty() ? "disconnected" : "disconnected: " + error);
        endSession(reason, true, error, code);
    }

    // Drops the connection, settles every request still waiting, marks contacts
    // offline and, when told to, reports the disconnection last, so that a slot may
    // start a new sign-on from inside the report.
    void endSession(Reason reason, bool report, const std::string& error = {}, uint16_t code = 0) {
        // Read before the state is overwritten. Contact statuses are set back only if the session
        // had got as far as Connected.
        bool wasConnected = m_state == State::Connected;
        // Idle comes before any emit, so slots called below see a finished session: a send from
        // one of them is refused at once and not added to a map being emptied.
        m_state = State::Idle;
        m_status = STATUS_OFFLINE;
        m_cookie.clear();
        m_deferredFailure.reset();
        closeConnection();
        stopTimerFd();
        m_queue.clear();
        m_pacing = false;
        m_rates.reset();
        stopPaceTimer();
        m_probing = false;

        // Taken out as a whole, because finishMessage emits and a slot may sign on and send again.
        // The loop then walks its own map while new entries go to the member. The searches and
        // updates below follow the same pattern.
        auto messages = std::move(m_messages);
        // A map that was moved from is valid but its content is unspecified, so it is emptied
        // explicitly.
        m_messages.clear();
        for (auto& [rid, pending] : messages)
            finishMessage(std::move(pending.event), false, false, MessageEvent::SessionEnded);
        auto searches = std::move(m_searches);
        m_searches.clear();
        for (auto& [seq, pending] : searches)
            expireSearch(std::move(pending.event));
        auto updates = std::move(m_updates);
        m_updates.clear();
        m_groupFailed.clear();
        // Requests of one upload share a group, and emplace keeps the first entry per group. A
        // basic-info upload with two open requests is thus reported as failed once, not twice.
        std::map<int, PendingUpdate> groups;
        for (auto& [seq, pending] : updates)
            groups.emplace(pending.group, pending);
        for (auto& [group, pending] : groups)
            reportUpdate(pending, false);
        m_infos.clear();

        if (wasConnected) {
            // Walks a copy, as a slot told of the change may add or remove contacts.
            for (auto& c : snapshotContacts())
                setContactStatus(c, STATUS_OFFLINE, false);
        }
        if (report) {
            DisconnectedEvent ev(reason, error, code);
            q.disconnected.emit(&ev);
        }
    }

    // Copies the shared pointers, so the contacts in the result live on even if they are removed
    // from the list while a caller goes through it.
    std::vector<ContactRef> snapshotContacts() const {
        std::vector<ContactRef> out;
        for (const auto& [uin, c] : m_contacts)
            out.push_back(c);
        return out;
    }

    // ---- incoming data ----------------------------------------------------------------------

    void onSocket(int fd, SocketEvent::Mode mode) {
        // The test for fd >= 0 keeps a stray -1 from matching a timer that is not open.
        if (fd == m_timerFd && fd >= 0) {
            uint64_t ticks;
            // Reading resets the expiry count. Left unread, the descriptor would stay readable and
            // the owner's loop would spin. It is non-blocking, so the loop ends as soon as nothing
            // is left.
            while (::read(m_timerFd, &ticks, sizeof ticks) > 0) {
            }
            runTimers();
            return;
        }
        if (fd == m_paceFd && fd >= 0) {
            uint64_t ticks;
            while (::read(m_paceFd, &ticks, sizeof ticks) > 0) {
            }
            flushQueue();
            return;
        }
        // A callback for a descriptor that has been closed or replaced in the meantime ends here.
        if (!m_conn || fd != m_conn->fd())
            return;
        std::string error;
        if (mode & SocketEvent::EXCEPTION) {
            fail(DisconnectedEvent::FAILED_LOWLEVEL, "socket exception");
            return;
        }
        if (m_conn->connecting()) {
            if (!m_conn->finishConnect(error)) {
                // Drops the leading part of the error text, since the message already says what
                // failed: "connect: Connection refused" contributes only "Connection refused".
                // Text without ": " is used whole.
                auto colon = error.find(": ");
                std::string why = colon == std::string::npos ? error : error.substr(colon + 2);
                fail(DisconnectedEvent::FAILED_LOWLEVEL,
                     "cannot connect to " + m_target + ": " + why);
                return;
            }
            if (m_conn->connecting())
                return;
            // Does not return afterwards, so a hello that arrived together with the finished
            // connect is read in this same call.
            onConnected();
        }
        if (mode & SocketEvent::WRITE) {
            if (!m_conn->flush(error)) {
                fail(DisconnectedEvent::FAILED_LOWLEVEL, error);
                return;
            }
        }
        if (mode & SocketEvent::READ)
            readAvailable();
    }

    void readAvailable() {
        unsigned gen = m_generation;
        for (size_t i = 0; i < kReadsPerCall; ++i) {
            std::string error;
            TcpConnection::ReadResult res = m_conn->read(error);
            if (res == TcpConnection::ReadAgain)
                return;
            if (res == TcpConnection::ReadError) {
                fail(DisconnectedEvent::FAILED_LOWLEVEL, error);
                return;
            }
            if (res == TcpConnection::ReadEof) {
                onEndOfStream();
                return;
            }
            // A handled frame may have closed the connection or replaced it, as the login answer
            // does. Another read here would then use a null m_conn or one this callback was not
            // meant for.
            if (!processFrames() || gen != m_generation || m_deferredFailure)
                return;
            // A short read emptied the socket: one call less until it is readable again.
            if (res == TcpConnection::ReadDrained)
                return;
        }
    }

    void onEndOfStream() {
        bool bareClose = m_conn->frames().holdsBareClose();
        // A hang-up while the key is awaited is taken as a refusal of the MD5 login. It costs one
        // more connection instead of the session.
        if (m_state == State::AuthKey && !m_fellBack) {
            fallBackToLegacy("login server closed on the MD5 login");
            return;
        }
        if (bareClose) {
            fail(DisconnectedEvent::FAILED_UNKNOWN, "server ended the session");
            return;
        }
        fail(DisconnectedEvent::FAILED_LOWLEVEL, "connection closed by the server");
    }

    // False when the stream is broken (the session has ended).
    bool processFrames() {
        unsigned gen = m_generation;
        while (m_conn && gen == m_generation) {
            wire::Frame frame;
            std::string error;
            auto res = m_conn->frames().next(frame, error);
            if (res == wire::FrameReader::NeedMore)
                return true;
            if (res == wire::FrameReader::Broken) {
                fail(DisconnectedEvent::FAILED_LOWLEVEL, error);
                return false;
            }
            // Login answers carry the session cookie.
            bool secret = frame.channel != wire::kHello && onAuthConnection(m_state);
            // Logged before the frame is handled, because onFrame may move m_state off the login
            // connection and the secret flag above depends on that state.
            logPacket("received", frame.channel, frame.data, secret);
            // Any complete frame counts as a sign of life, so the answer to a probe needs no
            // matching of its own.
            m_lastReceived = now();
            m_probing = false;
            onFrame(frame);
            // The stream itself is intact, hence true. The remaining frames are left alone because
            // settle() is about to end the session.
            if (m_deferredFailure)
                return true;
        }
        return true;
    }

    void onFrame(const wire::Frame& frame) {
        switch (frame.channel) {
        case wire::kHello:
            // A hello in another state is ignored, so a repeated one cannot send the credentials
            // or the cookie twice.
            if (m_state == State::AuthHello)
                onAuthHello();
            else if (m_state == State::BosHello)
                onBosHello();
            return;
        case wire::kSnac: {
            Reader r(frame.data);
            wire::SnacHeader h;
            if (!wire::parseSnac(r, h)) {
                malformed("SNAC header");
                return;
            }
            onSnac(h, r);
            return;
        }
        case wire::kClose:
            onCloseFrame(frame.data);
            return;
        case wire::kFlapError:
            log(LogEvent::WARN, "server reported a frame error");
            return;
        default:
            return; // keep-alive and unknown channels
        }
    }

    void onCloseFrame(std::string_view data) {
        Reader r(data);
        // The order of the checks matters. While the login answer is awaited, the close frame is
        // that answer, success included. While the key is awaited it means the MD5 login was
        // refused. Only in other states is it searched for a reason to end the session.
        if (m_state == State::AuthAnswer) {
            onAuthAnswer(r);
            return;
        }
        if (m_state == State::AuthKey && !m_fellBack) {
            fallBackToLegacy("login server refused the MD5 login");
            return;
        }
        wire::TlvList tlvs;
        bool parsed = tlvs.parse(r);
        // Only the value 1 in TLV 9 stands for a second sign-on. The error code in TLV 8 is
        // considered on the login connection alone, and everything else is reported as an
        // unexplained end.
        if (parsed && tlvs.has(0x0009) && tlvs.number(0x0009) == 1) {
            fail(DisconnectedEvent::FAILED_DUALLOGIN, "another client signed on with this UIN");
            return;
        }
        if (parsed && tlvs.has(0x0008) && onAuthConnection(m_state)) {
            auto code = static_cast<uint16_t>(tlvs.number(0x0008));
            fail(wire::reasonForAuthError(code), "sign-on refused, code " + std::to_string(code),
                 code);
            return;
        }
        fail(DisconnectedEvent::FAILED_UNKNOWN, "server ended the session");
    }

    void onSnac(const wire::SnacHeader& h, Reader& r) {
        switch (h.family) {
        case 0x01:
            onGenericSnac(h, r);
            return;
        case 0x03:
            onBuddySnac(h, r);
            return;
        case 0x04:
            onMessageSnac(h, r);
            return;
        case 0x15:
            onMetaSnac(h, r);
            return;
        case 0x17:
            onLoginSnac(h, r);
            return;
        default:
            return; // families we do not use: ignored
        }
    }

    void onLoginSnac(const wire::SnacHeader& h, Reader& r) {
        // The answer 17/03 is accepted while the key is still awaited, because a server can refuse
        // a UIN without handing out a key first.
        if (h.subtype == 0x07 && m_state == State::AuthKey) {
            onAuthKey(r);
        } else if (h.subtype == 0x03 &&
                   (m_state == State::AuthAnswer || m_state == State::AuthKey)) {
            onAuthAnswer(r);
        } else if (h.subtype == 0x01 && m_state == State::AuthKey && !m_fellBack) {
            fallBackToLegacy("login server does not know the MD5 login");
        }
    }

    void onGenericSnac(const wire::SnacHeader& h, Reader& r) {
        switch (h.subtype) {
        case 0x01:
            // The only family asked for up to this point is the login one, so an error now means
            // the server cannot serve it. In other states the code is logged and the session goes
            // on.
            if (m_state == State::AuthKey && !m_fellBack)
                fallBackToLegacy("login server does not know the MD5 login");
            else
                log(LogEvent::WARN, "server error " + std::to_string(r.be16()));
            return;
        case 0x03:
            if (m_state == State::BosFamilies)
                onFamilies();
            return;
        case 0x18:
            if (m_state == State::BosVersions)
                onVersions();
            return;
        case 0x07:
            if (m_state == State::BosRates) {
                m_rateClasses.clear();
                RateInfo info;
                // parseRateInfo moves its reader forward even if it fails, so the simpler parser
                // below gets one that still stands at the start.
                Reader copy = r;
                if (parseRateInfo(r, info)) {
                    for (const RateClass& c : info.classes)
                        m_rateClasses.push_back(c.id);
                    // The limits are in place before onRates turns pacing on and sends its burst.
                    m_rates.configure(info, now());
                } else if (!wire::parseRateClasses(copy, m_rateClasses)) {
                    // Partial results are dropped, so onRates acknowledges no classes. The sign-on
                    // continues either way.
                    m_rateClasses.clear();
                    malformed("rate information");
                }
                onRates();
            }
            return;
        case 0x0A: {
            uint16_t code = 0;
            RateClass changed;
            if (!parseRateChange(r, code, changed)) {
                malformed("rate change");
                return;
            }
            log(LogEvent::WARN, code == 2   ? "server warns: sending too fast"
                                : code == 3 ? "server rate limit reached"
                                            : "server changed the rate limits");
            m_rates.change(code, changed, now());
            // The front of the queue may be due earlier or later under the new limits, so it is
            // sent or its timer is set anew.
            flushQueue();
            return;
        }
        case 0x13:
            log(LogEvent::INFO, "message of the day received");
            return;
        default:
            return;
        }
    }

    // ---- presence ---------------------------------------------------------------------------

    // `announce` reports the contact even when its status stays, for news the
    // program asks the event about (its capabilities).
    void setContactStatus(const ContactRef& c, Status st, bool invisible, bool announce = false) {
        Status old = c->getStatus();
        // Stored before the event is emitted, so a slot that asks the contact sees the new status.
        // A change of the invisible flag alone is stored but not reported.
        c->setStatus(st, invisible);
        if (old == st && !announce)
            return;
        StatusChangeEvent ev(c, st, old);
        q.contact_status_change_signal.emit(&ev);
    }

    void onBuddySnac(const wire::SnacHeader& h, Reader& r) {
        if (h.subtype != 0x0B && h.subtype != 0x0C)
            return;
        unsigned gen = m_generation;
        // One notification may list several users. Each report can run a slot that ends the
        // session, after which the rest of the list no longer applies.
        while (!r.atEnd() && gen == m_generation) {
            wire::UserInfo info;
            if (!wire::parseUserInfo(r, info)) {
                // The rest of the list is given up too, since the start of the next entry is known
                // only once this one has been read.
                malformed("buddy notification");
                return;
            }
            auto it = m_contacts.find(info.uin);
            if (it == m_contacts.end())
                continue; // not on the list: ignored
            // A copy of the pointer, as a slot may remove the contact from the list while it is
            // being reported.
            ContactRef c = it->second;
            if (h.subtype == 0x0C) {
                setContactStatus(c, STATUS_OFFLINE, false);
                continue;
            }
            // Compared before setCapabilities overwrites the old values. A contact that stays
            // online but gains Unicode is thereby still reported.
            const bool capsChanged = c->acceptsAdvancedMessages() != info.capAdvanced ||
                                     c->acceptsUnicode() != info.capUnicode;
            c->setCapabilities(info.capAdvanced, info.capUnicode);
            if (info.signonTime)
                c->setSignonTime(info.signonTime);
            // A notification without a status word means plain online. Bit 0x0100 of the word is
            // the invisible flag, passed on separately.
            Status st = info.hasStatus ? wire::decodeStatus(info.statusWord) : STATUS_ONLINE;
            setContactStatus(c, st, (info.statusWord & 0x0100) != 0, capsChanged);
        }
    }

    // ---- messages ---------------------------------------------------------------------------

    ContactRef contactFor(uint32_t uin) {
        // A sender who is not on the list gets a contact made for this event alone. It is not
        // stored, so names filled into it last only as long as someone holds the event's contact.
        auto it = m_contacts.find(uin);
        if (it != m_contacts.end())
            return it->second;
        return std::make_shared<Contact>(uin);
    }

    std::string encodingOf(const ContactRef& c) const {
        return c->getEncoding().empty() ? m_defaultEncoding : c->getEncoding();
    }

    void deliver(MessageEvent& ev) { q.messaged.emit(&ev); }

    // Builds the event for an ICQ message of a channel-4 type (also used for
    // offline messages and channel-2 messages); null for types not reported.
    // Message text of the contact's code page in UTF-8.
    std::string decoded(const ContactRef& c, const std::string& bytes) const {
        return codePageToUtf8(bytes, encodingOf(c));
    }

    // `text` is in the contact's code page unless `isUtf8` says it was decoded
    // already; the texts of the event are UTF-8. Fields that name the sender
    // (nick, names, e-mail) stay as they came, like the details they stand for.
    std::unique_ptr<ICQMessageEvent> eventForType(const ContactRef& c, uint8_t type,
                                                  const std::string& text, bool isUtf8 = false) {
        auto utf8 = [&](const std::string& bytes) { return isUtf8 ? bytes : decoded(c, bytes); };
        switch (type) {
        case wire::kMsgText:
        case wire::kMsgServer:
            return std::make_unique<NormalMessageEvent>(c, utf8(text));
        case wire::kMsgWebPager:
        case wire::kMsgEmailEx: {
            // Relies on splitFields returning at least one field even for empty text, as do the
            // other cases that use fields.back() or fields[0].
            auto fields = wire::splitFields(text);
            return std::make_unique<NormalMessageEvent>(c, utf8(fields.back()));
        }
        case wire::kMsgUrl: {
            auto fields = wire::splitFields(text);
            // A message with only one field is kept as a description with an empty URL.
            std::string url = fields.size() > 1 ? fields[1] : std::string();
            return std::make_unique<URLMessageEvent>(c, utf8(fields[0]), utf8(url));
        }
        case wire::kMsgAuthReq: {
            auto fields = wire::splitFields(text);
            // A full request has six fields: nick, first name, last name, e-mail, a flag and the
            // reason at index 5, the order in which sendEvent writes them. With fewer, the last
            // field is taken as the reason, so a lone "please" is shown as such.
            std::string reason = fields.size() >= 6 ? fields[5] : fields.back();
            if (fields.size() >= 4)
                fillFromRequest(c, fields);
            return std::make_unique<AuthReqEvent>(c, utf8(reason));
        }
        case wire::kMsgAuthDeny:
            return std::make_unique<AuthAckEvent>(c, utf8(text), false);
        case wire::kMsgAuthGrant:
            return std::make_unique<AuthAckEvent>(c, true);
        case wire::kMsgAdded: {
            auto fields = wire::splitFields(text);
            if (fields.size() >= 4)
                fillFromRequest(c, fields);
            return std::make_unique<UserAddEvent>(c);
        }
        default:
            log(LogEvent::INFO, "message of type " + std::to_string(type) + " not handled");
            return nullptr;
        }
    }

    // A request carries the sender's own nick, names and e-mail; keep what we lack.
    static void fillFromRequest(const ContactRef& c, const std::vector<std::string>& f) {
        // Needs at least four fields, which both callers check. Values already known are left
        // alone, so a request cannot rename a contact.
        if (c->getAlias().empty())
            c->setAlias(f[0]);
        if (c->getFirstName().empty())
            c->setFirstName(f[1]);
        if (c->getLastName().empty())
            c->setLastName(f[2]);
        if (c->getEmail().empty())
            c->setEmail(f[3]);
    }

    std::unique_ptr<NormalMessageEvent> textEvent(const ContactRef& c,
                                                  const std::vector<wire::TextPart>& parts) {
        // Each fragment by its own charset, joined in order: UCS-2 whatever the
        // contact's code page, the rest in that code page.
        std::string text;
        // One UCS-2 fragment is enough to mark the whole message as Unicode.
        bool unicode = false;
        for (const auto& p : parts) {
            if (p.charset == wire::kUcs2) {
                text += utf16beToUtf8(p.text);
                unicode = true;
            } else {
                text += decoded(c, p.text);
            }
        }
        auto ev = std::make_unique<NormalMessageEvent>(c, text);
        ev->setUnicode(unicode);
        return ev;
    }

    void onMessageSnac(const wire::SnacHeader& h, Reader& r) {
        switch (h.subtype) {
        case 0x07:
            onIncomingMessage(r);
            return;
        case 0x0B:
            onClientAck(r);
            return;
        case 0x0C:
            // The server's receipt settles an ordinary message as delivered without waiting for
            // the contact's client. If that client acknowledges later, nothing is pending any more
            // and the second receipt has no effect.
            settleMessage(h.requestId, true);
            return;
        case 0x01: {
            // A server that stored the message answers 04/0C; "not logged on" here
            // means it was neither delivered nor kept.
            uint16_t code = r.be16();
            // Codes 2 and 3 give RateLimited and 4 gives RecipientOffline. Any other code, 9 for
            // example, gives Refused, and the number itself is passed on with the event.
            MessageEvent::Failure why = code == 0x0002 || code == 0x0003 ? MessageEvent::RateLimited
                                        : code == 0x0004 ? MessageEvent::RecipientOffline
                                                         : MessageEvent::Refused;
            settleMessage(h.requestId, false, why, code);
            return;
        }
        default:
            return;
        }
    }

    void onIncomingMessage(Reader& r) {
        wire::IncomingMessage m;
        if (!wire::parseIncomingMessage(r, m)) {
            malformed("incoming message");
            return;
        }
        ContactRef c = contactFor(m.sender.uin);
        // Stays null when there is nothing to show: an away request, a type without an event, or a
        // channel that is not handled.
        std::unique_ptr<ICQMessageEvent> ev;
        if (m.channel == 1) {
            ev = textEvent(c, m.parts);
        } else if (m.channel == 4) {
            ev = eventForType(c, m.type, m.text);
        } else if (m.channel == 2 && m.ch2Relay) {
            ev = onAdvancedMessage(c, m);
        }
        if (!ev)
            return;
        // Zero means the message was sent live, and the event keeps the time it was created with.
        if (m.offlineTime) {
            ev->setOfflineMessage(true);
            ev->setTime(static_cast<std::time_t>(m.offlineTime));
        }
        deliver(*ev);
    }

    // The away text in the asker's code page; characters it lacks become '?'.
    std::string awayAnswerFor(const ContactRef& c) const {
        const std::string encoding = encodingOf(c);
        std::string answer;
        if (utf8ToCodePageExact(m_awayMessage, encoding, answer))
            return answer;
        // The failed attempt may have left part of its output behind.
        answer.clear();
        const std::string_view text = m_awayMessage;
        for (size_t i = 0; i < text.size();) {
            size_t length = 1;
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so a whole character is
            // converted at a time. For a contact with WINDOWS-1252, "é" (C3 A9) becomes the single
            // byte E9, while an arrow of three bytes becomes one "?" and not three.
            while (i + length < text.size() &&
                   (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
                ++length;
            std::string one;
            answer += utf8ToCodePageExact(text.substr(i, length), encoding, one) ? one : "?";
            i += length;
        }
        return answer;
    }

    std::unique_ptr<ICQMessageEvent> onAdvancedMessage(const ContactRef& c,
                                                       const wire::IncomingMessage& m) {
        bool awayRequest = m.type >= wire::kMsgAwayFirst && m.type <= wire::kMsgAwayLast;
        // Away requests, and messages while not online, are answered with the
        // away text; an online user has none to give.
        const bool away = m_status != STATUS_ONLINE && m_status != STATUS_FREEFORCHAT;
        const std::string answer = away ? awayAnswerFor(c) : "";
        // Sent before it is known whether the type yields an event, so the sender's client gets
        // its receipt even for types not shown here. The same SNAC carries the away text, which is
        // how an away request is answered.
        sendSnac(0x04, 0x0B,
                 wire::ch2AckBody(m.cookie, c->getUIN(), m.type, awayRequest ? 0x03 : m.flags,
                                  wire::acceptStatus(m_status), m.ch2Sequence, answer));
        if (awayRequest)
            return nullptr;
        // The sender marked the text as UTF-8, so the contact's code page is not consulted. This
        // applies to plain text only, and other types go on to eventForType.
        if (m.type == wire::kMsgText && m.ch2Utf8) {
            auto ev = std::make_unique<NormalMessageEvent>(c, codePageToUtf8(m.text, "UTF-8"));
            ev->setUnicode(true);
            return ev;
        }
        return eventForType(c, m.type, m.text);
    }

    void onClientAck(Reader& r) {
        wire::ClientAck ack;
        if (!wire::parseClientAck(r, ack)) {
            malformed("message acknowledgement");
            return;
        }
        // Matched by cookie, because this SNAC comes from the contact's client and its request id
        // is not the one our message was sent with. If the message has timed out or was settled
        // already, nothing matches and the receipt is dropped.
        for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
            if (it->second.cookie != ack.cookie)
                continue;
            std::unique_ptr<MessageEvent> ev = std::move(it->second.event);
            m_messages.erase(it);
            // For an away request the receipt carries the wanted text, so the event is raised a
            // second time as an incoming message. For other kinds the receipt only confirms
            // delivery.
            if (auto* away = dynamic_cast<AwayMessageEvent*>(ev.get())) {
                away->setAwayMessage(decoded(away->getContact(), ack.text));
                finishMessage(std::move(ev), true, true);
            } else {
                finishMessage(std::move(ev), true);
            }
            return;
        }
    }

    void settleMessage(uint32_t requestId, bool delivered,
                       MessageEvent::Failure why = MessageEvent::NoFailure, uint16_t code = 0) {
        auto it = m_messages.find(requestId);
        if (it == m_messages.end())
            return;
        if (dynamic_cast<AwayMessageEvent*>(it->second.event.get()) && delivered)
            return; // the answer comes from the contact's client
        // The entry is gone before the report, so a slot that sends a new message finds the map
        // consistent. An away request confirmed by the server stayed in the map above, with its
        // deadline still running.
        std::unique_ptr<MessageEvent> ev = std::move(it->second.event);
        m_messages.erase(it);
        finishMessage(std::move(ev), delivered, false, why, code);
    }

    // Reports a sent event as finished; an away-message answer is also raised as an
    // incoming message so that it shows like one.
    void finishMessage(std::unique_ptr<MessageEvent> ev, bool delivered, bool isAnswer = false,
                       MessageEvent::Failure why = MessageEvent::NoFailure, uint16_t code = 0) {
        if (!ev)
            return;
        // This method owns the event and frees it on return, so slots must not keep the pointer.
        ev->setFinished(true);
        ev->setDelivered(delivered);
        // A failure without a stated cause counts as a time-out, which is what expireRequests
        // relies on when it passes none.
        if (!delivered)
            ev->setFailure(why == MessageEvent::NoFailure ? MessageEvent::TimedOut : why, code);
        unsigned gen = m_generation;
        q.messageack.emit(ev.get());
        // The first report may have led a slot to end the session, and the away text is then not
        // raised.
        if (isAnswer && gen == m_generation)
            q.messaged.emit(ev.get());
    }

    void sendEvent(std::unique_ptr<MessageEvent> ev) {
        // Every way through this method either finishes the event or stores it in m_messages, so
        // the program gets one final report per event. A held copy of the contact outlives the
        // event that is moved away.
        ContactRef c = ev->getContact();
        if (m_state != State::Connected || !c || c->getUIN() == 0) {
            finishMessage(std::move(ev), false, false,
                          m_state != State::Connected ? MessageEvent::NotConnected
                                                      : MessageEvent::Refused);
            return;
        }
        if (m_queue.size() >= kMaxQueuedSnacs) {
            finishMessage(std::move(ev), false, false, MessageEvent::RateLimited);
            return;
        }
        if (m_messages.size() >= kMaxPending) {
            // The map is ordered by request id, so its first entry is the oldest until the ids
            // wrap. It is removed before it is reported, because a slot may send again at once.
            auto oldest = std::move(m_messages.begin()->second.event);
            m_messages.erase(m_messages.begin());
            finishMessage(std::move(oldest), false, false, MessageEvent::TimedOut);
        }
        wire::Cookie cookie = newCookie();
        uint32_t to = c->getUIN();
        Bytes body;
        switch (ev->getType()) {
        case MessageEvent::Normal: {
            auto& normal = static_cast<NormalMessageEvent&>(*ev);
            body = ch1(cookie, c, normal.getMessage(), normal.isUnicode());
            break;
        }
        case MessageEvent::URL: {
            auto& url = static_cast<URLMessageEvent&>(*ev);
            std::string description, target;
            // Both parts must fit the code page. If one does not, nothing is sent, as this format
            // has no way to mark a different encoding.
            if (!inCodePage(c, url.getMessage(), description) ||
                !inCodePage(c, url.getURL(), target)) {
                refuseUnencodable(std::move(ev));
                return;
            }
            body = ch4(cookie, to, wire::kMsgUrl, wire::joinFields({description, target}));
            break;
        }
        case MessageEvent::AuthReq: {
            std::string reason;
            if (!inCodePage(c, static_cast<AuthReqEvent&>(*ev).getMessage(), reason)) {
                refuseUnencodable(std::move(ev));
                return;
            }
            // The order is fixed by the receiving side: four own details, the authorization flag,
            // then the reason as sixth field. eventForType reads incoming requests the same way.
            auto fields = ownFields();
            fields.push_back(m_self->getAuthReq() ? "1" : "0");
            fields.push_back(reason);
            body = ch4(cookie, to, wire::kMsgAuthReq, wire::joinFields(fields));
            break;
        }
        case MessageEvent::AuthAck: {
            auto& ack = static_cast<AuthAckEvent&>(*ev);
            std::string reason;
            // A grant is sent without text, so only a refusal can fail on its wording.
            if (!ack.isGranted() && !inCodePage(c, ack.getMessage(), reason)) {
                refuseUnencodable(std::move(ev));
                return;
            }
            body = ack.isGranted() ? ch4(cookie, to, wire::kMsgAuthGrant, "")
                                   : ch4(cookie, to, wire::kMsgAuthDeny, reason);
            break;
        }
        case MessageEvent::UserAdd: {
            auto fields = ownFields();
            fields.push_back(m_self->getAuthReq() ? "1" : "0");
            body = ch4(cookie, to, wire::kMsgAdded, wire::joinFields(fields));
            break;
        }
        case MessageEvent::AwayMessage:
            // Only a contact who is online with a client that handles advanced messages can
            // answer. Otherwise the request fails at once and does not wait out the 30 s.
            if (!c->acceptsAdvancedMessages() || c->getStatus() == STATUS_OFFLINE) {
                finishMessage(std::move(ev), false);
                return;
            }
            body =
                wire::ch2AwayRequestBody(cookie, to, wire::awayRequestType(c->getStatus()),
                                         wire::statusWord(m_status, m_invisible), m_awaySequence--);
            break;
        default:
            log(LogEvent::WARN, "cannot send this kind of message");
            finishMessage(std::move(ev), false);
            return;
        }
        uint32_t rid = sendSnac(0x04, 0x06, body);
        // A message still queued for its rate class is not yet waiting for an answer.
        TimePoint deadline = isQueued(rid) ? TimePoint::max() : now() + kAckTimeout;
        // Stored after sending, because the request id is known only then. No answer can slip in
        // between, as replies are read in onSocket and not while sending.
        m_messages[rid] = PendingMessage{std::move(ev), deadline, cookie};
    }

    // Channel-1 text by the rules of the charset field: pure ASCII as charset 0;
    // UTF-16BE (charset 2) to a client that announced Unicode or to a contact
    // set to Unicode; otherwise the contact's code page (charset 3). Text the
    // code page cannot hold goes as UTF-16BE too: nothing is replaced.
    Bytes ch1(const wire::Cookie& cookie, const ContactRef& c, const std::string& utf8,
              bool asUnicode) {
        const uint32_t to = c->getUIN();
        if (isAscii(utf8))
            return wire::ch1MessageBody(cookie, to, utf8, wire::kAscii, true, true);
        std::string local;
        const std::string encoding = encodingOf(c);
        const bool unicode = asUnicode || c->acceptsUnicode() || encoding == "UTF-8";
        // Six Cyrillic letters for a WINDOWS-1251 contact without Unicode go out as 6 bytes in
        // that code page. For a WINDOWS-1252 contact the exact conversion fails and they go out as
        // 12 bytes of UTF-16BE.
        if (!unicode && utf8ToCodePageExact(utf8, encoding, local))
            return wire::ch1MessageBody(cookie, to, local, wire::kLocal8Bit, true, true);
        return wire::ch1MessageBody(cookie, to, utf8ToUtf16be(utf8), wire::kUcs2, true, true);
    }

    // Channel-4 text has no charset field: it goes in the contact's code page
    // (UTF-8 for a contact set to Unicode), or not at all.
    bool inCodePage(const ContactRef& c, const std::string& utf8, std::string& out) const {
        return utf8ToCodePageExact(utf8, encodingOf(c), out);
    }

    void refuseUnencodable(std::unique_ptr<MessageEvent> ev) {
        log(LogEvent::WARN, "text not sent: the contact's encoding cannot hold it");
        finishMessage(std::move(ev), false);
    }

    Bytes ch4(const wire::Cookie& cookie, uint32_t to, uint8_t type, const std::string& text) {
        return wire::ch4MessageBody(cookie, to, m_uin, type, text, true, true);
    }

    std::vector<std::string> ownFields() const {
        // The order has to match fillFromRequest, which reads the same four positions from the
        // other side's request.
        return {m_self->getAlias(), m_self->getFirstName(), m_self->getLastName(),
                m_self->getEmail()};
    }

    // ---- family 0x15 ------------------------------------------------------------------------

    void onMetaSnac(const wire::SnacHeader& h, Reader& r) {
        if (h.subtype == 0x01) {
            onMetaError(h);
            return;
        }
        if (h.subtype != 0x03)
            return;
        wire::MetaReply reply;
        if (!wire::parseMetaReply(r, reply)) {
            malformed("ICQ reply");
            return;
        }
        switch (reply.type) {
        case wire::kOfflineMessage:
            onOfflineMessage(reply.data);
            return;
        case wire::kOfflineEnd:
            // Asked for only after the end marker, when the stored messages have been handed on.
            // If the connection breaks earlier, the server still has them for the next sign-on.
            sendMeta(wire::kOfflineDelete, "");
            return;
        case wire::kMetaReply:
            onMetaReply(reply, static_cast<uint16_t>(h.requestId & 0xFFFF));
            return;
        default:
            return;
        }
    }

    void onMetaError(const wire::SnacHeader& h) {
        // An error carries no meta sequence, so the low half of the request id stands in. sendMeta
        // made the two equal.
        uint16_t seq = static_cast<uint16_t>(h.requestId & 0xFFFF);
        log(LogEvent::WARN, "server refused an ICQ request");
        if (m_infos.count(seq))
            finishInfo(seq);
        else if (m_searches.count(seq))
            finishSearch(seq, false, 0, true);
        else if (auto it = m_updates.find(seq); it != m_updates.end())
            finishUpdate(it, false);
    }

    void onOfflineMessage(Reader& r) {
        wire::OfflineMessage m;
        if (!wire::parseOfflineMessage(r, m)) {
            malformed("offline message");
            return;
        }
        ContactRef c = contactFor(m.sender);
        // A server may keep a Unicode message as raw UTF-16BE in the 8-bit
        // field: zero bytes inside the text give it away.
        std::unique_ptr<ICQMessageEvent> ev;
        // Plain "Hi" kept this way arrives as 00 48 00 69. It is converted here and passed on as
        // finished UTF-8, so eventForType does not apply the contact's code page to it again.
        if (m.type == wire::kMsgText && looksLikeUtf16be(m.text))
            ev = eventForType(c, m.type, utf16beToUtf8(m.text), true);
        else
            ev = eventForType(c, m.type, m.text);
        if (!ev)
            return;
        ev->setOfflineMessage(true);
        // A zero result means no usable time, and the event keeps its own.
        if (std::time_t t = wire::offlineTimestamp(m))
            ev->setTime(t);
        deliver(*ev);
    }

    // Replies are matched by the meta sequence; the SNAC request id is the fallback
    // for servers that echo only that.
    template <typename Map>
    typename Map::iterator findRequest(Map& map, uint16_t seq, uint16_t rid) {
        // Callers must go on with the key of the entry found and not with the reply's sequence,
        // since the match may have come from the request id.
        auto it = map.find(seq);
        return it != map.end() ? it : map.find(rid);
    }

    void onMetaReply(const wire::MetaReply& reply, uint16_t rid) {
        if (auto it = findRequest(m_infos, reply.sequence, rid); it != m_infos.end()) {
            onInfoPart(it->first, reply);
            return;
        }
        if (auto it = findRequest(m_searches, reply.sequence, rid); it != m_searches.end()) {
            onSearchPart(it->first, reply);
            return;
        }
        if (auto it = findRequest(m_updates, reply.sequence, rid); it != m_updates.end()) {
            finishUpdate(it, reply.result == wire::kResultOk);
            return;
        }
    }

    void onInfoPart(uint16_t seq, const wire::MetaReply& reply) {
        // Expects a key that onMetaReply has just found. For any other value operator[] would
        // insert an entry whose contact is null.
        Contact& c = *m_infos[seq].contact;
        // A refusal ends the request with what has arrived so far, as the parts are written
        // straight into the contact.
        if (reply.result != wire::kResultOk) {
            finishInfo(seq);
            return;
        }
        switch (reply.subtype) {
        case wire::kReplyBasic:
            wire::parseBasicInfo(reply.data, c);
            break;
        case wire::kReplyMore:
            wire::parseMoreInfo(reply.data, c);
            break;
        case wire::kReplyWork:
            wire::parseWorkInfo(reply.data, c);
            break;
        case wire::kReplyNotes:
            wire::parseNotes(reply.data, c);
            break;
        case wire::kReplyAffiliations:
            // Taken as the last part of the series, so the program gets one signal for all of
            // them. If it never comes, the deadline finishes the request with the parts already
            // stored.
            finishInfo(seq);
            break;
        default:
            break;
        }
    }

    void finishInfo(uint16_t seq) {
        auto it = m_infos.find(seq);
        if (it == m_infos.end())
            return;
        // Copied because the erase destroys the entry, and the copy's pointer keeps the contact
        // alive through the report. Completion, refusal and time-out all end here.
        PendingInfo info = it->second;
        m_infos.erase(it);
        UserInfoChangeEvent ev(info.contact);
        if (info.self)
            q.self_contact_userinfo_change_signal.emit(&ev);
        else
            q.contact_userinfo_change_signal.emit(&ev);
    }

    void onSearchPart(uint16_t seq, const wire::MetaReply& reply) {
        // Each kind of reply exists in two forms, and both are accepted. Other subtypes leave the
        // search waiting.
        bool last = reply.subtype == wire::kLastFound || reply.subtype == wire::kLastFoundOld;
        bool hit = reply.subtype == wire::kFound || reply.subtype == wire::kFoundOld;
        if (!last && !hit)
            return;
        SearchResultEvent& ev = *m_searches[seq].event;
        wire::SearchHit found;
        uint32_t usersLeft = 0;
        // The hit is parsed only if the result is good. A last reply without a hit leaves `got`
        // false and so ends the search without a new contact.
        bool got = reply.result == wire::kResultOk &&
                   wire::parseSearchHit(reply.data, last, found, usersLeft);
        if (got && ev.getContactList().size() < kMaxSearchHits) {
            auto c = std::make_shared<Contact>(found.uin);
            c->setAlias(found.nick);
            c->setFirstName(found.first);
            c->setLastName(found.last);
            c->setEmail(found.email);
            c->setAuthReq(found.authRequired);
            c->getHomepageInfo().sex = found.sex;
            // The age arrives in 16 bits but is stored in one byte. It is capped, as a plain cast
            // would turn 300 into 44.
            c->getHomepageInfo().age =
                static_cast<unsigned char>(std::min<uint16_t>(found.age, 255));
            c->setStatus(found.online == 1 ? STATUS_ONLINE : STATUS_OFFLINE);
            ev.addContact(c);
        } else {
            // Otherwise a slot would take the previous hit for a new one.
            ev.clearLastContact();
        }
        // "Search failed" ends the search, whichever reply carries it.
        const bool failed = reply.result == wire::kResultFailed;
        if (last || failed) {
            finishSearch(seq, got, usersLeft, failed);
        } else if (got) {
            // The search still owns the event here. Nothing may use `ev` after this, because a
            // slot that ends the session has it freed.
            q.search_result.emit(&ev);
        }
    }

    void finishSearch(uint16_t seq, bool lastHasContact, uint32_t more, bool failed = false) {
        auto it = m_searches.find(seq);
        if (it == m_searches.end())
            return;
        // Takes ownership from the map, so the pointer startSearch handed out is valid until the
        // final report returns and no longer.
        std::unique_ptr<SearchResultEvent> ev = std::move(it->second.event);
        m_searches.erase(it);
        if (!lastHasContact)
            ev->clearLastContact();
        ev->setNumberMoreResults(more);
        ev->setFailed(failed);
        ev->setFinished(true);
        q.search_result.emit(ev.get());
    }

    void expireSearch(std::unique_ptr<SearchResultEvent> ev) {
        // Serves both time-outs and the end of a session. Callers have already removed the search
        // from m_searches, and earlier hits stay in its contact list.
        ev->clearLastContact();
        ev->setExpired(true);
        ev->setFinished(true);
        q.search_result.emit(ev.get());
    }

    SearchResultEvent* startSearch(SearchResultEvent::SearchType type, const Bytes& data) {
        if (m_state != State::Connected) {
            // Nothing can be asked: the search ends at once as expired, and the
            // object stays valid until the next search is started.
            m_offlineSearch = std::make_unique<SearchResultEvent>(type);
            m_offlineSearch->setExpired(true);
            m_offlineSearch->setFinished(true);
            return m_offlineSearch.get();
        }
        uint16_t seq = sendMeta(wire::kMetaRequest, data);
        auto ev = std::make_unique<SearchResultEvent>(type);
        // The caller gets a plain pointer to recognize its search by, while m_searches keeps the
        // ownership.
        SearchResultEvent* raw = ev.get();
        m_searches[seq] = PendingSearch{std::move(ev), now() + kSearchTimeout};
        return raw;
    }
    std::unique_ptr<SearchResultEvent> m_offlineSearch;

    // ---- own details ------------------------------------------------------------------------

    void startUpdate(SelfUpdateResultEvent::UpdateType type, const std::vector<Bytes>& requests,
                     const std::string& newPassword = {}) {
        if (m_state != State::Connected) {
            // Reported as failed at once and not kept for later, so an upload made offline has to
            // be repeated after signing on.
            SelfUpdateResultEvent ev(type, false);
            q.self_update_result.emit(&ev);
            return;
        }
        // Ties the requests of one upload together. Each has its own sequence and is answered
        // separately, but finishUpdate reports the group as one.
        int group = m_nextGroup++;
        bool secret = type == SelfUpdateResultEvent::Password;
        for (const Bytes& data : requests) {
            uint16_t seq = sendMeta(wire::kMetaRequest, data, secret);
            m_updates[seq] = PendingUpdate{type, group, now() + kUpdateTimeout, newPassword};
        }
    }

    void finishUpdate(std::map<uint16_t, PendingUpdate>::iterator it, bool success) {
        // Say requests 7 and 8 form group 1. If 7 fails, the group is marked, and the loop finds 8
        // still open and returns. When 8 succeeds, nothing is left open, and the mark makes the
        // single report a failure.
        PendingUpdate part = it->second;
        m_updates.erase(it);
        if (!success)
            m_groupFailed[part.group] = true;
        for (const auto& [seq, other] : m_updates)
            if (other.group == part.group)
                return; // an upload of several requests reports once, after the last answer
        bool ok = !m_groupFailed.count(part.group);
        m_groupFailed.erase(part.group);
        reportUpdate(part, ok);
    }

    void reportUpdate(const PendingUpdate& part, bool ok) {
        // Taken over only once the server agreed, so the next sign-on uses the password the server
        // knows.
        if (ok && part.type == SelfUpdateResultEvent::Password)
            m_password = part.newPassword;
        SelfUpdateResultEvent ev(part.type, ok);
        q.self_update_result.emit(&ev);
    }

    // ---- timers -----------------------------------------------------------------------------

    void runTimers() {
        // Reached through Poll and, while signing on, through the timer descriptor. It compares
        // times only, so calling it more often than needed does no harm.
        TimePoint t = now();
        if (m_state != State::Idle && m_state != State::Connected) {
            runSignOnTimers(t);
            return;
        }
        if (m_state != State::Connected)
            return;
        if (t - m_lastKeepAlive >= kKeepAliveInterval) {
            m_lastKeepAlive = t;
            sendFrame(wire::kKeepAlive, "");
        }
        // If the probe ran out, the session has just ended and the requests have been settled with
        // it.
        if (!checkServerAnswers(t))
            return;
        expireRequests(t);
    }

    // A server that accepts bytes but says nothing (hung, or a half-open link that
    // TCP still acknowledges) is found out by asking it something.
    bool checkServerAnswers(TimePoint t) {
        // processFrames clears the flag on any frame, so a flag still set means nothing has
        // arrived since the question was sent.
        if (m_probing) {
            if (t - m_probeSince >= kProbeTimeout) {
                fail(DisconnectedEvent::FAILED_LOWLEVEL,
                     "the server at " + m_target + " stopped answering (timed out)");
                return false;
            }
            return true;
        }
        if (t - m_lastReceived >= kSilenceBeforeProbe) {
            m_probing = true;
            m_probeSince = t;
            sendSnac(0x01, 0x0E, "");
        }
        return true;
    }

    void runSignOnTimers(TimePoint t) {
        // Checked first, so the overall limit ends the sign-on even in a step that could still
        // fall back or move on.
        if (t >= m_signOnDeadline) {
            fail(DisconnectedEvent::FAILED_LOWLEVEL, "sign-on at " + m_target + " timed out");
            return;
        }
        if (t < m_stepDeadline)
            return;
        switch (m_state) {
        // This step has an alternative in the legacy login, and the two below can be skipped. In
        // the other states nothing can replace the missing answer, so the sign-on fails.
        case State::AuthKey:
            if (!m_fellBack)
                fallBackToLegacy("no answer to the MD5 login");
            else
                fail(DisconnectedEvent::FAILED_LOWLEVEL,
                     "no answer from the login server " + m_target + " (timed out)");
            return;
        case State::BosVersions:
            onVersions();
            return;
        case State::BosRates:
            onRates();
            return;
        case State::AuthConnecting:
        case State::BosConnecting:
            fail(DisconnectedEvent::FAILED_LOWLEVEL,
                 "cannot connect to " + m_target + ": timed out");
            return;
        default:
            fail(DisconnectedEvent::FAILED_LOWLEVEL,
                 "no answer from the server " + m_target + " (timed out)");
            return;
        }
    }

    void expireRequests(TimePoint t) {
        // Late ids are collected first and settled afterwards, since settling erases entries and
        // runs slots that may change the maps. The later lookups pass over an entry that has gone
        // in the meantime. All four kinds of request are handled this way.
        std::vector<uint32_t> lateMessages;
        for (const auto& [rid, p] : m_messages)
            if (t >= p.deadline)
                lateMessages.push_back(rid);
        for (uint32_t rid : lateMessages)
            settleMessage(rid, false);
        std::vector<uint16_t> late;
        for (const auto& [seq, p] : m_infos)
            if (t >= p.deadline)
                late.push_back(seq);
        for (uint16_t seq : late)
            finishInfo(seq);
        late.clear();
        for (const auto& [seq, p] : m_searches)
            if (t >= p.deadline)
                late.push_back(seq);
        for (uint16_t seq : late) {
            auto it = m_searches.find(seq);
            if (it == m_searches.end())
                continue;
            auto ev = std::move(it->second.event);
            m_searches.erase(it);
            expireSearch(std::move(ev));
        }
        late.clear();
        for (const auto& [seq, p] : m_updates)
            if (t >= p.deadline)
                late.push_back(seq);
        for (uint16_t seq : late)
            if (auto it = m_updates.find(seq); it != m_updates.end())
                finishUpdate(it, false);
    }
};

// ---- Client ------------------------------------------------------------------------------------

Client::Client() : d(std::make_unique<Impl>(*this)) {}

Client::Client(unsigned int uin, const std::string& password) : Client() {
    setUIN(uin);
    setPassword(password);
}

// Defined here and not in the class, because destroying the unique_ptr needs the complete Impl
// type.
Client::~Client() = default;

void Client::setUIN(unsigned int uin) {
    d->m_uin = uin;
    // Setting the same number again keeps the details already entered. With a new number the own
    // contact starts empty, and pointers obtained earlier from getSelfContact refer to the old
    // one.
    if (d->m_self->getUIN() != uin)
        d->m_self = std::make_shared<Contact>(uin);
}

unsigned int Client::getUIN() const {
    return d->m_uin;
}
void Client::setPassword(const std::string& password) {
    // Changes only what the next sign-on sends. changePassword is the call that alters it on the
    // server.
    d->m_password = password;
}
void Client::setLoginServerHost(const std::string& host) {
    // Read each time the login server is dialled, so a change made during a session counts from
    // the next sign-on.
    d->m_host = host;
}
std::string Client::getLoginServerHost() const {
    return d->m_host;
}
void Client::setLoginServerPort(unsigned short port) {
    // Also stands in for the session server's port when the login answer names none.
    d->m_port = port;
}
unsigned short Client::getLoginServerPort() const {
    return d->m_port;
}
void Client::setDefaultEncoding(const std::string& name) {
    d->m_defaultEncoding = name;
}
void Client::setPacketLogging(bool on) {
    d->m_packetLogging = on;
}
void Client::setClock(std::function<TimePoint()> clock) {
    // Must hold a callable, as every deadline check goes through it. Deadlines already stored are
    // not converted, so the clock belongs in place before signing on.
    d->m_clock = std::move(clock);
}

void Client::setStatus(Status st, bool invisible) {
    Impl& p = *d;
    if (st == STATUS_OFFLINE) {
        if (p.m_state == State::Connected) {
            p.sendFrame(wire::kClose, "");
            std::string ignored;
            // One attempt to get the close frame out. What the socket does not take now is dropped
            // with the connection, and an error is ignored because the session ends anyway.
            if (p.m_conn)
                p.m_conn->flush(ignored);
            p.log(LogEvent::INFO, "signing off");
            p.endSession(DisconnectedEvent::REQUESTED, true);
        } else if (p.m_state != State::Idle) {
            // A sign-on in progress is dropped without a report.
            p.log(LogEvent::INFO, "sign-on cancelled");
            p.endSession(DisconnectedEvent::REQUESTED, false);
        }
        return;
    }
    if (p.m_state == State::Idle) {
        p.startSignOn(st, invisible);
    } else if (p.m_state != State::Connected) {
        p.m_wantedStatus = st; // a sign-on is running: it ends with this status
        p.m_invisible = invisible;
    } else if (st != p.m_status || invisible != p.m_invisible) {
        // The new status is taken as valid without waiting for the server. Asking for the status
        // and flag already in force sends nothing.
        p.m_status = st;
        p.m_invisible = invisible;
        p.sendSnac(0x01, 0x1E, wire::setStatusBody(wire::statusWord(st, invisible), 0x0002, false));
    }
    p.settle();
}

Status Client::getStatus() const {
    return d->m_status;
}
bool Client::getInvisible() const {
    return d->m_invisible;
}
bool Client::isConnected() const {
    return d->m_state == State::Connected;
}
void Client::setAwayMessage(const std::string& utf8) {
    // If a character of three bytes lies at offsets 998 to 1000, the length steps back from 1000
    // to 998 and the whole character is left out. Text within the limit skips the loop.
    size_t length = std::min(utf8.size(), kMaxAwayMessage);
    // Cut before a character, never inside one.
    while (length < utf8.size() && length > 0 &&
           (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
        --length;
    d->m_awayMessage = utf8.substr(0, length);
}
std::string Client::getAwayMessage() const {
    return d->m_awayMessage;
}

void Client::Poll() {
    // Has to be called regularly while connected, since keep-alives, the silence check and request
    // time-outs have no other clock then.
    d->runTimers();
    d->settle();
}

void Client::socket_cb(int fd, SocketEvent::Mode mode) {
    d->onSocket(fd, mode);
    // Applies any failure recorded while reading and updates the watched mode.
    d->settle();
}

ContactRef Client::getContact(unsigned int uin) {
    auto it = d->m_contacts.find(uin);
    return it == d->m_contacts.end() ? ContactRef() : it->second;
}

ContactRef Client::addContact(ContactRef c) {
    // Null and UIN 0 are handed back without being added, so the list holds neither.
    if (!c || c->getUIN() == 0)
        return c;
    // The contact already on the list wins and no event is raised. Callers should go on with the
    // returned object, as the one they passed may not be the one that receives updates.
    if (auto existing = getContact(c->getUIN()))
        return existing;
    d->m_contacts[c->getUIN()] = c;
    if (isConnected())
        d->sendBuddyList(0x04, {c->getUIN()});
    ContactListEvent ev(ContactListEvent::UserAdded, c);
    contactlist.emit(&ev);
    d->settle();
    return c;
}

void Client::removeContact(unsigned int uin) {
    auto it = d->m_contacts.find(uin);
    if (it == d->m_contacts.end())
        return;
    // Keeps the contact alive past the erase, so that the event can still name it.
    ContactRef c = it->second;
    d->m_contacts.erase(it);
    if (isConnected())
        d->sendBuddyList(0x05, {uin});
    ContactListEvent ev(ContactListEvent::UserRemoved, c);
    contactlist.emit(&ev);
    d->settle();
}

std::vector<ContactRef> Client::getContacts() const {
    return d->snapshotContacts();
}
ContactRef Client::getSelfContact() {
    return d->m_self;
}

void Client::SendEvent(MessageEvent* ev) {
    if (!ev)
        return;
    // Takes ownership, so the event must come from new and must not be used afterwards: a refused
    // one has been reported and freed before this call returns.
    d->sendEvent(std::unique_ptr<MessageEvent>(ev));
    d->settle();
}

void Client::fetchDetailContactInfo(ContactRef c) {
    if (!c || !isConnected())
        return;
    uint16_t seq = d->sendMeta(wire::kMetaRequest, wire::fullInfoData(c->getUIN()));
    // The request keeps the very object passed in and fills it part by part, whether or not it is
    // on the list. The UIN decides which of the two signals reports the result.
    d->m_infos[seq] = Impl::PendingInfo{c, c->getUIN() == d->m_uin, d->now() + kInfoTimeout};
    d->settle();
}

void Client::fetchSelfDetailContactInfo() {
    fetchDetailContactInfo(d->m_self);
}

SearchResultEvent* Client::searchForContacts(const std::string& nickname,
                                             const std::string& firstname,
                                             const std::string& lastname) {
    auto* ev = d->startSearch(SearchResultEvent::ShortWhitepage,
                              wire::searchNameData(firstname, lastname, nickname));
    d->settle();
    return ev;
}

SearchResultEvent*
Client::searchForContacts(const std::string& nickname, const std::string& firstname,
                          const std::string& lastname, const std::string& email, AgeRange age,
                          Sex sex, unsigned char language, const std::string& city,
                          const std::string& state, unsigned short country,
                          const std::string& company_name, const std::string& department,
                          const std::string& position, bool only_online) {
    wire::WhitePagesQuery query{nickname, firstname,    lastname,   email,      city,
                                state,    company_name, department, position,   age,
                                sex,      language,     country,    only_online};
    bool others = age != range_NoRange || sex != SEX_UNSPECIFIED || language || !city.empty() ||
                  !state.empty() || country || !company_name.empty() || !department.empty() ||
                  !position.empty() || only_online;
    bool names = !nickname.empty() || !firstname.empty() || !lastname.empty();
    Bytes data;
    // Picks the narrowest request that covers the criteria. An e-mail address alone uses the
    // e-mail search and names alone use the name search. Names together with an e-mail, or any
    // further criterion, need the full query. With nothing given at all, the name search is sent
    // with empty names.
    if (!others && !names && !email.empty())
        data = wire::searchEmailData(email);
    else if (!others && email.empty())
        data = wire::searchNameData(firstname, lastname, nickname);
    else
        data = wire::searchTlvData(query);
    auto* ev = d->startSearch(SearchResultEvent::FullWhitepage, data);
    d->settle();
    return ev;
}

SearchResultEvent* Client::searchForContacts(unsigned int uin) {
    auto* ev = d->startSearch(SearchResultEvent::UIN, wire::searchUinData(uin));
    d->settle();
    return ev;
}

void Client::uploadSelfBasicInfo() {
    // Two requests in one group: the details and the permission setting. The program gets one
    // result, which is a success only if both were accepted.
    d->startUpdate(
        SelfUpdateResultEvent::BasicInfo,
        {wire::setBasicData(*d->m_self), wire::setPermissionsData(d->m_self->getAuthReq())});
    d->settle();
}

void Client::uploadSelfExtendedInfo() {
    d->startUpdate(SelfUpdateResultEvent::ExtendedInfo,
                   {wire::setMoreData(d->m_self->getHomepageInfo())});
    d->settle();
}

void Client::uploadSelfAboutInfo() {
    d->startUpdate(SelfUpdateResultEvent::AboutInfo,
                   {wire::setNotesData(d->m_self->getAboutInfo())});
    d->settle();
}

void Client::changePassword(const std::string& newPassword) {
    // The new password travels with the pending request and replaces the stored one only when the
    // server confirms it.
    d->startUpdate(SelfUpdateResultEvent::Password, {wire::setPasswordData(newPassword)},
                   newPassword);
    d->settle();
}

} // namespace ICQ2000
