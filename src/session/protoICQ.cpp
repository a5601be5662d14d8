#include "protoICQ.h"

#include <Autolock.h>
#include <Debug.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <UTF8.h>

#include <cstring>

#include "Globals.h"
#include "Prefs.h"
#include "ZManager.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr bigtime_t kPollInterval = 5000000;
constexpr int32 kPortCapacity = 100;
constexpr int kConnectedWaitMs = 2000;
constexpr bigtime_t kReconnectTick = 250000;
// A server that said it is rate limiting sign-ons is left alone this long.
constexpr bigtime_t kRateLimitWait = 60000000;

// Entry of a socket thread: the start message names the looper and the record.
int32 main_spawned(void* data) {
    BMessage* start = static_cast<BMessage*>(data);
    protoICQ* icq = nullptr;
    SocketInfo* record = nullptr;
    start->FindPointer("icq", reinterpret_cast<void**>(&icq));
    start->FindPointer("socket", reinterpret_cast<void**>(&record));
    delete start;
    if (!icq || !record) {
        return 0;
    }
    return icq->Main(record);
}

short PollEvents(uint32 mode) {
    short events = 0;
    if (mode & ICQ2000::SocketEvent::READ) {
        events |= POLLIN;
    }
    if (mode & ICQ2000::SocketEvent::WRITE) {
        events |= POLLOUT;
    }
    if (mode & ICQ2000::SocketEvent::EXCEPTION) {
        events |= POLLPRI;
    }
    return events;
}

// A hang-up or error counts as readable and writable, as select() reports it.
constexpr short kReadReady = POLLIN | POLLHUP | POLLERR;
constexpr short kWriteReady = POLLOUT | POLLHUP | POLLERR;
constexpr short kExceptionReady = POLLPRI;

void Wake(SocketInfo* record) {
    if (record->wakeFd >= 0) {
        eventfd_write(record->wakeFd, 1);
    }
}

const char* StringField(BMessage* message, const char* name) {
    const char* value = nullptr;
    return message->FindString(name, &value) == B_OK && value ? value : "";
}

// Hands the string field to take when the message holds it.
template <typename Take> void TakeText(BMessage* message, const char* name, Take take) {
    const char* value = nullptr;
    if (message->FindString(name, &value) == B_OK && value) {
        take(value);
    }
}

int32 Int32Field(BMessage* message, const char* name) {
    int32 value = 0;
    return message->FindInt32(name, &value) == B_OK ? value : 0;
}

bool BoolField(BMessage* message, const char* name) {
    bool value = false;
    return message->FindBool(name, &value) == B_OK && value;
}

bool IsLibraryStatus(int32 status) {
    return status >= ICQ2000::STATUS_ONLINE && status <= ICQ2000::STATUS_OFFLINE;
}

// The iconv name of the code page the library converts a contact's text
// with, or null; "Unicode" is UTF-8 for the 8-bit fields and makes channel-1
// text go as UTF-16BE.
const char* LibraryCharset(uint32 encoding) {
    return encoding == B_UNICODE_CONVERSION ? "UTF-8" : zplatform::EncodingCharset(encoding);
}

// The library keeps ICQ's time zone: minus the offset from GMT in half-hours.
// Whole hours towards zero (a half hour travels beside it), or -50 (unknown)
// for a value no zone has.
int32 TimezoneHours(signed char halfHours) {
    if (halfHours < -28 || halfHours > 24) {
        return -50;
    }
    return -halfHours / 2;
}

} // namespace

bool global_socket_find(SocketInfo* info, void* fd) {
    return info->fd == *static_cast<int32*>(fd);
}

bigtime_t ReconnectBackoff::NextDelay() {
    bigtime_t base = kFirst;
    for (int32 i = 0; i < attempts && base < kLongest; i++) {
        base *= 2;
    }
    base = std::min(base, kLongest);
    attempts++;
    std::uniform_real_distribution<double> jitter(0.9, 1.1);
    return std::min(static_cast<bigtime_t>(static_cast<double>(base) * jitter(random)), kLongest);
}

protoICQ::protoICQ(ZManager* manager)
    : BLooper("icq", B_LOW_PRIORITY, kPortCapacity), clientLock("icq_client"),
      socketLock("icq_sockets"), sockets(20), manager(manager) {
    BMessage poll(ICQ_POLL);
    pollTimer = new BMessageRunner(BMessenger(this), &poll, kPollInterval, -1);
    client = new ICQ2000::Client();
    clock = [] { return system_time(); };
    InitFunctions();
    Run();
}

protoICQ::~protoICQ() {
    PRINT(("~protoICQ\n"));
    // Sign-off has normally ended every socket thread; one still running
    // would use this object and its client.
    running = false;
    WakeSocketThreads();
    WaitForSocketThreads();
    delete pollTimer;
    delete reconnectTimer;
    delete client;
    // Records still listed here have no thread (spawning failed); the others
    // belong to their threads, which sign-off has waited for.
    while (SocketInfo* record = sockets.RemoveItem(int32(0))) {
        if (record->thread <= 0) {
            if (record->wakeFd >= 0) {
                close(record->wakeFd);
            }
            delete record;
        }
    }
}

void protoICQ::InitFunctions() {
    client->connected.connect(sigc::mem_fun(*this, &protoICQ::CBConnected));
    client->disconnected.connect(sigc::mem_fun(*this, &protoICQ::CBDisconnected));
    client->logger.connect(sigc::mem_fun(*this, &protoICQ::CBLogger));
    client->socket.connect(sigc::mem_fun(*this, &protoICQ::CBSocket));
    client->messageack.connect(sigc::mem_fun(*this, &protoICQ::CBMessageack));
    client->messaged.connect(sigc::mem_fun(*this, &protoICQ::CBMessaged));
    client->contactlist.connect(sigc::mem_fun(*this, &protoICQ::CBContactList));
    client->self_contact_userinfo_change_signal.connect(sigc::mem_fun(*this, &protoICQ::CBSelf));
    client->contact_userinfo_change_signal.connect(sigc::mem_fun(*this, &protoICQ::CBContactInfo));
    client->contact_status_change_signal.connect(sigc::mem_fun(*this, &protoICQ::CBContactStatus));
    client->search_result.connect(sigc::mem_fun(*this, &protoICQ::CBSearchResult));
    client->self_update_result.connect(sigc::mem_fun(*this, &protoICQ::CBSelfUpdate));
}

// ---- commands ------------------------------------------------------------------------------

