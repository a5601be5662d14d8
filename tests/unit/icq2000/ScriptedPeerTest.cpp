// The client against a scripted peer on a loopback socket: the peer plays the
// server with literal packets, stays silent where a server may, and feeds hostile
// input that the real test server would never send.
#include "ClientDriver.h"

#include "icq2000/Buffer.h"
#include "icq2000/Wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ICQ2000;
using namespace ICQ2000::wire;
using namespace icqtesting;
using namespace std::chrono_literals;

namespace {

// The literal packets further down spell this number out, as 40 E2 01 00 in little-endian and as
// the digits 31 to 36, so they have to change along with it.
constexpr unsigned kUin = 123456;
const std::string kPassword = "secret";
const std::string kKey = "3141592653";
const Bytes kCookie = "0123456789abcdef";

// Turns "2A 02" into two bytes. Spaces may stand between pairs but not inside one, a single digit
// left at the end is ignored, and text that is not hexadecimal makes std::stoi throw.
Bytes hexBytes(std::string_view text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out += char(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

// One listening socket that serves as login and BOS server; every call blocks at
// most a few seconds.
class ScriptedPeer {
public:
    // The port in the zeroed address is 0, so the kernel picks a free one and getsockname()
    // reports which. Tests can then run side by side without agreeing on a port number.
    ScriptedPeer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 8);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~ScriptedPeer() { ::close(m_listen); }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t port() const { return m_port; }

    // Waits with poll() first, so a client that never connects gives -1 after the timeout and the
    // server thread can still be joined.
    int accept(int timeoutMs = 5000) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return -1;
        return ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    }

    // MSG_NOSIGNAL turns a write to a closed connection into an error result; without it SIGPIPE
    // would end the test program. A partial write counts as failure too.
    static bool send(int fd, const Bytes& bytes) {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    // TCP may deliver a frame in pieces, so this collects until n bytes are there. The timeout
    // applies to each wait, not to the whole read, and a connection closed early gives false.
    static bool readExact(int fd, char* out, size_t n, int timeoutMs) {
        size_t got = 0;
        while (got < n) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return false;
            ssize_t r = ::recv(fd, out + got, n - got, 0);
            if (r <= 0)
                return false;
            got += size_t(r);
        }
        return true;
    }

    // Reads the six-byte header and then exactly the payload it announces, so the next call starts
    // on a frame boundary. Only channel and data are filled in; f.seq is left as it was.
    static bool readFrame(int fd, Frame& f, int timeoutMs = 5000) {
        char header[6];
        if (!readExact(fd, header, 6, timeoutMs))
            return false;
        f.channel = uint8_t(header[1]);
        // The casts matter where char is signed: a length byte of 0x80 or more would otherwise be
        // extended with its sign and spoil the result. Bytes 00 2B give 43.
        size_t len = (uint8_t(header[4]) << 8) | uint8_t(header[5]);
        f.data.assign(len, '\0');
        return len == 0 || readExact(fd, f.data.data(), len, timeoutMs);
    }

    // Reads frames until a SNAC of that family and subtype arrives.
    static bool readSnac(int fd, uint16_t family, uint16_t subtype) {
        Frame f;
        // Frames that do not match are consumed and lost, so callers must wait for SNACs in the
        // order in which the client sends them. Silence or a closed connection ends the search
        // with false.
        while (readFrame(fd, f)) {
            Reader r(f.data);
            SnacHeader h;
            if (f.channel == kSnac && parseSnac(r, h) && h.family == family && h.subtype == subtype)
                return true;
        }
        return false;
    }

    // Every frame built here carries sequence number 0 and the same request id, so a script must
    // not depend on either to tell its frames apart.
    static Bytes snacFrame(uint16_t family, uint16_t subtype, std::string_view body) {
        return flap(kSnac, 0, snac(family, subtype, 0, 0x80000001, body));
    }

    // MD5 sign-on and BOS set-up up to the client's 01/02; the BOS socket or -1.
    int serveSignOn() {
        int auth = accept();
        Frame f;
        // The frame read between the hello and the wait for 17/06 is the client's own first frame,
        // whose content is not examined.
        if (auth < 0 || !send(auth, flap(kHello, 0, helloData())) || !readFrame(auth, f) ||
            !readSnac(auth, 0x17, 0x06)) {
            ::close(auth);
            return -1;
        }
        // The key goes out as the answer to 17/06; the client's 17/02 is awaited next, but its
        // digest is not checked, so any password would be let in.
        Writer key;
        key.wstr(kKey);
        send(auth, snacFrame(0x17, 0x07, key.data()));
        if (!readSnac(auth, 0x17, 0x02)) {
            ::close(auth);
            return -1;
        }
        Writer answer;
        // The address in TLV 0x0005 points back to this same listening socket, which is why the
        // next accept() yields the BOS connection.
        answer.tlv(0x0001, std::to_string(kUin))
            .tlv(0x0005, "127.0.0.1:" + std::to_string(m_port))
            .tlv(0x0006, kCookie);
        send(auth, snacFrame(0x17, 0x03, answer.data()));
        int bos = accept();
        ::close(auth); // only after the client moved on by itself
        if (bos < 0 || !send(bos, flap(kHello, 0, helloData())) || !readFrame(bos, f)) {
            ::close(bos);
            return -1;
        }
        send(bos, snacFrame(0x01, 0x03, Bytes("\x00\x01\x00\x03\x00\x04\x00\x15", 8)));
        // This result and that of the 01/06 wait are ignored. The wait for 01/02 at the end
        // decides whether the set-up succeeded.
        readSnac(bos, 0x01, 0x17);
        send(bos, snacFrame(0x01, 0x18, ""));
        readSnac(bos, 0x01, 0x06);
        send(bos, snacFrame(0x01, 0x07, Bytes("\x00\x00", 2)));
        if (!readSnac(bos, 0x01, 0x02)) {
            ::close(bos);
            return -1;
        }
        return bos;
    }

private:
    int m_listen;
    uint16_t m_port;
};

// Time stands still until a test moves "now". The function from fn() keeps a pointer to this
// object, so the clock has to outlive the client and stay in place; the tests declare it before
// the client, which destroys it later.
struct FakeClock {
    Client::TimePoint now = std::chrono::steady_clock::now();
    std::function<Client::TimePoint()> fn() {
        return [this] { return now; };
    }
};

// setStatus() comes last because it is the call that starts the sign-on; number, password and
// server must be known by then.
void startSignOn(Client& client, uint16_t port, const std::string& host = "127.0.0.1") {
    client.setUIN(kUin);
    client.setPassword(kPassword);
    client.setLoginServerHost(host);
    client.setLoginServerPort(port);
    client.setStatus(STATUS_ONLINE);
}

// F_GETFD changes nothing and fails for a number that is not an open descriptor, which makes it a
// plain test for whether a socket was closed.
bool fdIsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

} // namespace

