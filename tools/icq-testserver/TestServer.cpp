/*
 * Runs a loopback TCP server whose sockets are served by one background thread, while callers on
 * other threads change or query its state. A single mutex guards that state: the loop holds it
 * while it works and releases it while it waits in poll. Input flows from recv through the
 * connection's FLAP reader to ServerCore, and replies collect in the connection's output buffer
 * until the loop flushes them. Callers that may have queued output or ended a connection write to
 * a pipe, which makes poll return at once. Start opens the descriptors before the thread exists,
 * and Stop joins the thread before closing them.
 */
#include "TestServer.h"

#include "AccountFile.h"
#include "ServerCore.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace icqtest {

namespace {

// A connection beyond this count is still accepted, then closed at once, so it does not stay in
// the listen backlog and keep poll returning.
constexpr size_t kMaxConnections = 1000;
constexpr size_t kReadChunk = 16 * 1024;
// Bytes read from one connection per loop turn, so one client cannot starve the rest.
constexpr size_t kReadBudget = 256 * 1024;
// Upper bound on one poll, so an idle server still reaches the housekeeping check about once a
// second.
constexpr int kPollMilliseconds = 1000;

// Resets the variable to -1, so a second call does nothing and Wake can tell that the pipe is
// gone.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

// State shared by the loop thread and the public methods. The thread keeps a reference to this
// object, so it must not be destroyed before Stop has joined the thread.
struct TestServer::Impl {
    mutable std::mutex mutex;
    ServerCore core;
    std::string accountsFile;
    // Only the loop thread adds or removes entries; other threads just look at them under the
    // mutex. Run relies on this to match poll results to connections by index. The unique_ptr
    // keeps a Connection's address stable when the vector grows.
    std::vector<std::unique_ptr<Connection>> connections;
    size_t accepted = 0; // every connection taken since the start
    std::thread thread;
    // The three descriptors are -1 while the server is not running.
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    bool stopping = false;

    // Called with the mutex held, so Stop cannot close the pipe in between. The write result may
    // be ignored: the pipe is non-blocking, and if it is full, unread bytes already make poll
    // return. Before Start this does nothing, which lets bots be added to a stopped server.
    void Wake() const {
        if (wakeWrite >= 0) {
            const char byte = 1;
            [[maybe_unused]] ssize_t ignored = ::write(wakeWrite, &byte, 1);
        }
    }

    // Callers must check for null, the result when the UIN has no session.
    Connection* BosConnection(uint32_t uin) { return core.AnySession(uin); }