void protoICQ::MessageReceived(BMessage* message) {
    if (message->what == B_QUIT_REQUESTED) {
        Quit(); // takes clientLock itself; does not return here
        return;
    }
    BAutolock lock(clientLock);
    if (quitting) {
        // Commands still queued behind the quit must not start a sign-on
        // (and socket threads) that the looper's deletion would outrun.
        return;
    }
    switch (message->what) {
    case ICQ_LOGIN:
        HandleLogin(message);
        break;
    case ICQ_LOGOUT:
        Logout();
        break;
    case ICQ_SET_STATUS:
        HandleSetStatus(message);
        break;
    case ICQ_REMOVE_CONTACT:
        HandleRemoveContact(message);
        break;
    case ICQ_RECONNECT_NOW:
        if (reconnectDue != 0) {
            AttemptReconnect();
        }
        break;
    case ICQ_RECONNECT_TICK:
        ReconnectTick();
        break;
    case ICQ_SET_AWAY_MESSAGE:
        client->setAwayMessage(StringField(message, "TEXT"));
        break;
    case ICQ_GET_AWAY_MESSAGE:
        HandleGetAwayMessage(message);
        break;
    case ICQ_MESSAGE:
        HandleSendMessage(message);
        break;
    case ICQ_URL:
        HandleSendURL(message);
        break;
    case ICQ_ADD_CONTACT:
        HandleAddContact(message);
        break;
    case CHAT_SET_ENCODING:
        HandleSetEncoding(message);
        break;
    case ICQ_GRANT_AUTH:
        HandleGrantAuth(message);
        break;
    case ICQ_USER_INFO:
    case ICQ_EXT_USER_INFO:
        HandleUserInfo(message);
        break;
    case SEARCH_RESULT:
        HandleSearch(message);
        break;
    case ICQ_UPDATE_INFO:
        HandleUpdateInfo(message);
        break;
    case ICQ_UPDATE_EXT_INFO:
        HandleUpdateExtInfo(message);
        break;
    case ICQ_CHANGE_PASSWORD:
        HandleChangePassword(message);
        break;
    case ICQ_OWN_DETAILS:
        HandleOwnDetails(message);
        break;
    case ICQ_POLL:
        if (client->isConnected()) {
            client->Poll();
        }
        break;
    default:
        BLooper::MessageReceived(message);
        break;
    }
}

void protoICQ::HandleLogin(BMessage* message) {
    PRINT(("ICQ::LOGIN\n"));
    // A session still open (or a reconnect waiting) ends first: its
    // disconnection report clears `running`, which must not hit the new one.
    StopReconnecting();
    client->setStatus(ICQ2000::STATUS_OFFLINE);

    login.uin = static_cast<uint32>(Int32Field(message, "UIN"));
    login.password = StringField(message, "PASSWORD");
    login.host = StringField(message, "HOST");
    login.port = static_cast<uint16>(Int32Field(message, "PORT"));
    // No sign-on ends offline: that status (as an old saved Invisible gave)
    // signs on online, so that the user is never left waiting for ever.
    const int32 status = Int32Field(message, "STATUS");
    login.status = IsLibraryStatus(status) && status != ICQ2000::STATUS_OFFLINE
                       ? status
                       : static_cast<int32>(ICQ2000::STATUS_ONLINE);
    login.invisible = BoolField(message, "INVISIBLE");
    StartSignOn();
}

// Signs on with `login`; used by a sign-on command and by every reconnect.
void protoICQ::StartSignOn() {
    client->setUIN(login.uin);
    client->setPassword(login.password);
    client->setLoginServerHost(login.host);
    PRINT(("HOST: %s\n", login.host.c_str()));
    client->setLoginServerPort(login.port);
    PRINT(("PORT: %d\n", login.port));
    // Unicode text from people without an encoding of their own (not on the
    // list, no window yet) comes in the user's default encoding.
    if (const char* charset = manager ? LibraryCharset(manager->defaultEncoding) : nullptr) {
        client->setDefaultEncoding(charset);
    }
    signedOn = false;
    // Before the status is set: socket threads started during sign-on end at
    // once while running is false.
    running = true;
    client->setStatus(static_cast<ICQ2000::Status>(login.status), login.invisible);
}

void protoICQ::HandleSetStatus(BMessage* message) {
    const int32 status = Int32Field(message, "STATUS");
    if (!IsLibraryStatus(status)) {
        std::fprintf(stderr, "ICQ_SET_STATUS: unknown status %d dropped\n", status);
        return;
    }
    bool automatic = false;
    message->FindBool("AUTO", &automatic);
    const bool invisible = BoolField(message, "INVISIBLE");
    if (!automatic && status != ICQ2000::STATUS_OFFLINE) {
        login.status = status; // what a reconnect signs on with
        login.invisible = invisible;
    }
    // Only a session that is signed on, or signing on, takes a status: while
    // signed off the library would start a sign-on with whatever credentials
    // it kept last.
    if (!running && status != ICQ2000::STATUS_OFFLINE) {
        PRINT(("ICQ_SET_STATUS while signed off: dropped\n"));
        return;
    }
    client->setStatus(static_cast<ICQ2000::Status>(status), invisible);
}

void protoICQ::HandleRemoveContact(BMessage* message) {
    const uint32 uin = static_cast<uint32>(Int32Field(message, "UIN"));
    if (uin != 0) {
        client->removeContact(uin);
    }
}

// ---- reconnecting --------------------------------------------------------------------------

void protoICQ::SetClock(std::function<bigtime_t()> newClock) {
    BAutolock lock(clientLock);
    clock = std::move(newClock);
    client->setClock(
        [this] { return ICQ2000::Client::TimePoint(std::chrono::microseconds(clock())); });
}

void protoICQ::SetReconnectEnabled(std::optional<bool> enabled) {
    BAutolock lock(clientLock);
    reconnectOverride = enabled;
}

bigtime_t protoICQ::ReconnectDue() {
    BAutolock lock(clientLock);
    return reconnectDue;
}

bool protoICQ::ReconnectEnabled() {
    if (reconnectOverride) {
        return *reconnectOverride;
    }
    return manager && manager->prefs && manager->prefs->ReadBool("reconnect", true, true);
}

// Runs inside the library's disconnection signal: the looper's timer is
// started by the tick posted here.
void protoICQ::ScheduleReconnect(ICQ2000::DisconnectedEvent* event) {
    reconnectChain = true;
    bigtime_t wait = backoff.NextDelay();
    if (event->getReason() == ICQ2000::DisconnectedEvent::FAILED_TURBOING) {
        wait = std::max(wait, kRateLimitWait);
    }
    reconnectDue = clock() + wait;
    BMessage report(ICQ_RECONNECTING);
    report.AddInt32("DELAY", static_cast<int32>((wait + 999999) / 1000000));
    report.AddInt32("ATTEMPT", backoff.Attempts());
    report.AddInt32("REASON", event->getReason());
    report.AddString("ERROR", event->getMessage().c_str());
    Report(&report);
    PostMessage(ICQ_RECONNECT_TICK);
}