TEST(ScriptedPeer, SignOnAnnouncesSocketsAndLeavesNoneAfterSignOff) {
    ScriptedPeer peer;
    std::atomic<int> bos{-1};
    std::thread server([&] { bos = peer.serveSignOn(); });
    Client client;
    ClientDriver driver(client);
    std::vector<int> seen;
    bool writeInterest = false;
    // A second listener next to the driver's own. It records each announced handle, including
    // those already dropped again by the time the test looks.
    client.socket.connect([&](SocketEvent* ev) {
        seen.push_back(ev->getSocketHandle());
        if (auto* add = dynamic_cast<AddSocketHandleEvent*>(ev))
            writeInterest = writeInterest || add->isWrite();
    });
    startSignOn(client, peer.port());
    ASSERT_TRUE(pumpUntil({&driver}, [&] { return client.isConnected(); }));
    // The join comes before any use of "bos": the client may count as connected before the server
    // thread has stored the socket.
    server.join();
    EXPECT_EQ(driver.connectedCount, 1);
    EXPECT_EQ(driver.sockets.size(), 1u); // the BOS socket only; timer and login socket gone
    // Nothing waited for room to write, so no socket was watched for writing: an
    // owner that never clears interest bits does not spin.
    EXPECT_FALSE(writeInterest);

    // No pumping happens between this call and the checks, so signing off must close the sockets
    // and report the disconnect before setStatus() returns.
    client.setStatus(STATUS_OFFLINE);
    EXPECT_TRUE(driver.sockets.empty());
    ASSERT_EQ(driver.disconnects.size(), 1u);
    EXPECT_EQ(driver.disconnects[0], DisconnectedEvent::REQUESTED);
    for (int fd : seen)
        EXPECT_FALSE(fdIsOpen(fd)) << fd;
    Frame f;
    bool sawSignOff = false;
    // Frames sent before the sign-off may still be queued on the peer's side, so they are read and
    // passed over until the close frame turns up or nothing comes for two seconds.
    while (!sawSignOff && ScriptedPeer::readFrame(bos, f, 2000))
        sawSignOff = f.channel == kClose;
    EXPECT_TRUE(sawSignOff);
    ::close(bos);
}

