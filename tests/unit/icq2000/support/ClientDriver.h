// Drives ICQ2000::Client objects the way their owner does: watches the sockets the
// client announces with poll() and hands readiness to socket_cb, and records what
// the client's signals report so that tests can wait for it.
#pragma once

#include "icq2000/Client.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace icqtesting {

struct ReceivedMessage {
    ICQ2000::MessageEvent::MessageType type = ICQ2000::MessageEvent::Normal;
    unsigned int from = 0;
    std::string text, url;
    bool offline = false, granted = false, unicode = false;
    std::time_t time = 0;
    std::string senderAlias;
};

struct SearchReport {
    bool finished = false, expired = false, failed = false;
    unsigned int more = 0;
    std::vector<unsigned int> uins;
};

class ClientDriver : public sigc::trackable {
public:
    explicit ClientDriver(ICQ2000::Client& client);

    ICQ2000::Client& client;
    std::map<int, int> sockets; // announced descriptor -> readiness wanted
    int connectedCount = 0;
    std::vector<ICQ2000::DisconnectedEvent::Reason> disconnects;
    std::vector<ReceivedMessage> messages;
    std::vector<ReceivedMessage> acks; // sent events reported finished
    std::vector<bool> ackDelivered;
    std::vector<std::pair<unsigned int, ICQ2000::Status>> statusChanges;
    std::vector<unsigned int> contactInfos, selfInfos;
    std::map<const ICQ2000::SearchResultEvent*, SearchReport> searches;
    std::vector<std::pair<ICQ2000::SelfUpdateResultEvent::UpdateType, bool>> updates;
    std::vector<std::string> logLines;
    int socketEvents = 0;

    // Calls socket_cb for every announced descriptor that is ready; waits at most
    // timeoutMs for one to become ready.
    void pumpOnce(int timeoutMs);
    ICQ2000::Status lastStatusOf(unsigned int uin) const;

private:
    void onSocket(ICQ2000::SocketEvent* ev);
    void onMessage(ICQ2000::MessageEvent* ev, std::vector<ReceivedMessage>& into);
    void onSearch(ICQ2000::SearchResultEvent* ev);
};

// One round for several drivers: a single poll() over all their sockets.
void pumpAll(const std::vector<ClientDriver*>& drivers, int timeoutMs);

// Pumps all drivers until done() holds; false when it did not within maxMs
// (a bound against hangs, not a speed check).
bool pumpUntil(const std::vector<ClientDriver*>& drivers, const std::function<bool()>& done,
               int maxMs = 10000);

// Signs the client on against host:port and pumps until it is connected or
// disconnected. True when connected.
bool signOn(ClientDriver& driver, unsigned int uin, const std::string& password,
            const std::string& host, unsigned short port,
            ICQ2000::Status status = ICQ2000::STATUS_ONLINE);

} // namespace icqtesting