void protoICQ::ReconnectTick() {
    if (reconnectDue == 0) {
        delete reconnectTimer;
        reconnectTimer = nullptr;
        return;
    }
    if (!reconnectTimer) {
        BMessage tick(ICQ_RECONNECT_TICK);
        reconnectTimer = new BMessageRunner(BMessenger(this), &tick, kReconnectTick, -1);
    }
    if (clock() >= reconnectDue) {
        AttemptReconnect();
    }
}

void protoICQ::AttemptReconnect() {
    reconnectDue = 0;
    BMessage report(ICQ_RECONNECTING);
    report.AddInt32("DELAY", 0);
    report.AddInt32("ATTEMPT", backoff.Attempts());
    Report(&report);
    StartSignOn();
}

void protoICQ::StopReconnecting() {
    reconnectChain = false;
    reconnectDue = 0;
    backoff.Reset();
}

// The answer comes from the contact's client as an away-message event.
void protoICQ::HandleGetAwayMessage(BMessage* message) {
    const uint32 uin = static_cast<uint32>(Int32Field(message, "UIN"));
    if (uin == 0) {
        return;
    }
    if (ICQ2000::ContactRef contact = FindOrAddContact(uin)) {
        client->SendEvent(new ICQ2000::AwayMessageEvent(contact));
    }
}

ICQ2000::ContactRef protoICQ::FindOrAddContact(uint32 uin) {
    ICQ2000::ContactRef contact = client->getContact(uin);
    if (!contact) {
        client->addContact(std::make_shared<ICQ2000::Contact>(uin));
        contact = client->getContact(uin);
    }
    return contact;
}

void protoICQ::TakeEncoding(const ICQ2000::ContactRef& contact, BMessage* message) {
    int32 encoding = 0;
    if (!contact || message->FindInt32("encoding", &encoding) != B_OK) {
        return;
    }
    if (const char* charset = LibraryCharset(static_cast<uint32>(encoding))) {
        contact->setEncoding(charset);
    }
}

void protoICQ::HandleSetEncoding(BMessage* message) {
    // A contact the library does not know yet is added, as sending to it
    // would: its next message may arrive before anything is sent.
    const uint32 uin = static_cast<uint32>(Int32Field(message, "UIN"));
    if (uin != 0) {
        TakeEncoding(FindOrAddContact(uin), message);
    }
}

// The event is noted before it is handed over: the library may answer it
// (not signed on, queue full) from inside SendEvent.
void protoICQ::NoteSent(ICQ2000::MessageEvent* event, BMessage* message, uint32 to) {
    sentMessages[event] = SentMessage{to, Int32Field(message, "MSGID")};
    client->SendEvent(event);
}

std::string protoICQ::CommandText(BMessage* message, const char* field) {
    const char* text = StringField(message, field);
    bool utf8 = false;
    if (message->FindBool("UTF8", &utf8) == B_OK && utf8) {
        return text;
    }
    // Without the mark the text is in the contact's encoding (or the user's
    // default), as windows sent it before texts were UTF-8 here.
    int32 encoding = manager ? static_cast<int32>(manager->defaultEncoding) : 14;
    message->FindInt32("encoding", &encoding);
    if (encoding == B_UNICODE_CONVERSION) {
        return text;
    }
    std::string out;
    const size_t length = std::strlen(text);
    for (size_t done = 0; done < length;) {
        char buffer[1024];
        int32 srcLength = static_cast<int32>(length - done);
        int32 dstLength = sizeof buffer;
        int32 state = 0;
        if (convert_to_utf8(static_cast<uint32>(encoding), text + done, &srcLength, buffer,
                            &dstLength, &state) != B_OK ||
            srcLength == 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(dstLength));
        done += static_cast<size_t>(srcLength);
    }
    return out;
}

void protoICQ::HandleSendMessage(BMessage* message) {
    const uint32 to = static_cast<uint32>(Int32Field(message, "TO"));
    ICQ2000::ContactRef contact = FindOrAddContact(to);
    TakeEncoding(contact, message);
    if (contact) {
        auto* event = new ICQ2000::NormalMessageEvent(contact, CommandText(message, "TEXT"), false);
        bool asUnicode = false;
        message->FindBool("UNICODE", &asUnicode);
        event->setUnicode(asUnicode);
        NoteSent(event, message, to);
    }
}

void protoICQ::HandleSendURL(BMessage* message) {
    const uint32 to = static_cast<uint32>(Int32Field(message, "TO"));
    ICQ2000::ContactRef contact = FindOrAddContact(to);
    TakeEncoding(contact, message);
    if (contact) {
        NoteSent(new ICQ2000::URLMessageEvent(contact, CommandText(message, "TEXT"),
                                              CommandText(message, "URL")),
                 message, to);
    }
}

void protoICQ::HandleAddContact(BMessage* message) {
    PRINT(("ICQ_ADD_CONTACT\n"));
    auto contact =
        std::make_shared<ICQ2000::Contact>(static_cast<uint32>(Int32Field(message, "UIN")));
    ICQ2000::ContactRef listed = client->addContact(contact);
    TakeEncoding(listed ? listed : contact, message);
    client->SendEvent(new ICQ2000::UserAddEvent(listed ? listed : contact));
    // A contact the library knew already (it wrote first, or was on the list
    // before) brings no status change: its new row gets the status it has.
    if (listed && listed != contact && client->isConnected() &&
        listed->getStatus() != ICQ2000::STATUS_OFFLINE) {
        BMessage report(ICQ_CONTACT_STATUS);
        report.AddInt32("UIN", static_cast<int32>(listed->getUIN()));
        report.AddInt32("STATUS", listed->getStatus());
        Report(&report);
    }
}

void protoICQ::HandleGrantAuth(BMessage* message) {
    PRINT(("ICQ_GRANT_AUTH\n"));
    const uint32 uin = static_cast<uint32>(Int32Field(message, "UIN"));
    ICQ2000::ContactRef contact = client->getContact(uin);
    if (!contact && uin != 0) {
        // Requests mostly come from people who are not on the list yet: the
        // grant goes to them all the same, without adding them to it.
        contact = std::make_shared<ICQ2000::Contact>(uin);
    }
    if (!contact) {
        return;
    }
    PRINT(("Sending authorization grant.\n"));
    client->SendEvent(new ICQ2000::AuthAckEvent(contact, true));
}

void protoICQ::HandleUserInfo(BMessage* message) {
    PRINT(("User extra info request\n"));
    ICQ2000::ContactRef contact = FindOrAddContact(static_cast<uint32>(Int32Field(message, "UIN")));
    if (contact) {
        client->fetchDetailContactInfo(contact);
    }
}