TEST(ScriptedPeer, SilentMd5LoginFallsBackToLegacyLogin) {
    ScriptedPeer peer;
    FakeClock clock;
    std::atomic<int> step{0};
    // Written by the server thread without a lock, so the test may read it only after the join.
    Bytes legacyLogin;
    std::thread server([&] {
        int first = peer.accept();
        Frame f;
        ScriptedPeer::send(first, flap(kHello, 0, helloData()));
        ScriptedPeer::readFrame(first, f);
        ScriptedPeer::readSnac(first, 0x17, 0x06);
        // The first connection stays open from here on. The client sees silence rather than a
        // hang-up, so only its own timer can move it on.
        step = 1; // and never answer it
        int second = peer.accept();
        ScriptedPeer::send(second, flap(kHello, 0, helloData()));
        if (ScriptedPeer::readFrame(second, f))
            legacyLogin = f.data;
        Writer refusal;
        // The refusal carries code 5 in TLV 0x0008, which the client has to report as a bad
        // password.
        refusal.tlv(0x0001, std::to_string(kUin)).tlv16(0x0008, 0x0005);
        ScriptedPeer::send(second, flap(kClose, 0, refusal.data()));
        step = 2;
        ::close(first);
        ::close(second);
    });
    Client client;
    client.setClock(clock.fn());
    ClientDriver driver(client);
    startSignOn(client, peer.port());
    // The clock may be moved only once the peer has seen the 17/06 request. Six seconds are then
    // enough to give up on the answer and try the other login, but well short of the 31 seconds
    // with which another test ends a whole sign-on.
    ASSERT_TRUE(pumpUntil({&driver}, [&] { return step == 1; }));
    clock.now += 6s;
    client.Poll();
    ASSERT_TRUE(pumpUntil({&driver}, [&] { return !driver.disconnects.empty(); }));
    server.join();
    EXPECT_EQ(driver.disconnects[0], DisconnectedEvent::FAILED_BADPASSWORD);
    // The first frame on the second connection must already be the complete legacy login, built
    // from the same number and password.
    EXPECT_EQ(hexDump(legacyLogin), hexDump(legacyLoginData(kUin, kPassword, true)));
    EXPECT_TRUE(driver.sockets.empty());
}

TEST(ScriptedPeer, SignOnThatStallsEndsAsNetworkError) {
    ScriptedPeer peer;
    FakeClock clock;
    std::atomic<bool> accepted{false};
    std::thread server([&] {
        int fd = peer.accept();
        accepted = true;
        Frame f;
        // Waiting here keeps the connection open while the test lets the time run out. The read
        // returns early once the client closes its side.
        ScriptedPeer::readFrame(fd, f, 3000); // never says hello
        ::close(fd);
    });
    Client client;
    client.setClock(clock.fn());
    ClientDriver driver(client);
    startSignOn(client, peer.port());
    ASSERT_TRUE(pumpUntil({&driver}, [&] { return accepted.load(); }));
    // Another status while signing on does not start a second sign-on.
    int socketEvents = driver.socketEvents;
    // The driver's count of socket events must not move: a second sign-on would have announced
    // sockets of its own.
    client.setStatus(STATUS_AWAY);
    EXPECT_EQ(driver.socketEvents, socketEvents);
    clock.now += 31s;
    // The timeout takes effect inside this call. The disconnect and the empty socket list are
    // checked straight after it, with no pumping.
    client.Poll();
    ASSERT_EQ(driver.disconnects.size(), 1u);
    EXPECT_EQ(driver.disconnects[0], DisconnectedEvent::FAILED_LOWLEVEL);
    EXPECT_TRUE(driver.sockets.empty());
    server.join();
}

