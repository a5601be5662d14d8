/*
 * Runs one non-blocking TCP link that carries FLAP frames. open() resolves the host and starts the
 * connect, and finishConnect() completes it once the socket is ready; until then send() just
 * queues. Outgoing bytes gather in m_out, with m_outPos marking how far the kernel has taken them,
 * and flush() writes the rest. read() moves incoming bytes into m_frames, where the owner picks
 * out whole frames. close() empties both buffers, so a later open() starts without leftovers.
 */
#include "icq2000/Socket.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace ICQ2000 {
namespace {

// Probes and a user time-out so that a peer that vanished without a reset turns
// into a socket error instead of a silent link.
void enableDeadPeerDetection(int fd) {
    // Probing starts after 60 s of silence and six lost probes 10 s apart end the link: 60 + 6 *
    // 10 = 120 s, in line with the 120000 ms allowed for unacknowledged data.
    int on = 1, idle = 60, interval = 10, count = 6;
    unsigned int userTimeoutMs = 120000;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
    // Small frames leave at once instead of waiting for the acknowledgement of earlier ones.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

uint16_t randomSequence() {
    // Seeded on first use; the mask keeps the start within 0 to 0x7FFF, the range in which send()
    // wraps.
    static std::minstd_rand gen{std::random_device{}()};
    return static_cast<uint16_t>(gen() & 0x7FFF);
}

} // namespace

TcpConnection::TcpConnection(size_t maxFrame, size_t maxOutput)
    : m_seq(randomSequence()), m_maxOutput(maxOutput), m_frames(maxFrame) {}

TcpConnection::~TcpConnection() {
    close();
}

bool TcpConnection::open(const std::string& host, uint16_t port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    // The first address found decides the family, so IPv4 and IPv6 take the same path.
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        freeaddrinfo(found);
        return false;
    }
    enableDeadPeerDetection(fd);
    rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
    // Saved at once, since freeaddrinfo() and close() may change errno.
    int err = errno;
    freeaddrinfo(found);
    // EINPROGRESS is the usual answer of a non-blocking connect. An immediate success also goes on
    // with m_connecting set, so finishConnect() is needed either way.
    if (rc != 0 && err != EINPROGRESS) {
        error = "connect to " + host + ":" + service + ": " + std::strerror(err);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_connecting = true;
    return true;
}

bool TcpConnection::finishConnect(std::string& error) {
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR holds the outcome of the connect that ran in the background.
    if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err != 0) {
        error = std::string("connect: ") + std::strerror(err);
        return false;
    }
    sockaddr_storage peer;
    socklen_t peerLen = sizeof peer;
    if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
        return true; // still in progress: called before the socket was ready
    m_connecting = false;
    return true;
}

void TcpConnection::close() {
    if (m_fd >= 0) {
        // Wakes any thread of the owner still waiting on the socket; closing alone
        // would not while that wait holds the socket open.
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
    }
    // The -1 makes a second close() harmless, as when the destructor follows an explicit call.
    m_fd = -1;
    m_connecting = false;
    m_out.clear();
    m_outPos = 0;
    m_frames.clear();
}

bool TcpConnection::send(uint8_t channel, std::string_view data, std::string& error) {
    if (m_fd < 0) {
        error = "not connected";
        return false;
    }
    // Counts the unsent bytes, the data and the 6-byte FLAP header. With a limit of 100 and 90
    // bytes waiting, 5 bytes of data are refused, as 90 + 5 + 6 = 101.
    if (m_out.size() - m_outPos + data.size() + 6 > m_maxOutput) {
        error = "output queue full";
        return false;
    }
    m_out += wire::flap(channel, m_seq, data);
    m_seq = static_cast<uint16_t>((m_seq + 1) & 0x7FFF);
    // While connecting, the frame stays in m_out for a later flush().
    return m_connecting || flush(error);
}

bool TcpConnection::flush(std::string& error) {
    while (m_outPos < m_out.size()) {
        // MSG_NOSIGNAL turns a write to a closed link into an EPIPE error instead of a SIGPIPE
        // that would end the process.
        ssize_t n = ::send(m_fd, m_out.data() + m_outPos, m_out.size() - m_outPos, MSG_NOSIGNAL);
        if (n > 0) {
            m_outPos += static_cast<size_t>(n);
            continue;
        }
        // A full kernel buffer is no failure: the rest stays queued and hasOutput() stays true.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        error = std::string("write: ") + std::strerror(errno);
        return false;
    }
    // The sent front is cut off only past 64 KB, so that a long queue is not moved after each
    // partial write.
    if (m_outPos == m_out.size()) {
        m_out.clear();
        m_outPos = 0;
    } else if (m_outPos > 65536) {
        m_out.erase(0, m_outPos);
        m_outPos = 0;
    }
    return true;
}

TcpConnection::ReadResult TcpConnection::read(std::string& error) {
    char buf[16384];
    ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n > 0) {
        m_frames.append(std::string_view(buf, static_cast<size_t>(n)));
        // A short read means the socket was emptied; a full buffer may have left more behind, so
        // ReadOk asks for another call.
        return static_cast<size_t>(n) < sizeof buf ? ReadDrained : ReadOk;
    }
    if (n == 0)
        return ReadEof;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return ReadAgain;
    error = std::string("read: ") + std::strerror(errno);
    return ReadError;
}

} // namespace ICQ2000