    void Run();
    void AcceptAll();
    void ReadFrom(Connection& connection);
    static void Flush(Connection& connection);
    void RemoveFinished();
    void Shutdown();
};

// One turn builds the poll set under the lock, waits without it, then takes it again to read,
// accept, flush and remove, in that order. Removal comes last because the pointers gathered while
// reading are used by the flush.
void TestServer::Impl::Run() {
    auto lastHousekeeping = Clock::now();
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                break;
            }
            // Slots 0 and 1 are the wake pipe and the listener, so connection i sits in slot i +
            // 2. The revents start at 0, so a poll that fails leaves nothing to act on in this
            // turn.
            fds.assign({{wakeRead, POLLIN, 0}, {listenFd, POLLIN, 0}});
            for (const auto& connection : connections) {
                // A closing connection is no longer read, only drained of output. Asking for
                // POLLIN would make poll return at once for input that nobody takes. Hang-ups and
                // errors are reported even with no events requested.
                short events = connection->Closing() ? 0 : POLLIN;
                // POLLOUT is requested only while output waits; an idle socket is nearly always
                // writable and would turn the loop into a busy one.
                if (!connection->Output().empty()) {
                    events |= POLLOUT;
                }
                fds.push_back({connection->Fd(), events, 0});
            }
        }
        ::poll(fds.data(), fds.size(), kPollMilliseconds);
        // Taken again for the rest of the turn, so callers see the state before or after a turn,
        // not in the middle of one.
        std::lock_guard lock(mutex);
        if (fds[0].revents & POLLIN) {
            char drain[64];
            // Empties the pipe, however many wakes have piled up; a leftover byte would make the
            // next poll return immediately. The read end is non-blocking, so the loop ends once
            // nothing is left.
            while (::read(wakeRead, drain, sizeof drain) > 0) {
            }
        }
        // Stop may have set the flag while poll was waiting. The break releases this lock before
        // the one below the loop is taken.
        if (stopping) {
            break;
        }
        // Connections accepted below are polled from the next turn on.
        const size_t polled = fds.size() - 2;
        std::vector<Connection*> readFrom;
        // Indexes still match the poll set, since no connection was added or removed during the
        // wait.
        for (size_t i = 0; i < polled && i < connections.size(); ++i) {
            Connection& connection = *connections[i];
            const short revents = fds[i + 2].revents;
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                ReadFrom(connection);
                readFrom.push_back(&connection);
            }
        }
        if (fds[1].revents & POLLIN) {
            AcceptAll();
        }
        // What a sender caused for others (a relayed message) goes out before
        // the answers to the sender itself (its acknowledgement).
        for (const auto& connection : connections) {
            if (std::find(readFrom.begin(), readFrom.end(), connection.get()) == readFrom.end()) {
                Flush(*connection);
            }
        }
        for (Connection* connection : readFrom) {
            Flush(*connection);
        }
        RemoveFinished();
        const auto now = Clock::now();
        // Checked after each turn, so a busy server runs this no more than once a second and an
        // idle one at the first poll timeout that passes the mark.
        if (now - lastHousekeeping > std::chrono::seconds(1)) {
            core.Housekeeping(now);
            lastHousekeeping = now;
        }
    }
    std::lock_guard lock(mutex);
    Shutdown();
}

// Takes connections until accept4 fails, which on this non-blocking listener is the normal sign
// that the queue is empty.
void TestServer::Impl::AcceptAll() {
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // Counted before the limit check, so AcceptedCount includes refused connections while
        // ConnectionCount does not.
        ++accepted;
        if (connections.size() >= kMaxConnections) {
            core.Log("too many connections; refusing one");
            ::close(fd);
            continue;
        }
        // Switches off Nagle's algorithm, so small replies are not held back waiting for earlier
        // data to be acknowledged.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The mask keeps the starting sequence within 0 to 0x7FFF; a random 0xABCD becomes 0x2BCD.
        const auto sequence = static_cast<uint16_t>(core.Random()() & 0x7FFF);
        connections.push_back(std::make_unique<Connection>(fd, sequence));
        // Called after the push, so the connection is already owned by the list when ServerCore
        // sees it.
        core.OnAccepted(*connections.back());
    }
}

// Reads until the socket is empty, the budget is spent or the connection ends, and handles
// complete frames after each chunk. The budget allows 16 full chunks of 16 KiB; what remains stays
// in the socket, and poll reports it again next turn. Endings are only marked here, and
// RemoveFinished does the closing.
void TestServer::Impl::ReadFrom(Connection& connection) {
    char buffer[kReadChunk];
    size_t budget = kReadBudget;
    while (!connection.Closing() && budget > 0) {
        const ssize_t got = ::recv(connection.Fd(), buffer, sizeof buffer, 0);
        // Zero bytes means the peer has finished sending. That and real errors abort the
        // connection, which also discards its unsent output; the three excluded errors just mean
        // to try again later.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            connection.Abort();
            return;
        }
        if (got < 0) {
            return;
        }
        // The budget is unsigned, so the subtraction is capped to stop it wrapping to a huge
        // value.
        budget -= std::min(budget, static_cast<size_t>(got));
        // A short read emptied the socket; poll says when there is more.
        const bool drained = static_cast<size_t>(got) < sizeof buffer;
        connection.Reader().Append(std::string_view(buffer, static_cast<size_t>(got)));
        FlapFrame frame;
        // One chunk may hold several frames or just part of one. An incomplete frame stays in the
        // reader until later bytes finish it.
        for (;;) {
            const FlapReader::Result result = connection.Reader().Next(frame);
            if (result == FlapReader::Result::NeedMore) {
                break;
            }
            if (result == FlapReader::Result::Broken) {
                core.Log("broken FLAP stream from " + std::to_string(connection.uin) +
                         "; disconnecting");
                connection.Abort();
                return;
            }
            core.OnFrame(connection, frame);
            // A frame can end the connection, for instance by a reply that closes it. Frames
            // already buffered behind it are then left unhandled.
            if (connection.Closing()) {
                return;
            }
        }
        if (drained) {
            return;
        }
    }
}