void protoICQ::HandleSearch(BMessage* message) {
    // A new search replaces the one before: only its reports are passed on.
    pendingSearchId = Int32Field(message, "SEARCH_ID");
    pendingSearch = client->searchForContacts(
        StringField(message, "NICKNAME"), StringField(message, "FIRSTNAME"),
        StringField(message, "LASTNAME"), StringField(message, "EMAIL"), ICQ2000::range_NoRange,
        ICQ2000::SEX_UNSPECIFIED, 0, "", "", 0, "", "", "", false);
    // Without a connection the library ends the search at once without a
    // signal: it is told here, or the requester would wait for ever.
    if (pendingSearch && pendingSearch->isFinished()) {
        CBSearchResult(pendingSearch);
    }
}

void protoICQ::ReportSearch(BMessage* report) {
    if (pendingSearchId != 0) {
        report->AddInt32("SEARCH_ID", pendingSearchId);
    }
    Report(report);
}

// ---- own details and password ---------------------------------------------------------------

// Only the fields a command holds change the published details: the others
// stay as they were fetched at sign-on.
void protoICQ::HandleUpdateInfo(BMessage* message) {
    ICQ2000::ContactRef self = client->getSelfContact();
    TakeText(message, "NICKNAME", [&](const char* text) { self->setAlias(text); });
    TakeText(message, "FIRSTNAME", [&](const char* text) { self->setFirstName(text); });
    TakeText(message, "LASTNAME", [&](const char* text) { self->setLastName(text); });
    TakeText(message, "EMAIL", [&](const char* text) { self->setEmail(text); });
    bool authorize = self->getAuthReq();
    message->FindBool("AUTHORIZE", &authorize);
    self->setAuthReq(authorize);
    StartUpdate(message, {ICQ2000::SelfUpdateResultEvent::BasicInfo});
}

void protoICQ::HandleUpdateExtInfo(BMessage* message) {
    ICQ2000::ContactRef self = client->getSelfContact();
    ICQ2000::MainHomeInfo& home = self->getMainHomeInfo();
    ICQ2000::HomepageInfo& homepage = self->getHomepageInfo();
    TakeText(message, "CITY", [&](const char* text) { home.city = text; });
    TakeText(message, "STATE", [&](const char* text) { home.state = text; });
    TakeText(message, "PHONENUMBER", [&](const char* text) { home.phone = text; });
    TakeText(message, "ZIPCODE", [&](const char* text) { home.zip = text; });
    TakeText(message, "HOMEPAGE", [&](const char* text) { homepage.homepage = text; });
    TakeText(message, "PROFILE", [&](const char* text) { self->setAboutInfo(text); });
    int32 number = 0;
    if (message->FindInt32("COUNTRY", &number) == B_OK && number >= 0 && number <= 0xFFFF) {
        home.country = static_cast<unsigned short>(number);
    }
    if (message->FindInt32("TIMEZONE", &number) == B_OK && number >= -12 && number <= 14) {
        home.timezone = static_cast<signed char>(-2 * number); // minus the offset in half-hours
    }
    if (message->FindInt32("AGE", &number) == B_OK) {
        homepage.age = static_cast<unsigned char>(std::clamp<int32>(number, 0, 255));
    }
    if (message->FindInt32("SEX", &number) == B_OK) {
        homepage.sex = static_cast<unsigned char>(number >= 0 && number <= 2 ? number : 0);
    }
    // The home details travel with the basic group.
    StartUpdate(message, {ICQ2000::SelfUpdateResultEvent::BasicInfo,
                          ICQ2000::SelfUpdateResultEvent::ExtendedInfo,
                          ICQ2000::SelfUpdateResultEvent::AboutInfo});
}

void protoICQ::HandleChangePassword(BMessage* message) {
    PRINT(("ICQ_CHANGE_PASSWORD\n"));
    const std::string password = StringField(message, "PASSWORD");
    if (password.empty()) {
        // No account can be left without a password: refused here.
        UpdateWaiter refused{message->what, BMessenger(), {}, true};
        message->FindMessenger("reply", &refused.replyTo);
        ReportUpdate(refused);
        return;
    }
    AddUpdateWaiter(message, {ICQ2000::SelfUpdateResultEvent::Password});
    client->changePassword(password);
}

void protoICQ::AddUpdateWaiter(BMessage* command, const UploadList& uploads) {
    UpdateWaiter waiter{command->what, BMessenger(), uploads};
    command->FindMessenger("reply", &waiter.replyTo);
    updateWaiters.push_back(waiter);
}

// The waiter goes in first: the library answers at once when it is offline.
void protoICQ::StartUpdate(BMessage* command, const UploadList& uploads) {
    AddUpdateWaiter(command, uploads);
    for (ICQ2000::SelfUpdateResultEvent::UpdateType upload : uploads) {
        switch (upload) {
        case ICQ2000::SelfUpdateResultEvent::BasicInfo:
            client->uploadSelfBasicInfo();
            break;
        case ICQ2000::SelfUpdateResultEvent::ExtendedInfo:
            client->uploadSelfExtendedInfo();
            break;
        case ICQ2000::SelfUpdateResultEvent::AboutInfo:
            client->uploadSelfAboutInfo();
            break;
        case ICQ2000::SelfUpdateResultEvent::Password:
            break;
        }
    }
}

void protoICQ::HandleOwnDetails(BMessage* message) {
    BMessenger replyTo;
    if (message->FindMessenger("reply", &replyTo) != B_OK || !replyTo.IsValid()) {
        return;
    }
    if (selfDetailsKnown || !client->isConnected()) {
        sendOwnDetails(replyTo);
        return;
    }
    // Asked again: the answer to the sign-on's request may still be on its way.
    ownDetailsWaiters.push_back(replyTo);
    client->fetchSelfDetailContactInfo();
}

bool protoICQ::KnowsContact(uint32 uin) {
    BAutolock lock(clientLock);
    return client->getContact(uin) != nullptr;
}

// ---- sign-off ------------------------------------------------------------------------------

void protoICQ::Logout() {
    {
        BAutolock lock(clientLock);
        // Stopping a reconnect: no disconnection report comes from an idle or
        // half-signed-on library, so the sign-off is reported here.
        const bool wasReconnecting = reconnectChain && !client->isConnected();
        StopReconnecting();
        client->setStatus(ICQ2000::STATUS_OFFLINE);
        running = false;
        connected = false;
        if (wasReconnecting) {
            Report(ICQ_LOGGED_OUT);
        }
    }
    WakeSocketThreads();
    WaitForSocketThreads();
}

void protoICQ::Quit() {
    {
        // Nothing is reported while the program goes away.
        BAutolock lock(clientLock);
        quitting = true;
        StopReconnecting();
        delete reconnectTimer;
        reconnectTimer = nullptr;
    }
    Logout();
    BLooper::Quit();
}

void protoICQ::WakeSocketThreads() {
    BAutolock lock(socketLock);
    for (int32 i = 0; i < sockets.CountItems(); i++) {
        Wake(sockets.ItemAt(i));
    }
}

