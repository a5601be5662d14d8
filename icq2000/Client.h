// The ICQ client: signs on to an OSCAR login server, keeps the session with the
// BOS server and reports everything through libsigc++ signals.
//
// The client does no waiting of its own. Each socket it opens is non-blocking and
// announced through the `socket` signal (AddSocketHandleEvent with the readiness
// wanted, RemoveSocketHandleEvent before it is closed); the owner watches the
// socket and calls socket_cb(fd, mode) when it is ready. Sockets are watched for
// reading, also while connecting (the server speaks first; a failed connect shows
// as readable); write interest is asked for only while output waits for room in
// the socket, by removing the socket and adding it again with the new mode, and
// dropped the same way. A dropped socket is shut down before it is closed, so an
// owner's thread still waiting on it wakes up. While signing on, when the owner
// does not poll yet, a timer descriptor is announced like a socket (read
// interest, ready once a second) so that the sign-on time-outs run; it is removed
// once signed on. Poll() runs the timers (keep-alive every 60 s, time-outs) and
// should be called every few seconds while connected. Host names are resolved
// with one blocking lookup when a connection is opened; numeric addresses need
// none. Destroying a client closes its sockets without raising socket events.
//
// Sign-on: MD5 (family 0x17) first; when the server stays silent on it for 5 s or
// rejects the family, once more with the legacy roasted-password login. The whole
// sign-on must finish within 30 s, else it ends as a network error. A status set
// while a sign-on runs only changes the status it will end with.
//
// A dead link is noticed by the kernel: the client enables TCP keep-alive probes
// and a TCP user time-out, and sends a FLAP keep-alive every 60 s, so a peer that
// vanished without a reset turns into a read or write error (network error) within
// about two minutes; a reset or close is noticed at once. Servers need not answer
// keep-alives.
//
// Text: the texts of message events (messages, URLs and their descriptions,
// authorization and away texts) are UTF-8 both ways. Received 8-bit text is
// decoded with the sender's code page (Contact::getEncoding, else
// setDefaultEncoding, "WINDOWS-1252" unless set), UCS-2BE as UTF-16BE. Sent
// channel-1 text goes as ASCII (charset 0), as UTF-16BE (charset 2) to a client
// that announced Unicode or to a contact set to "UTF-8", else in the contact's
// code page (charset 3) — or as UTF-16BE when that code page cannot hold it.
// Channel-4 text that the code page cannot hold is not sent. The client itself
// announces the Unicode capability. Details (names, e-mail, about) stay bytes
// in their owner's code page.
//
// Not thread-safe: one thread at a time may call into a client.
#pragma once

#include "icq2000/Contact.h"
#include "icq2000/constants.h"
#include "icq2000/events.h"

#include <sigc++/sigc++.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ICQ2000 {

class Client : public sigc::trackable {
public:
    Client();
    Client(unsigned int uin, const std::string& password);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // ---- signals (raised from inside the calls below) ----
    sigc::signal<void(ConnectedEvent*)> connected;
    sigc::signal<void(DisconnectedEvent*)> disconnected;
    sigc::signal<void(LogEvent*)> logger;
    sigc::signal<void(SocketEvent*)> socket;
    // Sent events when the server accepted or refused them; away-message answers.
    sigc::signal<void(MessageEvent*)> messageack;
    // Incoming messages, live or stored offline; also away-message answers.
    sigc::signal<void(MessageEvent*)> messaged;
    sigc::signal<void(ContactListEvent*)> contactlist;
    sigc::signal<void(UserInfoChangeEvent*)> self_contact_userinfo_change_signal;
    sigc::signal<void(UserInfoChangeEvent*)> contact_userinfo_change_signal;
    sigc::signal<void(StatusChangeEvent*)> contact_status_change_signal;
    sigc::signal<void(SearchResultEvent*)> search_result;
    // Result of uploadSelf*Info and changePassword.
    sigc::signal<void(SelfUpdateResultEvent*)> self_update_result;

    // ---- configuration, used at the next sign-on ----
    void setUIN(unsigned int uin);
    unsigned int getUIN() const;
    void setPassword(const std::string& password);
    void setLoginServerHost(const std::string& host);
    std::string getLoginServerHost() const;
    void setLoginServerPort(unsigned short port);
    unsigned short getLoginServerPort() const;
    // iconv name of the code page Unicode text is converted into for contacts
    // without an encoding of their own.
    void setDefaultEncoding(const std::string& iconvName);
    // Hex dumps of every frame as PACKET log events (on by default).
    void setPacketLogging(bool on);

    // ---- status and connection ----
    // Not connected and st != OFFLINE: start signing on with that status.
    // Connected and st == OFFLINE: sign off (DisconnectedEvent REQUESTED).
    // Connected otherwise: change the visible status.
    // Signing on and st == OFFLINE: the sign-on is dropped without a report, so
    // that an owner may cancel and start again at once.
    void setStatus(Status st, bool invisible = false);
    Status getStatus() const;
    bool getInvisible() const;
    bool isConnected() const;
    // The text others' away-message requests are answered with while the
    // status is not online or free for chat, as UTF-8; it goes out in the
    // asker's encoding. Kept across sign-ons.
    void setAwayMessage(const std::string& utf8);
    std::string getAwayMessage() const;

    void Poll();
    void socket_cb(int fd, SocketEvent::Mode mode);

    // ---- contact list (local; sent to the server at every sign-on) ----
    ContactRef getContact(unsigned int uin);
    ContactRef addContact(ContactRef c);
    void removeContact(unsigned int uin);
    std::vector<ContactRef> getContacts() const;
    ContactRef getSelfContact();

    // Sends a NormalMessageEvent, URLMessageEvent, AuthReqEvent, AuthAckEvent,
    // UserAddEvent or AwayMessageEvent to its contact. Takes the event over.
    void SendEvent(MessageEvent* ev);

    // ---- directory ----
    // Details arrive through contact_userinfo_change_signal (for the own UIN
    // through self_contact_userinfo_change_signal), also when the server has none
    // or does not answer within 30 s. Not connected: nothing is asked or raised.
    void fetchDetailContactInfo(ContactRef c);
    void fetchSelfDetailContactInfo();

    // Results arrive through search_result with the returned object; unanswered
    // searches expire after 60 s. Not connected: the returned search is already
    // finished and expired, and no signal is raised for it.
    SearchResultEvent* searchForContacts(const std::string& nickname, const std::string& firstname,
                                         const std::string& lastname);
    SearchResultEvent* searchForContacts(const std::string& nickname, const std::string& firstname,
                                         const std::string& lastname, const std::string& email,
                                         AgeRange age, Sex sex, unsigned char language,
                                         const std::string& city, const std::string& state,
                                         unsigned short country, const std::string& company_name,
                                         const std::string& department, const std::string& position,
                                         bool only_online);
    SearchResultEvent* searchForContacts(unsigned int uin);

    // ---- own details (taken from getSelfContact()) and password ----
    // Nickname, names, e-mail, home details and the authorization choice.
    void uploadSelfBasicInfo();
    // Age, sex, homepage, birthday, languages.
    void uploadSelfExtendedInfo();
    void uploadSelfAboutInfo();
    // On success the new password is also used for the next sign-on.
    void changePassword(const std::string& newPassword);

    // ---- for tests and benchmarks ----
    using TimePoint = std::chrono::steady_clock::time_point;
    // Replaces the clock the timers read (default: std::chrono::steady_clock).
    void setClock(std::function<TimePoint()> clock);

    class Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace ICQ2000
