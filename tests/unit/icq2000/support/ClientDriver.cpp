/*
 * Subscribes to the signals of a Client and turns what they report into plain counters, vectors
 * and maps that a test can inspect. The socket signal keeps a map of descriptors and wanted
 * readiness, which pumpAll turns into a poll() call and answers through socket_cb. Those callbacks
 * make the client emit further signals, which update the same records. pumpUntil repeats such
 * rounds until a condition over the records holds, and signOn builds on it to wait for a
 * connection or a disconnect.
 */
#include "ClientDriver.h"

#include <chrono>
#include <poll.h>
#include <time.h>

namespace icqtesting {

using namespace ICQ2000;

// The lambdas capture this and sigc does not track them, so the driver must stay alive and in
// place for as long as the client can emit.
ClientDriver::ClientDriver(Client& c) : client(c) {
    client.socket.connect(sigc::mem_fun(*this, &ClientDriver::onSocket));
    client.connected.connect([this](ConnectedEvent*) { ++connectedCount; });
    client.disconnected.connect(
        [this](DisconnectedEvent* ev) { disconnects.push_back(ev->getReason()); });
    client.messaged.connect([this](MessageEvent* ev) { onMessage(ev, messages); });
    // Both vectors grow in the same handler, so ackDelivered[i] belongs to acks[i].
    client.messageack.connect([this](MessageEvent* ev) {
        onMessage(ev, acks);
        ackDelivered.push_back(ev->isDelivered());
    });
    client.contact_status_change_signal.connect([this](StatusChangeEvent* ev) {
        statusChanges.emplace_back(ev->getUIN(), ev->getStatus());
    });
    client.contact_userinfo_change_signal.connect(
        [this](UserInfoChangeEvent* ev) { contactInfos.push_back(ev->getUIN()); });
    client.self_contact_userinfo_change_signal.connect(
        [this](UserInfoChangeEvent* ev) { selfInfos.push_back(ev->getUIN()); });
    client.search_result.connect(sigc::mem_fun(*this, &ClientDriver::onSearch));
    client.self_update_result.connect([this](SelfUpdateResultEvent* ev) {
        updates.emplace_back(ev->getUpdateType(), ev->isSuccess());
    });
    client.logger.connect([this](LogEvent* ev) { logLines.push_back(ev->getMessage()); });
}

void ClientDriver::onSocket(SocketEvent* ev) {
    ++socketEvents;
    // Announcing a descriptor again overwrites its mode; any other socket event drops the
    // descriptor, and erasing an unknown one does nothing.
    if (auto* add = dynamic_cast<AddSocketHandleEvent*>(ev))
        sockets[add->getSocketHandle()] = add->getMode();
    else
        sockets.erase(ev->getSocketHandle());
}

void ClientDriver::onMessage(MessageEvent* ev, std::vector<ReceivedMessage>& into) {
    ReceivedMessage m;
    m.type = ev->getType();
    // An event without a contact is recorded with sender 0.
    m.from = ev->getContact() ? ev->getContact()->getUIN() : 0;
    m.time = ev->getTime();
    if (ev->getContact())
        m.senderAlias = ev->getContact()->getAlias();
    // Tested apart from the chain below because an event can be an ICQMessageEvent and one of
    // those kinds as well. Text set here for an away message stays unless a branch below replaces
    // it.
    if (auto* icq = dynamic_cast<ICQMessageEvent*>(ev)) {
        m.offline = icq->isOfflineMessage();
        if (ev->getType() == MessageEvent::AwayMessage)
            m.text = icq->getAwayMessage();
    }
    if (auto* n = dynamic_cast<NormalMessageEvent*>(ev)) {
        m.text = n->getMessage();
        m.unicode = n->isUnicode();
    } else if (auto* u = dynamic_cast<URLMessageEvent*>(ev)) {
        m.text = u->getMessage();
        m.url = u->getURL();
    } else if (auto* a = dynamic_cast<AuthReqEvent*>(ev)) {
        m.text = a->getMessage();
    } else if (auto* a = dynamic_cast<AuthAckEvent*>(ev)) {
        m.text = a->getMessage();
        m.granted = a->isGranted();
    }
    into.push_back(m);
}

void ClientDriver::onSearch(SearchResultEvent* ev) {
    // The event's address identifies the search, so repeated reports through one event object
    // update one entry: the flags are overwritten while uins keeps growing.
    SearchReport& r = searches[ev];
    r.finished = ev->isFinished();
    r.expired = ev->isExpired();
    r.failed = ev->isFailed();
    r.more = ev->getNumberMoreResults();
    if (ev->getLastContactAdded())
        r.uins.push_back(ev->getLastContactAdded()->getUIN());
}

// Searches from the newest change backwards. A uin with no recorded change also gives
// STATUS_OFFLINE, so the result alone does not prove that an offline event arrived.
Status ClientDriver::lastStatusOf(unsigned int uin) const {
    for (auto it = statusChanges.rbegin(); it != statusChanges.rend(); ++it)
        if (it->first == uin)
            return it->second;
    return STATUS_OFFLINE;
}

void ClientDriver::pumpOnce(int timeoutMs) {
    pumpAll({this}, timeoutMs);
}

void pumpAll(const std::vector<ClientDriver*>& drivers, int timeoutMs) {
    std::vector<pollfd> fds;
    // Runs parallel to fds: owners[i] is the driver whose descriptor sits in fds[i].
    std::vector<ClientDriver*> owners;
    for (ClientDriver* d : drivers) {
        for (const auto& [fd, mode] : d->sockets) {
            short events = 0;
            if (mode & SocketEvent::READ)
                events |= POLLIN;
            if (mode & SocketEvent::WRITE)
                events |= POLLOUT;
            fds.push_back({fd, events, 0});
            owners.push_back(d);
        }
    }
    // With nothing to watch, the round sleeps one millisecond whatever timeoutMs says, which keeps
    // pumpUntil from spinning, and returns before the Poll calls below.
    if (fds.empty()) {
        struct timespec ts {
            0, 1000000
        };
        nanosleep(&ts, nullptr);
        return;
    }
    if (::poll(fds.data(), fds.size(), timeoutMs) > 0) {
        for (size_t i = 0; i < fds.size(); ++i) {
            ClientDriver& d = *owners[i];
            const pollfd& p = fds[i];
            // Callbacks change the sockets map while fds remains a snapshot, so each descriptor is
            // looked up again before use.
            auto it = d.sockets.find(p.fd);
            if (it == d.sockets.end() || p.revents == 0)
                continue; // dropped by an earlier callback of this round
            // poll() reports hang-ups and errors even when not asked for; passing them on as
            // readiness lets the client notice a closed connection.
            if ((it->second & SocketEvent::READ) && (p.revents & (POLLIN | POLLHUP | POLLERR)))
                d.client.socket_cb(p.fd, SocketEvent::READ);
            // The read callback may have erased this entry or changed its mode, so the old
            // iterator cannot be reused.
            it = d.sockets.find(p.fd);
            if (it != d.sockets.end() && (it->second & SocketEvent::WRITE) &&
                (p.revents & (POLLOUT | POLLERR | POLLHUP)))
                d.client.socket_cb(p.fd, SocketEvent::WRITE);
        }
    }
    // Runs on a timeout or a failed poll() too, so the client's periodic work does not depend on
    // traffic.
    for (ClientDriver* d : drivers)
        if (d->client.isConnected())
            d->client.Poll();
}

bool pumpUntil(const std::vector<ClientDriver*>& drivers, const std::function<bool()>& done,
               int maxMs) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    // The condition is tested before the clock, so one that already holds succeeds without
    // pumping. The 20 ms rounds bound how long an idle poll() delays the next test.
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        pumpAll(drivers, 20);
    }
    return true;
}

bool signOn(ClientDriver& driver, unsigned int uin, const std::string& password,
            const std::string& host, unsigned short port, Status status) {
    // Taken before the client is touched, so only new events end the wait: a driver with
    // connectedCount 1 waits for 2 or for one more disconnect.
    int connected = driver.connectedCount;
    size_t disconnected = driver.disconnects.size();
    driver.client.setUIN(uin);
    driver.client.setPassword(password);
    driver.client.setLoginServerHost(host);
    driver.client.setLoginServerPort(port);
    // Set last, when the account and server are already in place, as nothing but pumping follows.
    driver.client.setStatus(status);
    pumpUntil({&driver}, [&] {
        return driver.connectedCount > connected || driver.disconnects.size() > disconnected;
    });
    // The connection state decides the result, so a timeout and a disconnect both give false.
    return driver.client.isConnected();
}

} // namespace icqtesting
