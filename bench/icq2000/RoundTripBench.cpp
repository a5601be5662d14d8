// End-to-end figures on loopback, each beside a raw TCP baseline measured in the
// same run:
//  1. message round trip client A -> server -> client B -> server -> A, against a
//     ping-pong of the same size through a trivial relay thread;
//  2. sign-on of a client with 1,000 contacts (all online) until every contact's
//     status is known.
#include "ClientDriver.h"
#include "TestServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ICQ2000;
using namespace icqtesting;
using Clock = std::chrono::steady_clock;

namespace {

// The breakdown pass uses a quarter of this, 500 rounds.
constexpr int kRoundTrips = 2000;
// main() creates bots 400000 to 400999 from this count, and signOnWithContacts() adds the same
// numbers as contacts.
constexpr int kContacts = 1000;

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Stats {
    double median, p99;
};

// Takes a copy, so sorting leaves the caller's samples in order. At least one sample is required.
// With 2,000 samples the median is v[1000], the upper of the two middle values, and p99 is
// v[1980].
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

// ---- raw TCP baseline ------------------------------------------------------------------------

int listenLoopback(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 4);
    // The port was left at 0 for bind(), so the system chose a free one, and getsockname() is how
    // the caller learns it.
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// The connection can complete before the relay thread calls accept(), since the listener's backlog
// holds it. TCP_NODELAY sends small messages at once instead of letting Nagle's algorithm hold
// them back.
int connectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// TCP keeps no message boundaries, so one message may come in several reads. Returns early, with
// the buffer partly filled, when the peer closes or a read fails.
void readFully(int fd, char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r <= 0)
            return;
        got += size_t(r);
    }
}

// A relay thread that forwards bytes between two accepted connections, as a server
// that does nothing but pass frames on would.
std::vector<double> rawRelayRoundTrips(size_t messageSize) {
    uint16_t port;
    int listener = listenLoopback(port);
    // Captures listener by reference, which holds because the thread is joined before this
    // function returns.
    std::thread relay([&] {
        int a = ::accept(listener, nullptr, nullptr);
        int b = ::accept(listener, nullptr, nullptr);
        int on = 1;
        setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The two entries are partners: data read from fds[i] is written to fds[1 - i].
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buf[65536];
        while (::poll(fds, 2, -1) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                // End of stream or an error on one side closes both connections and ends the
                // thread. This is how the relay is stopped.
                if (n <= 0) {
                    ::close(a);
                    ::close(b);
                    return;
                }
                ::write(fds[1 - i].fd, buf, size_t(n));
            }
        }
    });
    int a = connectLoopback(port);
    int b = connectLoopback(port);
    std::vector<char> msg(messageSize, 'x');
    std::vector<double> samples;
    // One sample is two trips through the relay, a to b and back, the same path a message and its
    // reply take through the server. Both ends are driven from this thread.
    for (int i = 0; i < kRoundTrips; ++i) {
        auto start = Clock::now();
        ::write(a, msg.data(), msg.size());
        readFully(b, msg.data(), msg.size());
        ::write(b, msg.data(), msg.size());
        readFully(a, msg.data(), msg.size());
        samples.push_back(micros(Clock::now() - start));
    }
    ::close(a);
    ::close(b);
    // Returns only because a and b were closed first: the relay then reads end of stream and
    // leaves its loop. Joining before closing would wait forever in poll().
    relay.join();
    ::close(listener);
    return samples;
}

// ---- the library -----------------------------------------------------------------------------

icqtest::Account account(uint32_t uin) {
    // The password has to match the "pw" used by the sign-on calls below.
    icqtest::Account a{uin, "pw", "user" + std::to_string(uin), "", "", "", "", "", "", "", ""};
    return a;
}

// The driver is built from the client, and members are initialised in the order they are declared,
// so client has to stay first. Packet logging is off by default here, and the breakdown pass turns
// it on again.
struct User {
    Client client;
    ClientDriver driver{client};
    User() { client.setPacketLogging(false); }
};

