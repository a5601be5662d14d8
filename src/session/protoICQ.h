#pragma once
// protoICQ: the session looper. It owns the ICQ2000 client, turns command
// messages into library calls and reports what the library says back to its
// invoker's target. One "icq_main" thread per socket the library wants watched
// waits for readiness and hands it to the library.
//
// clientLock is held around every call into the library (so the library's
// signals, and the CB* callbacks below, always run under it); socketLock guards
// the socket table. Order: clientLock before socketLock.

#include <Invoker.h>
#include <Locker.h>
#include <Looper.h>
#include <Messenger.h>
#include <OS.h>

#include "PList.h"
#include "icq2000/Client.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class BMessageRunner;
class ZManager;

// One watched socket. Created by CBSocket, deleted by the thread serving it.
struct SocketInfo {
    thread_id thread = 0; // 0 until spawned; negative when spawning failed
    uint32 mode = 0;      // bits 1 read, 2 write, 4 exception; 0: no longer wanted
    int32 fd = -1;
    int wakeFd = -1; // eventfd that interrupts the thread's wait when it must end
};

bool global_socket_find(SocketInfo* info, void* fd);

// The waits between reconnect attempts: 2 s, doubling up to 5 minutes, each
// stretched or shortened by up to a tenth at random so that many clients cut
// off together do not come back together.
class ReconnectBackoff {
public:
    static constexpr bigtime_t kFirst = 2000000;
    static constexpr bigtime_t kLongest = 300000000;

    // The wait before the next attempt; counts the attempt.
    bigtime_t NextDelay();
    void Reset() { attempts = 0; }
    int32 Attempts() const { return attempts; }

private:
    int32 attempts = 0;
    std::minstd_rand random{std::random_device{}()};
};

class protoICQ : public BLooper, public BInvoker, public sigc::trackable {
public:
    explicit protoICQ(ZManager* manager);
    ~protoICQ() override;

    void MessageReceived(BMessage* message) override;
    // Signs off, waits for the socket threads, then ends the looper. Call with
    // the looper locked.
    void Quit() override;
    void Logout();

    // Body of a socket thread serving record.
    int32 Main(SocketInfo* record);

    // Whether the library has a contact of that UIN (for diagnostics and tests).
    bool KnowsContact(uint32 uin);
    // Whether the contact is online with a client that announced Unicode text.
    // Safe from any thread (a lock of its own, never the library's).
    bool ReadsUnicode(uint32 uin);
    // Message text as reports carry it: a zero byte, which would end the C
    // string early, becomes a visible mark (U+2400).
    static std::string ReportText(const std::string& text);
    // Holds the library still: no socket thread enters it until UnlockClient.
    // For tests that need several commands handled back to back.
    void LockClient() { clientLock.Lock(); }
    void UnlockClient() { clientLock.Unlock(); }
    // The clock that reconnect waits and the library's timers read (tests).
    void SetClock(std::function<bigtime_t()> clock);
    // Decides the "reconnect" setting instead of the settings store (tests).
    void SetReconnectEnabled(std::optional<bool> enabled);
    // When the waiting reconnect attempt is due (the clock's time), 0 for none.
    bigtime_t ReconnectDue();
    // Lets socket threads run as during a sign-on, without one (tests of the
    // socket table, which raise the library's socket events themselves).
    void SetRunning(bool value) { running = value; }

    void CBSocket(ICQ2000::SocketEvent* event);
    void CBConnected(ICQ2000::ConnectedEvent* event);
    void CBDisconnected(ICQ2000::DisconnectedEvent* event);
    void CBLogger(ICQ2000::LogEvent* event);
    void CBMessaged(ICQ2000::MessageEvent* event);
    void CBMessageack(ICQ2000::MessageEvent* event);
    void CBContactList(ICQ2000::ContactListEvent* event);
    void CBSelf(ICQ2000::UserInfoChangeEvent* event);
    void CBContactInfo(ICQ2000::UserInfoChangeEvent* event);
    void CBContactStatus(ICQ2000::StatusChangeEvent* event);
    void CBSearchResult(ICQ2000::SearchResultEvent* event);
    void CBSelfUpdate(ICQ2000::SelfUpdateResultEvent* event);

private:
    // One own-details or password command waiting for the library's answers.
    struct UpdateWaiter {
        uint32 request;
        BMessenger replyTo;
        std::vector<ICQ2000::SelfUpdateResultEvent::UpdateType> awaiting;
        bool failed = false;
    };

    void InitFunctions();