// Empties the socket table and gives the threads to wait for, with the
// sockets they serve. Records without a thread are deleted here.
std::vector<thread_id> protoICQ::TakeSocketThreads() {
    BAutolock lock(socketLock);
    std::vector<thread_id> threads;
    while (SocketInfo* record = sockets.RemoveItem(int32(0))) {
        if (record->thread > 0) {
            threads.push_back(record->thread);
            PRINT(("Wait for thread_id %d (current thread_id %d).\n", record->thread,
                   find_thread(nullptr)));
            PRINT(("Socket: %d.\n", record->fd));
        } else {
            if (record->wakeFd >= 0) {
                close(record->wakeFd);
            }
            delete record;
        }
    }
    for (const RetiredThread& retired : retiredThreads) {
        threads.push_back(retired.thread);
        PRINT(("Wait for thread_id %d (current thread_id %d).\n", retired.thread,
               find_thread(nullptr)));
        PRINT(("Socket: %d.\n", retired.fd));
    }
    retiredThreads.clear();
    return threads;
}

// Waits with clientLock released: a socket thread that found its socket ready
// takes clientLock before it can notice that it must end.
void protoICQ::WaitForSocketThreads() {
    int32 held = 0;
    while (clientLock.IsLocked()) {
        clientLock.Unlock();
        held++;
    }
    for (;;) {
        const std::vector<thread_id> threads = TakeSocketThreads();
        if (threads.empty()) {
            break;
        }
        for (thread_id thread : threads) {
            status_t result;
            wait_for_thread(thread, &result);
        }
    }
    for (; held > 0; held--) {
        clientLock.Lock();
    }
}

// ---- socket threads ------------------------------------------------------------------------

void protoICQ::AddSocket(ICQ2000::AddSocketHandleEvent* event, int fd) {
    PRINT(("Adding socket %d\n", fd));
    BAutolock lock(socketLock);
    int32 key = fd;
    SocketInfo* record = sockets.FindItem(global_socket_find, &key);
    if (!record) {
        record = new SocketInfo;
        record->fd = fd;
        record->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        sockets.AddItem(record);
    }
    if (event->isRead()) {
        record->mode |= ICQ2000::SocketEvent::READ;
    }
    if (event->isWrite()) {
        record->mode |= ICQ2000::SocketEvent::WRITE;
    }
    if (event->isException()) {
        record->mode |= ICQ2000::SocketEvent::EXCEPTION;
    }
    if (record->thread == 0) {
        SpawnSocketThread(record);
    }
}

void protoICQ::SpawnSocketThread(SocketInfo* record) {
    BMessage* start = new BMessage(0);
    start->AddPointer("icq", this);
    start->AddInt32("fd", record->fd);
    start->AddPointer("socket", record);
    record->thread = spawn_thread(main_spawned, "icq_main", B_LOW_PRIORITY, start);
    if (record->thread > 0 && resume_thread(record->thread) == B_OK) {
        return;
    }
    if (record->thread > 0) {
        kill_thread(record->thread); // never ran: forget it
        record->thread = B_ERROR;
    }
    delete start;
    // Without waiting for the looper's lock: the looper may be waiting for
    // clientLock, which this callback's caller holds.
    PostMessage(ICQ_LOGOUT);
}

void protoICQ::RemoveSocket(int fd) {
    PRINT(("Removing socket %d\n", fd));
    BAutolock lock(socketLock);
    int32 key = fd;
    SocketInfo* record = sockets.FindItem(global_socket_find, &key);
    if (!record) {
        return;
    }
    record->mode = 0;
    sockets.RemoveItem(record);
    if (record->thread > 0) {
        retiredThreads.push_back({record->thread, record->fd});
        Wake(record);
    } else {
        if (record->wakeFd >= 0) {
            close(record->wakeFd);
        }
        delete record;
    }
    PRINT(("Removed socket %d\n", fd));
}

bool protoICQ::SocketWanted(SocketInfo* record) {
    BAutolock lock(socketLock);
    return record->mode != 0;
}

// The thread runs on until it returns, after this: it stays among the
// threads a sign-off waits for, so the session is never deleted under it.
void protoICQ::FinishSocketThread(SocketInfo* record) {
    BAutolock lock(socketLock);
    sockets.RemoveItem(record);
    const bool listed =
        std::any_of(retiredThreads.begin(), retiredThreads.end(),
                    [&](const RetiredThread& r) { return r.thread == record->thread; });
    if (!listed) {
        retiredThreads.push_back({record->thread, record->fd});
    }
    if (record->wakeFd >= 0) {
        close(record->wakeFd);
    }
    delete record;
}

int32 protoICQ::Main(SocketInfo* record) {
    const int fd = record->fd;
    const thread_id self = find_thread(nullptr);
    PRINT(("Thread running for fd %d\n", fd));
    uint32 mode;
    {
        BAutolock lock(socketLock);
        mode = record->mode;
    }
    while (running && mode != 0) {
        pollfd waits[2] = {{fd, PollEvents(mode), 0}, {record->wakeFd, POLLIN, 0}};
        const int result = poll(waits, 2, connected ? kConnectedWaitMs : -1);
        {
            BAutolock lock(socketLock);
            mode = record->mode;
        }
        if (mode == 0) {
            break;
        }
        if (waits[1].revents & POLLIN) {
            eventfd_t ignored;
            eventfd_read(record->wakeFd, &ignored);
        }
        const short ready = result > 0 ? waits[0].revents : 0;
        if (ready != 0 && !(ready & POLLNVAL)) {
            BAutolock lock(clientLock);
            // A callback may drop the socket (and close it); then the other
            // readiness bits are stale and must not reach the library.
            if ((mode & ICQ2000::SocketEvent::READ) && (ready & kReadReady)) {
                PRINT(("\t\tSocketEvent::READ. fd: %d, thread: %d\n", fd, self));
                client->socket_cb(fd, ICQ2000::SocketEvent::READ);
            }
            if ((mode & ICQ2000::SocketEvent::WRITE) && (ready & kWriteReady) &&
                SocketWanted(record)) {
                PRINT(("\t\tSocketEvent::WRITE. fd: %d, thread: %d\n", fd, self));
                client->socket_cb(fd, ICQ2000::SocketEvent::WRITE);
            }
            if ((mode & ICQ2000::SocketEvent::EXCEPTION) && (ready & kExceptionReady) &&
                SocketWanted(record)) {
                PRINT(("\t\tSocketEvent::EXCEPTION. fd: %d, thread: %d\n", fd, self));
                client->socket_cb(fd, ICQ2000::SocketEvent::EXCEPTION);
            }
        }
        if (!running) {
            break;
        }
    }
    PRINT(("Thread returning. fd: %d, thread: %d\n", fd, self));
    FinishSocketThread(record);
    PRINT(("Thread returned. fd: %d, thread: %d\n", fd, self));
    return 0;
}