// Both clients run in this one thread: pumpUntil() serves A and B in turn until A has the reply.
// The samples therefore include the work of both clients as well as the server's.
std::vector<double> clientRoundTrips(icqtest::TestServer& server) {
    User a, b;
    signOn(a.driver, 300001, "pw", "127.0.0.1", server.Port());
    signOn(b.driver, 300002, "pw", "127.0.0.1", server.Port());
    // The server has to count B as online before the first message goes out.
    pumpUntil({&a.driver, &b.driver}, [&] { return server.IsOnline(300002); });
    ContactRef toB = a.client.addContact(std::make_shared<Contact>(300002));
    ContactRef toA = b.client.addContact(std::make_shared<Contact>(300001));
    // B answers every message at once, from inside the signal.
    b.client.messaged.connect([&](MessageEvent* ev) {
        // Only normal messages are answered, and other kinds of message event are passed over.
        auto* n = dynamic_cast<NormalMessageEvent*>(ev);
        if (n)
            b.client.SendEvent(new NormalMessageEvent(toA, n->getMessage()));
    });
    std::string text(40, 'm');
    std::vector<double> samples;
    for (int i = 0; i < kRoundTrips; ++i) {
        // A's reply is recognised by its message list growing beyond this size.
        size_t before = a.driver.messages.size();
        auto start = Clock::now();
        a.client.SendEvent(new NormalMessageEvent(toB, text));
        pumpUntil({&a.driver, &b.driver}, [&] { return a.driver.messages.size() > before; });
        samples.push_back(micros(Clock::now() - start));
        // Emptied after the sample is taken, so the lists do not grow over the 2,000 rounds and
        // clearing them is not timed.
        a.driver.messages.clear();
        a.driver.acks.clear();
        a.driver.ackDelivered.clear();
        b.driver.acks.clear();
        b.driver.ackDelivered.clear();
        b.driver.messages.clear();
    }
    return samples;
}

// Where one round trip's time goes. Both clients log their frames (headers
// only) and the times of the message SNACs are taken from the log signal:
//   A: send call -> frame written; server -> B: frame read; B: decoded and
//   signalled; B: reply written; server -> A: frame read; A: decoded.
// The logging itself costs a little, so this pass is separate from the one above.
struct Breakdown {
    // The six vectors grow together, one entry a round, so the same index in each belongs to the
    // same round trip.
    std::vector<double> sendA, toB, decodeB, replyB, toA, decodeA;
};

// Repeats the round trip with two accounts of its own and takes seven time stamps on the way,
// which are then turned into six steps.
Breakdown roundTripBreakdown(icqtest::TestServer& server) {
    User a, b;
    a.client.setPacketLogging(true);
    b.client.setPacketLogging(true);
    signOn(a.driver, 300004, "pw", "127.0.0.1", server.Port());
    signOn(b.driver, 300005, "pw", "127.0.0.1", server.Port());
    pumpUntil({&a.driver, &b.driver}, [&] { return server.IsOnline(300005); });
    ContactRef toB = a.client.addContact(std::make_shared<Contact>(300005));
    ContactRef toA = b.client.addContact(std::make_shared<Contact>(300004));
    // In the order of the path: 0 send call, 1 written by A, 2 read by B, 3 signalled at B, 4
    // written by B, 5 read by A, 6 signalled at A. The handlers below fill the slots by these
    // numbers.
    Clock::time_point t[7];
    // Finds a frame by a piece of its log text, so the strings passed in have to match the wording
    // the library logs. A later match in the same round overwrites the earlier time.
    auto stamp = [&](LogEvent* ev, const char* what, int slot) {
        if (ev->getType() == LogEvent::PACKET && ev->getMessage().find(what) != std::string::npos)
            t[slot] = Clock::now();
    };
    a.client.logger.connect([&](LogEvent* ev) {
        stamp(ev, "sending channel 2", 1);
        stamp(ev, "SNAC 0004/0007", 5);
    });
    b.client.logger.connect([&](LogEvent* ev) {
        stamp(ev, "SNAC 0004/0007", 2);
        stamp(ev, "sending channel 2", 4);
    });
    b.client.messaged.connect([&](MessageEvent* ev) {
        // Stamped before the reply is sent, so that decoding ends here and the reply's own cost
        // falls into the next step.
        t[3] = Clock::now();
        if (auto* n = dynamic_cast<NormalMessageEvent*>(ev))
            b.client.SendEvent(new NormalMessageEvent(toA, n->getMessage()));
    });
    a.client.messaged.connect([&](MessageEvent*) { t[6] = Clock::now(); });
    Breakdown out;
    std::string text(40, 'm');
    for (int i = 0; i < kRoundTrips / 4; ++i) {
        size_t before = a.driver.messages.size();
        t[0] = Clock::now();
        a.client.SendEvent(new NormalMessageEvent(toB, text));
        pumpUntil({&a.driver, &b.driver}, [&] { return a.driver.messages.size() > before; });
        // Each step is the gap between two neighbouring stamps, so together the six add up to t[6]
        // - t[0], the whole round trip as seen by A.
        out.sendA.push_back(micros(t[1] - t[0]));
        out.toB.push_back(micros(t[2] - t[1]));
        out.decodeB.push_back(micros(t[3] - t[2]));
        out.replyB.push_back(micros(t[4] - t[3]));
        out.toA.push_back(micros(t[5] - t[4]));
        out.decodeA.push_back(micros(t[6] - t[5]));
        a.driver.messages.clear();
        a.driver.acks.clear();
        b.driver.messages.clear();
        b.driver.acks.clear();
    }
    return out;
}