TEST(ScriptedPeer, UnreachableServersEndAsNetworkError) {
    uint16_t closedPort;
    {
        ScriptedPeer gone;
        closedPort = gone.port(); // nothing listens there once it is destroyed
    }
    // Names under .invalid are reserved and never resolve, so the first case fails at the lookup,
    // while the second gets as far as a refused connection. Both have to end with the same reason
    // and no socket left.
    struct Case {
        const char* name;
        const char* host;
        uint16_t port;
    } cases[] = {{"name that does not resolve", "no-such-host.invalid", 5190},
                 {"connection refused", "127.0.0.1", closedPort}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        ClientDriver driver(client);
        startSignOn(client, c.port, c.host);
        ASSERT_TRUE(pumpUntil({&driver}, [&] { return !driver.disconnects.empty(); }));
        EXPECT_EQ(driver.disconnects[0], DisconnectedEvent::FAILED_LOWLEVEL);
        EXPECT_TRUE(driver.sockets.empty());
        EXPECT_FALSE(client.isConnected());
    }
}

TEST(ScriptedPeer, CredentialsNeverReachTheLog) {
    ScriptedPeer peer;
    // The peer hangs up right after the sign-on, which gives the pump below its disconnect to wait
    // for.
    std::thread server([&] {
        int bos = peer.serveSignOn();
        ::close(bos);
    });
    Client client;
    ClientDriver driver(client);
    startSignOn(client, peer.port());
    pumpUntil({&driver}, [&] { return !driver.disconnects.empty(); });
    server.join();
    // Without a finished sign-on the log would lack some of the packets that carry the secrets,
    // and the search would prove little.
    ASSERT_EQ(driver.connectedCount, 1);
    // The digest is computed from the key the peer sends and the test password, so it is the value
    // the client has to put on the wire.
    auto digest = md5Digest(kKey, kPassword, true);
    // The first six characters of the dump are cut off and the rest is searched for in the log.
    // Four bytes of a secret are enough to recognise it, whatever bytes were logged after them.
    auto dumpOf = [](std::string_view bytes) { return hexDump(bytes).substr(6); };
    std::string secrets[] = {
        kPassword, dumpOf(roast(kPassword).substr(0, 4)),
        dumpOf(std::string_view(reinterpret_cast<const char*>(digest.data()), 4)),
        dumpOf(kCookie.substr(0, 4)), kCookie};
    // Guards against an empty success: if no line about packets had been logged, no secret could
    // be found either.
    bool sawPackets = false;
    for (const std::string& line : driver.logLines) {
        sawPackets = sawPackets || line.find("bytes") != std::string::npos;
        for (const std::string& secret : secrets)
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    EXPECT_TRUE(sawPackets);
}

TEST(ScriptedPeer, LiteralServerPacketsReachTheSignals) {
    ScriptedPeer peer;
    std::atomic<int> bos{-1};
    std::thread server([&] { bos = peer.serveSignOn(); });
    Client client;
    ClientDriver driver(client);
    // The contact must be on the list before the sign-on, since the status packet for 654321 is
    // checked against this entry.
    client.addContact(std::make_shared<Contact>(654321));
    startSignOn(client, peer.port());
    ASSERT_TRUE(pumpUntil({&driver}, [&] { return client.isConnected(); }));
    server.join();
    // Contact online (occupied), a channel-1 message, an offline message and its end.
    ScriptedPeer::send(bos,
                       hexBytes("2A 02 00 10 00 2B 00 03 00 0B 00 00 80 00 00 01 06 36 35 34 33 "
                                "32 31 00 00 00 03 00 01 00 02 00 50 00 06 00 04 00 02 00 11 00 "
                                "03 00 04 3B 9A CA 00"));
    ScriptedPeer::send(bos,
                       hexBytes("2A 02 00 12 00 43 00 04 00 07 00 00 80 00 00 03 11 22 33 44 55 "
                                "66 77 88 00 01 06 31 32 33 34 35 36 00 00 00 02 00 01 00 02 00 "
                                "50 00 06 00 04 00 02 00 00 00 02 00 12 05 01 00 01 01 01 01 00 "
                                "09 00 00 00 00 48 65 6C 6C 6F"));
    ScriptedPeer::send(bos,
                       hexBytes("2A 02 00 20 00 31 00 15 00 03 00 01 00 00 00 20 00 01 00 23 21 "
                                "00 40 E2 01 00 41 00 02 00 F1 FB 09 00 D2 07 0C 0C 06 1D 01 00 "
                                "0B 00 68 69 20 6F 66 66 6C 69 6E 65 00"));
    ScriptedPeer::send(bos,
                       hexBytes("2A 02 00 21 00 19 00 15 00 03 00 00 00 00 00 20 00 01 00 0B 09 "
                                "00 40 E2 01 00 42 00 02 00 00"));
    ASSERT_TRUE(pumpUntil({&driver}, [&] { return driver.messages.size() == 2; }));
    // TLV 0x0006 of that packet holds 00 02 00 11. The status is read as occupied from the low
    // part, 0x0011, although a higher bit is set as well.
    EXPECT_EQ(driver.lastStatusOf(654321), STATUS_OCCUPIED);
    EXPECT_EQ(client.getContact(654321)->getStatus(), STATUS_OCCUPIED);
    EXPECT_EQ(driver.messages[0].type, MessageEvent::Normal);
    EXPECT_EQ(driver.messages[0].from, 123456u);
    EXPECT_EQ(driver.messages[0].text, "Hello");
    EXPECT_FALSE(driver.messages[0].offline);
    // The sender stands in the packet as F1 FB 09 00, which is 0x0009FBF1 in little-endian order,
    // or 654321.
    EXPECT_EQ(driver.messages[1].from, 654321u);
    EXPECT_EQ(driver.messages[1].text, "hi offline");
    EXPECT_TRUE(driver.messages[1].offline);
    // The packet gives the date in parts: D2 07 is 2002, then month 12, day 12, 06 hours and 29
    // minutes. Taken as UTC that is 1039674540; reading it as local time would make the result
    // depend on the machine's time zone.
    EXPECT_EQ(driver.messages[1].time, 1039674540);
    // The offline store is told to delete what it delivered.
    bool deleteSeen = false;
    Frame f;
    // The sign-on leftovers and other requests come first, so frames are read until the delete
    // request appears or two quiet seconds pass.
    while (!deleteSeen && ScriptedPeer::readFrame(bos, f, 2000)) {
        Reader r(f.data);
        SnacHeader h;
        MetaReply req; // a request's payload starts like a reply's
        if (f.channel == kSnac && parseSnac(r, h) && h.family == 0x15 && parseMetaReply(r, req))
            deleteSeen = req.type == kOfflineDelete;
    }
    EXPECT_TRUE(deleteSeen);
    // Another client signing on with this UIN.
    ScriptedPeer::send(bos, hexBytes("2A 04 00 30 00 06 00 09 00 02 00 01"));
    ASSERT_TRUE(pumpUntil({&driver}, [&] { return !driver.disconnects.empty(); }));
    // The close frame holds TLV 0x0009 with the value 1, and that has to become the reason for a
    // second login rather than a general network error.
    EXPECT_EQ(driver.disconnects[0], DisconnectedEvent::FAILED_DUALLOGIN);
    // Losing the connection also resets the contacts: this one was occupied a moment ago.
    EXPECT_EQ(client.getContact(654321)->getStatus(), STATUS_OFFLINE);
    ::close(bos);
}

TEST(ScriptedPeer, TextArrivesAsUtf8ByEachFragmentsCharset) {
    ScriptedPeer peer;
    std::atomic<int> bos{-1};
    std::thread server([&] { bos = peer.serveSignOn(); });
    Client client;
    // The two code pages differ on purpose, so a mix-up shows: byte E9 is "é" in Windows-1252 but
    // "й" in Windows-1251.
    client.setDefaultEncoding("WINDOWS-1251");
    ClientDriver driver(client);
    ContactRef latin = client.addContact(std::make_shared<Contact>(222222));
    latin->setEncoding("WINDOWS-1252");
    startSignOn(client, peer.port());
    ASSERT_TRUE(pumpUntil({&driver}, [&] { return client.isConnected(); }));
    server.join();
    // A channel-1 message of text fragments, each (charset, bytes).
    auto messageFrom = [](uint32_t uin, std::vector<std::pair<uint16_t, Bytes>> fragments) {
        Writer text;
        text.u8(5).u8(1).be16(1).u8(1);
        for (const auto& [charset, bytes] : fragments) {
            // The fragment length also counts the charset and the 16-bit value after it, hence the
            // 4: twelve bytes of text are announced as 16.
            text.u8(1).u8(1).be16(uint16_t(bytes.size() + 4)).be16(charset).be16(0xFFFF);
            text.bytes(bytes);
        }
        Writer body;
        // The cookie is exactly eight bytes long, as the channel number must start right behind
        // it. The two zero words after the sender are an empty field and a TLV count of 0.
        body.bytes("cookie!!").be16(1).bstr(std::to_string(uin)).be16(0).be16(0);
        body.tlv(0x0002, text.data());
        return ScriptedPeer::snacFrame(0x04, 0x07, body.data());
    };
    Bytes privet("\x04\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42", 12);
    // A stranger (the default code page) and a contact set to Windows-1252: UCS-2
    // is UTF-16BE for both; 8-bit fragments follow each one's code page, in order.
    ScriptedPeer::send(bos, messageFrom(333333, {{2, privet}}));
    ScriptedPeer::send(bos, messageFrom(222222, {{2, privet}}));
    ScriptedPeer::send(bos, messageFrom(222222, {{3, Bytes("caf\xE9 ")}, {2, privet}}));
    ScriptedPeer::send(bos, messageFrom(333333, {{0, Bytes("\xCF\xF0\xE8")}}));
    ASSERT_TRUE(pumpUntil({&driver}, [&] { return driver.messages.size() == 4; }));
    EXPECT_EQ(driver.messages[0].text, "Привет");
    // The flag follows the charset on the wire, not the characters: the last message is Cyrillic
    // as well, but came as 8-bit text and must report false.
    EXPECT_TRUE(driver.messages[0].unicode);
    EXPECT_EQ(driver.messages[1].text, "Привет");
    EXPECT_EQ(driver.messages[2].text, "café Привет");
    EXPECT_EQ(driver.messages[3].text, "При");
    EXPECT_FALSE(driver.messages[3].unicode);
    client.setStatus(STATUS_OFFLINE);
    ::close(bos);
}

namespace {

// Frames a hostile or broken server might send.
class FrameFuzzer {
public:
    // All choices draw on this one generator, so with a fixed seed the same build produces the
    // same frames in each run, and a failure can be repeated.
    explicit FrameFuzzer(unsigned seed) : m_gen(seed) {}

    Bytes next() {
        // The values 4 and 5 both reach the default branch, so about a third of the frames are
        // well-formed SNACs with random bodies.
        switch (pick(6)) {
        case 0:
            return randomBytes(pick(40) + 1); // not even a frame
        case 1: {
            Bytes f = mutated(valid());
            // Keeps between one byte and the whole frame. After a cut, the client takes the start
            // of the next frame as the missing payload.
            return f.substr(0, pick(f.size()) + 1); // truncated
        }
        case 2:
            return mutated(valid());
        case 3:
            return flap(uint8_t(pick(6)), 0, randomBytes(pick(64)));
        default: {
            // The index below is pick(8), so that number has to follow the length of this table.
            static const uint16_t families[] = {1, 2, 3, 4, 9, 0x13, 0x15, 0x17};
            return flap(kSnac, 0,
                        snac(families[pick(8)], uint16_t(pick(0x20)),
                             uint16_t(pick(2) ? 0x8000 : 0), uint32_t(m_gen()),
                             randomBytes(pick(200))));
        }
        }
    }

private:
    // Gives a number from 0 to n - 1, and 0 for an empty range, where the remainder would be a
    // division by zero.
    size_t pick(size_t n) { return n ? m_gen() % n : 0; }

    Bytes randomBytes(size_t n) {
        Bytes b(n, '\0');
        for (char& c : b)
            c = char(m_gen());
        return b;
    }

    // Overwrites one to four bytes, always behind the six-byte header. The announced length stays
    // right, so the damage reaches the packet parsers and is not already stopped at the framing.
    // Frames without a payload come back unchanged.
    Bytes mutated(Bytes f) {
        size_t flips = pick(4) + 1;
        for (size_t i = 0; i < flips && f.size() > 6; ++i)
            f[6 + pick(f.size() - 6)] = char(m_gen());
        return f;
    }

    Bytes valid() {
        Writer user;
        // The count of 2 matches the two TLVs that follow. This block is used for the status
        // frames and, inside the message frames, as the sender.
        user.bstr("654321").be16(0).be16(2).tlv16(0x0001, 0x50).tlv32(0x0006, 0x00020011);
        Writer ch1;
        ch1.bytes("cookie!!").be16(1).bytes(user.data());
        ch1.tlv(0x0002, Bytes("\x05\x01\x00\x01\x01\x01\x01\x00\x06\x00\x02\x00\x00\x00\x41", 15));
        Writer ch4;
        ch4.bytes("cookie!!").be16(4).bytes(user.data());
        // The literal breaks after \xFE because "b" is a hex digit and would be drawn into the
        // escape. The text length 05 00 covers "a", the separator, "b" and two NULs, thirteen
        // bytes in all.
        ch4.tlv(0x0005, Bytes("\xF1\xFB\x09\x00\x04\x00\x05\x00"
                              "a\xFE"
                              "b\x00\x00",
                              13));
        Writer offline;
        offline.le32(654321).le16(2002).u8(12).u8(12).u8(6).u8(29).u8(6).u8(0).lnts("x\xFEy");
        Writer hit;
        hit.le16(0x01A4).u8(0x0A).le16(21).le32(654321).lnts("B").lnts("").lnts("").lnts("").u8(1);
        hit.le16(1).u8(2).le16(30);
        // Every body above is built on each call and just one is used. The last two values both
        // matter: 4 wraps the search hit as a reply, and 5 sends the user block with subtype 0x0C.
        switch (pick(6)) {
        case 0:
            return ScriptedPeer::snacFrame(0x03, 0x0B, user.data());
        case 1:
            return ScriptedPeer::snacFrame(0x04, 0x07, ch1.data());
        case 2:
            return ScriptedPeer::snacFrame(0x04, 0x07, ch4.data());
        case 3:
            return ScriptedPeer::snacFrame(0x15, 0x03,
                                           metaBody(kUin, kOfflineMessage, 1, offline.data()));
        case 4:
            return ScriptedPeer::snacFrame(0x15, 0x03, metaBody(kUin, kMetaReply, 2, hit.data()));
        default:
            return ScriptedPeer::snacFrame(0x03, 0x0C, user.data());
        }
    }

    std::mt19937 m_gen;
};

} // namespace

TEST(ScriptedPeer, HostileFramesNeverBreakTheClient) {
    constexpr int kFrames = 4000;
    ScriptedPeer peer;
    std::atomic<int> sent{0};
    std::atomic<bool> stop{false};
    std::thread server([&] {
        // Created once, outside the loop, so a new connection carries on with the sequence.
        // Inside, every reconnect would replay the same first frames and might never get past
        // them.
        FrameFuzzer fuzz(20240601);
        while (!stop && sent < kFrames) {
            int bos = peer.serveSignOn();
            if (bos < 0)
                continue;
            // Needed for the recv() below, which would otherwise wait whenever the client has
            // nothing to say. It also means that a full send buffer ends this connection instead
            // of blocking the thread.
            fcntl(bos, F_SETFL, O_NONBLOCK);
            while (!stop && sent < kFrames) {
                Bytes frame = fuzz.next();
                if (::send(bos, frame.data(), frame.size(), MSG_NOSIGNAL) < 0)
                    break; // the client hung up
                ++sent;
                // What the client sends is thrown away, but it has to be read so that its output
                // does not pile up. A result of 0 means that it closed the connection; -1 just
                // means that nothing is there yet.
                char sink[4096];
                if (::recv(bos, sink, sizeof sink, 0) == 0)
                    break;
            }
            ::close(bos);
        }
    });
    Client client;
    client.setPacketLogging(false);
    ClientDriver driver(client);
    client.addContact(std::make_shared<Contact>(654321));
    // Bounds the whole run, so a client that stops making progress leads to a failed count below
    // and not to an endless loop.
    auto limit = std::chrono::steady_clock::now() + 60s;
    while (sent < kFrames && std::chrono::steady_clock::now() < limit) {
        // A new sign-on starts only when the last one has left no socket behind; otherwise an
        // attempt is still under way.
        if (!client.isConnected() && driver.sockets.empty())
            startSignOn(client, peer.port());
        pumpUntil(
            {&driver}, [&] { return client.isConnected() || driver.sockets.empty(); }, 3000);
        if (client.isConnected()) {
            // Requests waiting for answers, so that replies of those kinds are expected.
            client.fetchDetailContactInfo(client.getContact(654321));
            client.searchForContacts("", "", "Bob");
        }
        // Short rounds of 200 ms, after which the outer loop issues new requests and looks at the
        // time limit again.
        pumpUntil(
            {&driver}, [&] { return !client.isConnected() || sent >= kFrames; }, 200);
    }
    // Set before the client signs off and the thread is joined, as both server loops test it.
    // Signing off then closes the connection, which ends a read the peer may be waiting in.
    stop = true;
    client.setStatus(STATUS_OFFLINE);
    server.join();
    EXPECT_GE(sent.load(), kFrames);
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(driver.sockets.empty());
    // The hostile frames start only after a completed sign-on, so a reason such as a bad password
    // would mean that one of them was misread.
    for (auto reason : driver.disconnects)
        EXPECT_TRUE(reason == DisconnectedEvent::FAILED_LOWLEVEL ||
                    reason == DisconnectedEvent::FAILED_UNKNOWN ||
                    reason == DisconnectedEvent::FAILED_DUALLOGIN ||
                    reason == DisconnectedEvent::REQUESTED)
            << reason;
}

TEST(ScriptedPeer, KeepAliveAfterSixtyQuietSeconds) {
    ScriptedPeer peer;
    FakeClock clock;
    std::atomic<int> bos{-1};
    std::thread server([&] { bos = peer.serveSignOn(); });
    Client client;
    client.setClock(clock.fn());
    ClientDriver driver(client);
    startSignOn(client, peer.port());
    ASSERT_TRUE(pumpUntil({&driver}, [&] { return client.isConnected(); }));
    server.join();
    // Reads until 200 ms pass without a frame, and so uses up what it counts. The first call also
    // clears away the rest of the sign-on, and the second sees only newer frames.
    auto keepAlives = [&] {
        int seen = 0;
        Frame f;
        while (ScriptedPeer::readFrame(bos, f, 200))
            seen += f.channel == kKeepAlive;
        return seen;
    };
    clock.now += 30s;
    client.Poll();
    EXPECT_EQ(keepAlives(), 0);
    // Together with the first step this makes 61 quiet seconds. The second Poll() at the same
    // moment must add nothing, as the first one has just sent a frame and the quiet time starts
    // again.
    clock.now += 31s;
    client.Poll();
    client.Poll();
    EXPECT_EQ(keepAlives(), 1);
    client.setStatus(STATUS_OFFLINE);
    ::close(bos);
}

TEST(ScriptedPeer, PeerThatStopsReadingGetsWriteInterestThenIsCutOff) {
    ScriptedPeer peer;
    std::atomic<int> bos{-1};
    std::thread server([&] { bos = peer.serveSignOn(); });
    Client client;
    client.setPacketLogging(false);
    ClientDriver driver(client);
    bool writeInterest = false;
    // Listens from before the sign-on for a socket announced for writing, the counterpart of the
    // first test, where that must not happen.
    client.socket.connect([&](SocketEvent* ev) {
        if (auto* add = dynamic_cast<AddSocketHandleEvent*>(ev))
            writeInterest = writeInterest || add->isWrite();
    });
    startSignOn(client, peer.port());
    ASSERT_TRUE(pumpUntil({&driver}, [&] { return client.isConnected(); }));
    server.join();
    ContactRef c = client.addContact(std::make_shared<Contact>(654321));
    // Up to 5000 messages of this size make 20 million characters. The test does not pump the
    // driver between them, so the queue only grows, and the client has to hang up from within a
    // send.
    std::string text(4000, 'x');
    // The peer reads nothing more; the kernel's buffers fill, then the client's own
    // queue, which is bounded.
    for (int i = 0; i < 5000 && client.isConnected(); ++i)
        client.SendEvent(new NormalMessageEvent(c, text));
    EXPECT_TRUE(writeInterest);
    EXPECT_FALSE(client.isConnected());
    // However many messages were queued, the cut-off must be reported once, and with the network
    // reason.
    ASSERT_EQ(driver.disconnects.size(), 1u);
    EXPECT_EQ(driver.disconnects[0], DisconnectedEvent::FAILED_LOWLEVEL);
    EXPECT_TRUE(driver.sockets.empty());
    EXPECT_EQ(driver.acks.size(), driver.ackDelivered.size());
    ::close(bos);
}