// ---- library callbacks ---------------------------------------------------------------------

void protoICQ::Report(uint32 what) {
    BMessage report(what);
    Invoke(&report);
}

void protoICQ::Report(BMessage* report) {
    Invoke(report);
}

void protoICQ::CBSocket(ICQ2000::SocketEvent* event) {
    PRINT(("CBSocket\n"));
    if (!event) {
        return;
    }
    const int fd = event->getSocketHandle();
    if (auto* add = dynamic_cast<ICQ2000::AddSocketHandleEvent*>(event)) {
        AddSocket(add, fd);
    } else if (dynamic_cast<ICQ2000::RemoveSocketHandleEvent*>(event)) {
        RemoveSocket(fd);
    }
}

void protoICQ::CBConnected(ICQ2000::ConnectedEvent* event) {
    PRINT(("CBConnected\n"));
    if (!event) {
        return;
    }
    connected = true;
    signedOn = true;
    KeepOfflineSeen();
    StopReconnecting(); // a sign-on that worked starts the waits afresh
    selfDetailsKnown = false;
    Report(ICQ_LOGGED_IN);
    client->fetchSelfDetailContactInfo();
}

void protoICQ::CBDisconnected(ICQ2000::DisconnectedEvent* event) {
    PRINT(("CBDisconnected\n"));
    if (!event) {
        return;
    }
    running = false;
    connected = false;
    WakeSocketThreads();
    {
        std::lock_guard<std::mutex> guard(capabilityLock);
        unicodeReaders.clear();
    }
    // Editors still waiting for the own details get what is known (nothing
    // fetched this time): they keep their Save disabled.
    selfDetailsKnown = false;
    std::vector<BMessenger> waiters;
    waiters.swap(ownDetailsWaiters);
    for (const BMessenger& waiter : waiters) {
        sendOwnDetails(waiter);
    }
    const bool lost = signedOn;
    signedOn = false;
    using Reason = ICQ2000::DisconnectedEvent;
    const auto reason = event->getReason();
    // A network failure, a server going away or its sign-on rate limit is
    // waited out when it cut a session off (or a reconnect attempt); a
    // refusal of the account itself is not retried.
    const bool transient = reason == Reason::FAILED_LOWLEVEL || reason == Reason::FAILED_TURBOING ||
                           reason == Reason::FAILED_UNKNOWN;
    if (reason != Reason::REQUESTED && transient && (lost || reconnectChain) &&
        ReconnectEnabled()) {
        ScheduleReconnect(event);
        return;
    }
    const bool wasReconnecting = reconnectChain;
    StopReconnecting();
    switch (reason) {
    case Reason::REQUESTED:
        Report(ICQ_LOGGED_OUT);
        break;
    case Reason::FAILED_BADPASSWORD:
        ReportDisconnection(ICQ_BAD_PASSWORD, event, lost || wasReconnecting);
        break;
    case Reason::FAILED_DUALLOGIN:
        ReportDisconnection(ICQ_DUAL_LOGIN, event, true);
        break;
    case Reason::FAILED_LOWLEVEL:
    case Reason::FAILED_BADUSERNAME:
    case Reason::FAILED_TURBOING:
    case Reason::FAILED_MISMATCH_PASSWD:
    case Reason::FAILED_UNKNOWN:
        std::fprintf(stderr, "ICQ_LOGIN_ERROR\n");
        ReportDisconnection(ICQ_LOGIN_ERROR, event, lost || wasReconnecting);
        break;
    default:
        break; // reasons this program does not know: no report
    }
}

void protoICQ::ReportDisconnection(uint32 what, ICQ2000::DisconnectedEvent* event, bool lost) {
    BMessage report(what);
    report.AddInt32("REASON", event->getReason());
    report.AddString("ERROR", event->getMessage().c_str());
    report.AddInt32("CODE", event->getErrorCode());
    report.AddString("HOST", login.host.c_str());
    report.AddInt32("PORT", login.port);
    report.AddBool("LOST", lost);
    Report(&report);
}

// Warnings and errors of the library go to standard error; the rest is trace.
void protoICQ::CBLogger(ICQ2000::LogEvent* event) {
    if (!event) {
        return;
    }
    const char* text = event->getMessage().c_str();
    switch (event->getType()) {
    case ICQ2000::LogEvent::WARN:
        std::fprintf(stderr, "Warning: %s\n", text);
        break;
    case ICQ2000::LogEvent::ERROR:
        std::fprintf(stderr, "Error: %s\n", text);
        break;
    case ICQ2000::LogEvent::INFO:
        PRINT(("Info: %s\n", text));
        break;
    case ICQ2000::LogEvent::PACKET:
    case ICQ2000::LogEvent::DIRECTPACKET:
        PRINT(("Packet: %s\n", text));
        break;
    default:
        break;
    }
}

std::string protoICQ::ReportText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\0') {
            out += "\xE2\x90\x80"; // U+2400 SYMBOL FOR NULL
        } else {
            out += c;
        }
    }
    return out;
}

void protoICQ::AddMessageFields(BMessage* report, ICQ2000::ICQMessageEvent* event) {
    // The library hands message texts over in UTF-8: no contact encoding
    // applies to them any more.
    report->AddBool("UTF8", true);
    if (event->isOfflineMessage()) {
        report->AddBool("OFFLINE", true);
        report->AddInt64("time", static_cast<int64>(event->getTime()));
    }
}

bool protoICQ::ReadsUnicode(uint32 uin) {
    std::lock_guard<std::mutex> guard(capabilityLock);
    return unicodeReaders.count(uin) != 0;
}

void protoICQ::NoteCapabilities(ICQ2000::StatusChangeEvent* event) {
    ICQ2000::ContactRef contact = event->getContact();
    const bool reads =
        contact && contact->acceptsUnicode() && event->getStatus() != ICQ2000::STATUS_OFFLINE;
    std::lock_guard<std::mutex> guard(capabilityLock);
    if (reads) {
        unicodeReaders.insert(event->getUIN());
    } else {
        unicodeReaders.erase(event->getUIN());
    }
}