// Sends as much as the socket takes without blocking, which matters because the caller holds the
// mutex. Unsent bytes stay in the buffer and make the next turn ask for POLLOUT.
void TestServer::Impl::Flush(Connection& connection) {
    std::string& output = connection.Output();
    while (!output.empty() && !connection.Aborted()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error here instead of a SIGPIPE,
        // which would end the process by default.
        const ssize_t sent =
            ::send(connection.Fd(), output.data(), output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                connection.Abort();
            }
            break;
        }
        // A partial send removes just what went out: if 300 of 1000 bytes are taken, the next send
        // starts at byte 300.
        output.erase(0, static_cast<size_t>(sent));
    }
    // Tested after sending, so a client is judged by what its socket would not take, not by a
    // burst that has already gone out.
    if (connection.Overflowing()) {
        connection.Abort();
    }
}

// An aborted connection goes at once, while a closing one stays until its output is sent, so a
// final answer still reaches the client.
void TestServer::Impl::RemoveFinished() {
    for (size_t i = 0; i < connections.size();) {
        Connection& connection = *connections[i];
        const bool finished =
            connection.Aborted() || (connection.Closing() && connection.Output().empty());
        if (!finished) {
            ++i;
            continue;
        }
        // Taken out of the list before OnClosed runs, so the object is still alive there but no
        // longer listed. The index stays put because the next connection has moved into its place.
        std::unique_ptr<Connection> gone = std::move(connections[i]);
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        core.OnClosed(*gone);
        ::close(gone->Fd());
    }
}

// Runs on the loop thread with the mutex held. The goodbye gets one flush per connection, and
// whatever the socket refuses is lost. Accounts, bots and stored messages are not touched, so they
// are there for the next Start.
void TestServer::Impl::Shutdown() {
    std::vector<Connection*> open;
    for (const auto& connection : connections) {
        open.push_back(connection.get());
    }
    core.SayGoodbye(open);
    for (const auto& connection : connections) {
        Flush(*connection);
        ::close(connection->Fd());
    }
    connections.clear();
    core.sessions.clear();
}

TestServer::TestServer() : impl_(std::make_unique<Impl>()) {}

TestServer::~TestServer() {
    Stop();
}

// Assignment replaces the whole entry for a UIN, including details changed by a client since it
// was added.
void TestServer::AddAccount(const Account& account) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.accounts[account.uin] = account;
}

void TestServer::AddBot(const Bot& bot) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.AddBot(bot);
    impl_->Wake();
}

// The file is read before the lock is taken, so a slow disk does not stall the loop. Good entries
// are kept even when others fail, and a later entry for the same UIN wins. The path is remembered
// even if the result is false.
bool TestServer::LoadAccounts(const std::string& file) {
    AccountFileContents contents;
    const bool clean = ReadAccountFile(file, contents);
    for (const std::string& error : contents.errors) {
        std::fprintf(stderr, "icq-testserver: %s: %s\n", file.c_str(), error.c_str());
    }
    std::lock_guard lock(impl_->mutex);
    for (const Account& account : contents.accounts) {
        impl_->core.accounts[account.uin] = account;
    }
    for (const Bot& bot : contents.bots) {
        impl_->core.AddBot(bot);
    }
    impl_->core.options.accountsFile = file;
    impl_->Wake();
    return clean;
}