// Contacts are added before the clock starts, so the time covers connecting, signing on and
// receiving the statuses, but not filling the list.
double signOnWithContacts(icqtest::TestServer& server) {
    User u;
    for (uint32_t i = 0; i < kContacts; ++i)
        u.client.addContact(std::make_shared<Contact>(400000 + i));
    size_t known = 0;
    // Counts changes to anything but offline. The bots in main() are the accounts behind these
    // contacts.
    u.client.contact_status_change_signal.connect([&](StatusChangeEvent* ev) {
        if (ev->getStatus() != STATUS_OFFLINE)
            ++known;
    });
    auto start = Clock::now();
    u.client.setUIN(300003);
    u.client.setPassword("pw");
    u.client.setLoginServerHost("127.0.0.1");
    u.client.setLoginServerPort(server.Port());
    // There is no separate connect call: setting the status starts the sign-on, so number,
    // password and server address have to be set before it.
    u.client.setStatus(STATUS_ONLINE);
    // The wait is limited, so it can end with statuses still outstanding. The check below then
    // prints how many came, and the returned time is that of the wait.
    pumpUntil(
        {&u.driver}, [&] { return known >= size_t(kContacts); }, 30000);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (known < size_t(kContacts))
        std::printf("only %zu of %d statuses arrived\n", known, kContacts);
    return ms;
}

} // namespace

// Accounts and bots are registered before the server starts. The passes use different accounts:
// 300001 and 300002 for the round trips, 300004 and 300005 for the breakdown, 300003 for the
// sign-on.
int main() {
    icqtest::TestServer server;
    for (uint32_t uin : {300001u, 300002u, 300003u, 300004u, 300005u})
        server.AddAccount(account(uin));
    for (uint32_t i = 0; i < kContacts; ++i) {
        server.AddAccount(account(400000 + i));
        icqtest::Bot bot;
        bot.uin = 400000 + i;
        // Alternates between two statuses: i = 2 gives 0x00020000 and i = 3 gives 0x00020001.
        bot.status = 0x00020000 | (i % 2 ? 0x0001 : 0x0000);
        server.AddBot(bot);
    }
    // Started with port 0, so the clients ask server.Port() for the actual one.
    if (!server.Start(0)) {
        std::fprintf(stderr, "test server did not start\n");
        return 1;
    }

    // A channel-1 message of 40 characters is 100 bytes on the wire, the relayed
    // one about 110; the baseline moves 110 bytes each way.
    Stats raw = stats(rawRelayRoundTrips(110));
    // Runs after the baseline has finished and its relay thread is joined, so the two do not
    // compete for the processor.
    Stats lib = stats(clientRoundTrips(server));
    std::printf("message round trip A->server->B->server->A (%d samples)\n", kRoundTrips);
    std::printf("  library + test server: median %8.1f us   p99 %8.1f us\n", lib.median, lib.p99);
    std::printf("  raw TCP via relay:     median %8.1f us   p99 %8.1f us\n", raw.median, raw.p99);
    std::printf("  ratio (median):        %.2fx   (target: within 1.5x)\n",
                lib.median / raw.median);

    // Frame logging slows this pass, so its figures show how the time is shared out and need not
    // add up to the median printed above.
    Breakdown parts = roundTripBreakdown(server);
    std::printf("where a round trip's time goes (medians, with frame logging on):\n");
    std::printf("  A: send call until the frame is written      %8.1f us\n",
                stats(parts.sendA).median);
    std::printf("  written by A until read by B (server relay)  %8.1f us\n",
                stats(parts.toB).median);
    std::printf("  B: frame read until the message is signalled %8.1f us\n",
                stats(parts.decodeB).median);
    std::printf("  B: reply call until its frame is written     %8.1f us\n",
                stats(parts.replyB).median);
    std::printf("  written by B until read by A (server relay)  %8.1f us\n",
                stats(parts.toA).median);
    std::printf("  A: frame read until the reply is signalled   %8.1f us\n",
                stats(parts.decodeA).median);
    // A raw round trip passes the relay twice, so half of it is the yardstick for the two "server
    // relay" rows above.
    std::printf("  raw relay, one way (half its round trip)     %8.1f us\n", raw.median / 2);

    double ms = signOnWithContacts(server);
    std::printf(
        "sign-on with %d contacts until every status is known: %.1f ms (target < 1000 ms)\n",
        kContacts, ms);
    std::printf("  raw TCP via relay round trip for comparison: median %.1f us\n", raw.median);
    server.Stop();
    return 0;
}