void protoICQ::CBMessaged(ICQ2000::MessageEvent* event) {
    PRINT(("CBMessaged\n"));
    if (!event) {
        return;
    }
    ICQ2000::ContactRef sender = event->getContact();
    const int32 from = sender ? static_cast<int32>(sender->getUIN()) : 0;
    if (SeenOfflineBefore(event, from)) {
        return;
    }
    switch (event->getType()) {
    case ICQ2000::MessageEvent::Normal:
        if (auto* normal = dynamic_cast<ICQ2000::NormalMessageEvent*>(event)) {
            PRINT(("MessageEvent::Normal\n"));
            BMessage report(ICQ_MESSAGE);
            const std::string text = ReportText(normal->getMessage());
            report.AddInt32("FROM", from);
            report.AddInt32("LENGTH", static_cast<int32>(text.size()));
            report.AddString("TEXT", text.c_str());
            AddMessageFields(&report, normal);
            Report(&report);
        }
        break;
    case ICQ2000::MessageEvent::URL:
        if (auto* url = dynamic_cast<ICQ2000::URLMessageEvent*>(event)) {
            PRINT(("MessageEvent::URL\n"));
            BMessage report(ICQ_URL);
            const std::string text = ReportText(url->getMessage());
            report.AddInt32("FROM", from);
            report.AddInt32("LENGTH", static_cast<int32>(text.size()));
            report.AddString("TEXT", text.c_str());
            report.AddString("URL", ReportText(url->getURL()).c_str());
            AddMessageFields(&report, url);
            Report(&report);
        }
        break;
    case ICQ2000::MessageEvent::SMS:
        PRINT(("MessageEvent::SMS\n"));
        break;
    case ICQ2000::MessageEvent::SMS_Receipt:
        PRINT(("MessageEvent::SMS_Receipt\n"));
        break;
    case ICQ2000::MessageEvent::AuthReq:
        if (auto* request = dynamic_cast<ICQ2000::AuthReqEvent*>(event)) {
            PRINT(("MessageEvent::AuthReq\n"));
            BMessage report(ICQ_AUTH_REQUEST);
            report.AddInt32("FROM", from);
            report.AddString("NICKNAME", sender ? sender->getAlias().c_str() : "");
            report.AddString("FIRSTNAME", sender ? sender->getFirstName().c_str() : "");
            report.AddString("LASTNAME", sender ? sender->getLastName().c_str() : "");
            report.AddString("EMAIL", sender ? sender->getEmail().c_str() : "");
            report.AddString("REASON", ReportText(request->getMessage()).c_str());
            Report(&report);
        }
        break;
    case ICQ2000::MessageEvent::AuthAck:
        PRINT(("MessageEvent::AuthAck\n"));
        break;
    case ICQ2000::MessageEvent::AwayMessage:
        if (auto* away = dynamic_cast<ICQ2000::ICQMessageEvent*>(event)) {
            PRINT(("MessageEvent::AwayMessage\n"));
            BMessage report(ICQ_MESSAGE);
            const std::string text = ReportText(away->getAwayMessage());
            report.AddInt32("FROM", from);
            report.AddInt32("LENGTH", static_cast<int32>(text.size()));
            report.AddString("TEXT", text.c_str());
            report.AddBool("UTF8", true);
            Report(&report);
        }
        break;
    default:
        break;
    }
}

// A server hands stored messages out again when the connection broke before
// it was told to delete them. A stored message that an earlier sign-on of
// this run already showed is dropped, as often as it was shown then; the
// same text stored twice and handed out at one sign-on shows twice.
bool protoICQ::SeenOfflineBefore(ICQ2000::MessageEvent* event, int32 from) {
    auto* stored = dynamic_cast<ICQ2000::ICQMessageEvent*>(event);
    if (!stored || !stored->isOfflineMessage()) {
        return false;
    }
    std::string key = std::to_string(from) + ":" + std::to_string(stored->getTime()) + ":" +
                      std::to_string(event->getType()) + ":";
    if (auto* normal = dynamic_cast<ICQ2000::NormalMessageEvent*>(event)) {
        key += normal->getMessage();
    } else if (auto* url = dynamic_cast<ICQ2000::URLMessageEvent*>(event)) {
        key += url->getURL() + "\n" + url->getMessage();
    }
    const int shownHere = offlineThisSignOn[key]++;
    auto earlier = offlineEarlier.find(key);
    return earlier != offlineEarlier.end() && shownHere < earlier->second;
}

// At each sign-on the stored messages of the one before count as shown.
void protoICQ::KeepOfflineSeen() {
    if (offlineEarlier.size() > kSeenOfflineLimit) {
        offlineEarlier.clear();
    }
    for (const auto& [key, count] : offlineThisSignOn) {
        int& kept = offlineEarlier[key];
        kept = std::max(kept, count);
    }
    offlineThisSignOn.clear();
}

void protoICQ::CBMessageack(ICQ2000::MessageEvent* event) {
    PRINT(("CBMessageack\n"));
    if (!event || !event->isFinished()) {
        return;
    }
    auto sent = sentMessages.find(event);
    if (sent == sentMessages.end()) {
        return;
    }
    const SentMessage what = sent->second;
    sentMessages.erase(sent);
    if (event->isDelivered()) {
        return;
    }
    BMessage report(ICQ_MESSAGE_FAILED);
    report.AddInt32("UIN", static_cast<int32>(what.to));
    report.AddInt32("MSGID", what.id);
    report.AddInt32("FAILURE", event->getFailure());
    report.AddInt32("CODE", event->getErrorCode());
    Report(&report);
}

void protoICQ::CBContactList(ICQ2000::ContactListEvent* event) {
    PRINT(("CBContactList\n"));
    if (!event) {
        return;
    }
    if (event->getType() == ICQ2000::ContactListEvent::UserAdded) {
        PRINT(("CBContactList::UserAdded\n"));
    } else if (event->getType() == ICQ2000::ContactListEvent::UserRemoved) {
        PRINT(("CBContactList::UserRemoved\n"));
    }
}

void protoICQ::CBSelf(ICQ2000::UserInfoChangeEvent* event) {
    PRINT(("CBSelf\n"));
    if (!event) {
        return;
    }
    if (ICQ2000::ContactRef self = event->getContact()) {
        selfDetailsKnown = true;
        sendClientInfo(self.get());
        std::vector<BMessenger> waiters;
        waiters.swap(ownDetailsWaiters);
        for (const BMessenger& waiter : waiters) {
            sendOwnDetails(waiter);
        }
    }
}

// Each library answer settles one upload of the oldest command waiting for
// that kind; the command's result goes out once all its uploads are settled.
void protoICQ::CBSelfUpdate(ICQ2000::SelfUpdateResultEvent* event) {
    if (!event) {
        return;
    }
    const auto type = event->getUpdateType();
    for (auto waiter = updateWaiters.begin(); waiter != updateWaiters.end(); ++waiter) {
        auto upload = std::find(waiter->awaiting.begin(), waiter->awaiting.end(), type);
        if (upload == waiter->awaiting.end()) {
            continue;
        }
        waiter->awaiting.erase(upload);
        waiter->failed = waiter->failed || !event->isSuccess();
        if (waiter->awaiting.empty()) {
            const UpdateWaiter done = *waiter;
            updateWaiters.erase(waiter);
            ReportUpdate(done);
        }
        break;
    }
    if (type == ICQ2000::SelfUpdateResultEvent::BasicInfo && event->isSuccess()) {
        sendClientInfo(client->getSelfContact().get()); // the nickname may be new
    }
}