// Restarts the server if it is already running. False leaves no descriptor open and no thread
// started.
bool TestServer::Start(uint16_t port) {
    Stop();
    std::lock_guard lock(impl_->mutex);
    Impl& impl = *impl_;
    impl.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (impl.listenFd < 0) {
        return false;
    }
    const int on = 1;
    ::setsockopt(impl.listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int pipeFds[2];
    // The pipe comes last in the chain, so on any failure the listener is the only descriptor to
    // close. getsockname overwrites the address with the bound one, which reveals the port picked
    // when 0 was asked for.
    if (::bind(impl.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl.listenFd, 128) != 0 ||
        ::getsockname(impl.listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        CloseFd(impl.listenFd);
        return false;
    }
    impl.wakeRead = pipeFds[0];
    impl.wakeWrite = pipeFds[1];
    impl.core.port = ntohs(address.sin_port);
    // An earlier Stop left this true, and the new loop would exit on its first turn.
    impl.stopping = false;
    // The new thread blocks on the mutex until this method returns, so it sees the finished setup.
    impl.thread = std::thread([&impl] { impl.Run(); });
    return true;
}

// Stop does not reset this, so it keeps the last bound port until the next successful Start.
uint16_t TestServer::Port() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->core.port;
}

// Does nothing when no thread is running, so the destructor and Start can call it freely.
void TestServer::Stop() {
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->thread.joinable()) {
            return;
        }
        impl_->stopping = true;
        impl_->Wake();
    }
    // Joined without the lock, because the loop needs the mutex to see the flag and to run
    // Shutdown; holding it here would deadlock.
    impl_->thread.join();
    std::lock_guard lock(impl_->mutex);
    CloseFd(impl_->listenFd);
    CloseFd(impl_->wakeRead);
    CloseFd(impl_->wakeWrite);
}

void TestServer::SetVerbose(bool verbose) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.verbose = verbose;
}

void TestServer::SetKeepLoginConnectionOpen(bool keepOpen) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.keepLoginConnectionOpen = keepOpen;
}

void TestServer::SetLoginRateLimit(size_t attemptsPerMinute) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.loginsPerMinute = attemptsPerMinute;
}

void TestServer::SetMessageRateClass(std::optional<MessageRateClass> rate) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.messageRate = rate;
}

void TestServer::SetKeepOfflineMessages(bool keep) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.keepOfflineMessages = keep;
}

void TestServer::SetSilent(bool silent) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.silent = silent;
}

void TestServer::SetBuddyLimit(size_t limit) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.buddyLimit = limit;
}

void TestServer::SetSearchResultLimit(size_t limit) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.searchResultLimit = limit;
}

void TestServer::SetSearchAnswer(SearchAnswer answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.searchAnswer = answer;
}

void TestServer::SetRefuseDetailChanges(bool refuse) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.refuseDetailChanges = refuse;
}

void TestServer::SetServerList(bool serve) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.serverList = serve;
}

void TestServer::SetPresenceOnlyFromServerList(bool only) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.presenceOnlyFromServerList = only;
}

void TestServer::SetListPartBytes(size_t bytes) {
    std::lock_guard lock(impl_->mutex);
    // Sizes under 64 are raised to it, so 0 becomes 64 while 500 stays.
    impl_->core.options.listPartBytes = std::max<size_t>(bytes, 64);
}

void TestServer::SetFixedLoginKey(const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.fixedLoginKey = key;
}

void TestServer::SetWriteBackAccounts(bool writeBack) {
    std::lock_guard lock(impl_->mutex);
    impl_->core.options.writeBackAccounts = writeBack;
}

bool TestServer::IsOnline(uint32_t uin) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->core.presence.Find(uin) != nullptr;
}