    void HandleLogin(BMessage* message);
    void StartSignOn();
    bool ReconnectEnabled();
    void ScheduleReconnect(ICQ2000::DisconnectedEvent* event);
    void AttemptReconnect();
    void StopReconnecting();
    void ReconnectTick();
    void ReportDisconnection(uint32 what, ICQ2000::DisconnectedEvent* event, bool lost);
    void HandleSetStatus(BMessage* message);
    void HandleRemoveContact(BMessage* message);
    void NoteSent(ICQ2000::MessageEvent* event, BMessage* message, uint32 to);
    void HandleGetAwayMessage(BMessage* message);
    bool SeenOfflineBefore(ICQ2000::MessageEvent* event, int32 from);
    void KeepOfflineSeen();
    void HandleSendMessage(BMessage* message);
    void HandleSendURL(BMessage* message);
    void HandleAddContact(BMessage* message);
    void HandleGrantAuth(BMessage* message);
    void HandleUserInfo(BMessage* message);
    void HandleSearch(BMessage* message);
    // A report of the pending search, tagged with its number.
    void ReportSearch(BMessage* report);
    void HandleUpdateInfo(BMessage* message);
    void HandleUpdateExtInfo(BMessage* message);
    void HandleChangePassword(BMessage* message);
    void HandleOwnDetails(BMessage* message);
    void sendOwnDetails(BMessenger to);
    // Starts the library's uploads for one command; its result is reported
    // once every upload has answered.
    using UploadList = std::vector<ICQ2000::SelfUpdateResultEvent::UpdateType>;
    void StartUpdate(BMessage* command, const UploadList& uploads);
    void AddUpdateWaiter(BMessage* command, const UploadList& uploads);
    void ReportUpdate(const UpdateWaiter& waiter);
    ICQ2000::ContactRef FindOrAddContact(uint32 uin);
    // A text of a send command in UTF-8, which the library takes.
    std::string CommandText(BMessage* message, const char* field);
    // The library converts message text to and from a contact's code page:
    // it is told the one an "encoding" field names.
    static void TakeEncoding(const ICQ2000::ContactRef& contact, BMessage* message);
    void HandleSetEncoding(BMessage* message);

    void AddSocket(ICQ2000::AddSocketHandleEvent* event, int fd);
    void RemoveSocket(int fd);
    void SpawnSocketThread(SocketInfo* record);
    void WakeSocketThreads();
    std::vector<thread_id> TakeSocketThreads();
    void WaitForSocketThreads();
    bool SocketWanted(SocketInfo* record);
    void FinishSocketThread(SocketInfo* record);

    void Report(uint32 what);
    void Report(BMessage* report);
    // The fields every reported message shares: text marks, and the time of a
    // message the server stored.
    static void AddMessageFields(BMessage* report, ICQ2000::ICQMessageEvent* event);
    void NoteCapabilities(ICQ2000::StatusChangeEvent* event);
    void sendInfo(ICQ2000::Contact* contact);
    void sendExtInfo(ICQ2000::Contact* contact);
    void sendClientInfo(ICQ2000::Contact* contact);

    ICQ2000::Client* client = nullptr;
    std::atomic<bool> running{false};
    bool quitting = false; // Quit() has begun: queued commands are dropped
    BLocker clientLock;
    BLocker socketLock;
    PList<SocketInfo> sockets;
    BMessageRunner* pollTimer = nullptr;
    ZManager* manager;
    ICQ2000::SearchResultEvent* pendingSearch = nullptr;
    // The requester's number for that search ("SEARCH_ID"), echoed on its reports.
    int32 pendingSearchId = 0;

    // The last sign-on asked for, kept to sign on again after a lost connection.
    // The status is the one the user chose (automatic away changes are marked
    // "AUTO" and not kept). Guarded by clientLock, like everything below.
    struct LoginDetails {
        uint32 uin = 0;
        std::string password;
        std::string host;
        uint16 port = 0;
        int32 status = 0;
        bool invisible = false;
    } login;
    bool signedOn = false;       // connected since the last sign-on began
    bool reconnectChain = false; // attempts go on until one signs on or is refused
    bigtime_t reconnectDue = 0;  // when the next attempt starts (clock time), 0: none
    ReconnectBackoff backoff;
    BMessageRunner* reconnectTimer = nullptr;
    std::function<bigtime_t()> clock;
    std::optional<bool> reconnectOverride;
    // Sent events awaiting the library's answer, with what the sender needs
    // to mark a line that did not get through.
    struct SentMessage {
        uint32 to;
        int32 id;
    };
    std::map<const ICQ2000::MessageEvent*, SentMessage> sentMessages;
    std::deque<UpdateWaiter> updateWaiters;
    // Editors waiting for the own details of this sign-on.
    std::vector<BMessenger> ownDetailsWaiters;
    bool selfDetailsKnown = false;
    // Stored messages (sender, time, kind, text) handed out by earlier
    // sign-ons of this run and by this one, with how often.
    static constexpr size_t kSeenOfflineLimit = 2000;
    std::map<std::string, int> offlineEarlier;
    std::map<std::string, int> offlineThisSignOn;

    // What a socket thread may read without clientLock: the library's
    // connection state, mirrored by CBConnected and CBDisconnected.
    std::atomic<bool> connected{false};
    // Threads whose socket left the table but which may still be running;
    // sign-off waits for them too. Guarded by socketLock.
    struct RetiredThread {
        thread_id thread;
        int32 fd;
    };
    std::vector<RetiredThread> retiredThreads;

    // Contacts online with a client that reads Unicode, for the windows.
    std::mutex capabilityLock;
    std::unordered_set<uint32> unicodeReaders;
};