void protoICQ::ReportUpdate(const UpdateWaiter& waiter) {
    BMessage result(ICQ_INFO_UPDATE_RESULT);
    result.AddBool("SUCCESS", !waiter.failed);
    result.AddInt32("REQUEST", static_cast<int32>(waiter.request));
    if (waiter.replyTo.IsValid() && waiter.replyTo.SendMessage(&result) == B_OK) {
        return;
    }
    Report(&result);
}

void protoICQ::CBContactInfo(ICQ2000::UserInfoChangeEvent* event) {
    PRINT(("CBContact\n"));
    if (!event) {
        return;
    }
    if (ICQ2000::ContactRef contact = event->getContact()) {
        sendInfo(contact.get());
        sendExtInfo(contact.get());
    }
}

void protoICQ::CBContactStatus(ICQ2000::StatusChangeEvent* event) {
    PRINT(("CBContactStatus\n"));
    if (!event) {
        return;
    }
    NoteCapabilities(event);
    const auto uin = static_cast<int32>(event->getUIN());
    // The library marks every contact offline as a session ends; the
    // disconnection report that follows says that for all of them at once.
    if (event->getStatus() == ICQ2000::STATUS_OFFLINE && !client->isConnected()) {
        return;
    }
    if (event->getStatus() == ICQ2000::STATUS_OFFLINE) {
        BMessage report(ICQ_CONTACT_OFFLINE);
        report.AddInt32("UIN", uin);
        Report(&report);
    } else {
        BMessage report(ICQ_CONTACT_STATUS);
        report.AddInt32("UIN", uin);
        report.AddInt32("STATUS", event->getStatus());
        Report(&report);
    }
}

void protoICQ::CBSearchResult(ICQ2000::SearchResultEvent* event) {
    PRINT(("CBSearchResult\n"));
    if (!event || event != pendingSearch) {
        return; // a search replaced by a newer one
    }
    if (event->isExpired()) {
        pendingSearch = nullptr;
        BMessage report(SEARCH_EXPIRED);
        ReportSearch(&report);
        return;
    }
    if (event->isFailed()) {
        // The directory refused the search: told as such, not as "nothing found".
        pendingSearch = nullptr;
        BMessage report(SEARCH_RESULT);
        report.AddBool("failed", true);
        ReportSearch(&report);
        return;
    }
    if (ICQ2000::ContactRef found = event->getLastContactAdded()) {
        BMessage report(SEARCH_RESULT);
        report.AddInt32("UIN", static_cast<int32>(found->getUIN()));
        report.AddString("NICKNAME", found->getAlias().c_str());
        report.AddString("FIRSTNAME", found->getFirstName().c_str());
        report.AddString("LASTNAME", found->getLastName().c_str());
        report.AddString("EMAIL", found->getEmail().c_str());
        report.AddBool("REQACK", found->getAuthReq());
        ReportSearch(&report);
    }
    if (event->isFinished()) {
        // The library deletes the object once this signal returns.
        pendingSearch = nullptr;
        BMessage report(SEARCH_DONE);
        report.AddBool("MORE", event->getNumberMoreResults() != 0);
        ReportSearch(&report);
    }
}

// ---- detail reports ------------------------------------------------------------------------

void protoICQ::sendClientInfo(ICQ2000::Contact* contact) {
    BMessage report(ICQ_OWN_INFO);
    report.AddInt32("UIN", static_cast<int32>(contact->getUIN()));
    report.AddString("NICKNAME", contact->getAlias().c_str());
    Report(&report);
}

// The editor of the own details starts from these, so that saving keeps what
// is published.
void protoICQ::sendOwnDetails(BMessenger to) {
    ICQ2000::ContactRef self = client->getSelfContact();
    const ICQ2000::MainHomeInfo& home = self->getMainHomeInfo();
    const ICQ2000::HomepageInfo& homepage = self->getHomepageInfo();
    BMessage details(ICQ_OWN_DETAILS);
    details.AddBool("KNOWN", selfDetailsKnown);
    details.AddString("NICKNAME", self->getAlias().c_str());
    details.AddString("FIRSTNAME", self->getFirstName().c_str());
    details.AddString("LASTNAME", self->getLastName().c_str());
    details.AddString("EMAIL", self->getEmail().c_str());
    details.AddBool("AUTHORIZE", self->getAuthReq());
    details.AddString("CITY", home.city.c_str());
    details.AddString("STATE", home.state.c_str());
    details.AddString("ZIPCODE", home.zip.c_str());
    details.AddString("PHONENUMBER", home.phone.c_str());
    details.AddInt32("COUNTRY", home.country);
    details.AddString("HOMEPAGE", homepage.homepage.c_str());
    details.AddInt32("AGE", homepage.age);
    details.AddInt32("SEX", homepage.sex);
    details.AddString("PROFILE", self->getAboutInfo().c_str());
    to.SendMessage(&details);
}

void protoICQ::sendInfo(ICQ2000::Contact* contact) {
    BMessage report(ICQ_USER_INFO);
    report.AddInt32("UIN", static_cast<int32>(contact->getUIN()));
    report.AddString("NICKNAME", contact->getAlias().c_str());
    report.AddString("FIRSTNAME", contact->getFirstName().c_str());
    report.AddString("LASTNAME", contact->getLastName().c_str());
    report.AddString("EMAIL", contact->getEmail().c_str());
    report.AddBool("REQACK", contact->getAuthReq());
    Report(&report);
}

void protoICQ::sendExtInfo(ICQ2000::Contact* contact) {
    const ICQ2000::MainHomeInfo& home = contact->getMainHomeInfo();
    const ICQ2000::HomepageInfo& homepage = contact->getHomepageInfo();
    BMessage report(ICQ_EXT_USER_INFO);
    report.AddInt32("UIN", static_cast<int32>(contact->getUIN()));
    report.AddString("CITY", home.city.c_str());
    report.AddString("STATE", home.state.c_str());
    report.AddString("PHONENUMBER", home.phone.c_str());
    report.AddString("HOMEPAGE", homepage.homepage.c_str());
    report.AddString("PROFILE", contact->getAboutInfo().c_str());
    report.AddString("COUNTRYNAME", home.getCountry().c_str());
    report.AddInt32("AGE", homepage.age);
    report.AddInt32("SEX", homepage.sex);
    report.AddString("ZIP", home.zip.c_str());
    report.AddInt32("TIMEZONE", TimezoneHours(home.timezone));
    if (home.timezone % 2 != 0) {
        report.AddInt32("TIMEZONE_MINUTES", 30);
    }
    Report(&report);
}