// An offline user gives nullopt, which keeps it apart from an online user whose status is 0.
std::optional<uint32_t> TestServer::Status(uint32_t uin) const {
    std::lock_guard lock(impl_->mutex);
    const OnlineState* state = impl_->core.presence.Find(uin);
    return state ? std::optional<uint32_t>(state->status) : std::nullopt;
}

size_t TestServer::StoredOfflineMessages(uint32_t uin) const {
    std::lock_guard lock(impl_->mutex);
    const auto* box = impl_->core.StoredFor(uin);
    return box ? box->size() : 0;
}

// Returns a copy, since a pointer into the core could change once the lock is released.
std::optional<Account> TestServer::GetAccount(uint32_t uin) const {
    std::lock_guard lock(impl_->mutex);
    const Account* account = impl_->core.FindAccount(uin);
    return account ? std::optional<Account>(*account) : std::nullopt;
}

size_t TestServer::ConnectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections.size();
}

size_t TestServer::AcceptedCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accepted;
}

// The bytes go out on the loop thread; true means a session was found, not that the client
// received them.
bool TestServer::InjectRaw(uint32_t uin, const std::string& bytes) {
    std::lock_guard lock(impl_->mutex);
    Connection* connection = impl_->BosConnection(uin);
    if (!connection) {
        return false;
    }
    connection->SendRaw(bytes);
    impl_->Wake();
    return true;
}

// The wake spares the recipient a wait for the current poll to time out.
bool TestServer::SendMessageAs(uint32_t from, uint32_t to, const std::string& text) {
    std::lock_guard lock(impl_->mutex);
    const bool sent = impl_->core.messaging.DeliverText(from, to, text);
    impl_->Wake();
    return sent;
}

void TestServer::SetUnicodeCapabilityHidden(uint32_t uin, bool hidden) {
    std::lock_guard lock(impl_->mutex);
    if (hidden) {
        impl_->core.unicodeHidden.insert(uin);
    } else {
        impl_->core.unicodeHidden.erase(uin);
    }
}

// Walks the stored fragments, each an id, a version, a big-endian length and its content. With 05
// 01 00 01 01 followed by 01 01 00 06 00 00 00 00 68 69, the first is skipped for its id and the
// second yields charset 0 and "hi". A fragment that overruns the data ends the walk, keeping those
// found before it.
std::vector<std::pair<uint16_t, std::string>> TestServer::LastChannel1Fragments(uint32_t to) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::pair<uint16_t, std::string>> fragments;
    auto it = impl_->core.lastChannel1.find(to);
    if (it == impl_->core.lastChannel1.end()) {
        return fragments;
    }
    ByteReader reader(it->second);
    while (!reader.AtEnd()) {
        uint8_t id = 0;
        uint8_t version = 0;
        uint16_t length = 0;
        std::string_view content;
        if (!reader.U8(id) || !reader.U8(version) || !reader.U16(length) ||
            !reader.Bytes(length, content)) {
            break;
        }
        ByteReader text(content);
        uint16_t charset = 0;
        uint16_t subset = 0;
        // The subset is read only to step over it; content too short for both numbers is left out.
        if (id == 0x01 && text.U16(charset) && text.U16(subset)) {
            fragments.emplace_back(charset, std::string(text.Rest()));
        }
    }
    return fragments;
}

bool TestServer::StoreOfflineRecord(uint32_t from, uint32_t to, uint8_t type,
                                    const std::string& text, std::time_t sent) {
    std::lock_guard lock(impl_->mutex);
    StoredMessage stored;
    stored.from = from;
    stored.sent = sent;
    stored.type = type;
    stored.text = text;
    return impl_->core.StoreOffline(to, std::move(stored));
}

// Only marks the connection and wakes the loop, which closes the socket. Output still waiting is
// not sent, because Flush skips aborted connections.
bool TestServer::DropConnection(uint32_t uin) {
    std::lock_guard lock(impl_->mutex);
    Connection* connection = impl_->BosConnection(uin);
    if (!connection) {
        return false;
    }
    connection->Abort();
    impl_->Wake();
    return true;
}

} // namespace icqtest
