// Event objects of the ICQ2000 library.
//
// Events raised through the client's signals belong to the library and are valid
// only while the signal runs, except SearchResultEvent (see there). Events handed
// to Client::SendEvent are taken over by the client, which deletes them.
#pragma once

#include "icq2000/Contact.h"
#include "icq2000/constants.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace ICQ2000 {

class Event {
public:
    Event();
    explicit Event(std::time_t t) : m_time(t) {}
    virtual ~Event() = default;
    std::time_t getTime() const { return m_time; }
    void setTime(std::time_t t) { m_time = t; }

private:
    std::time_t m_time;
};

// ---- sockets -------------------------------------------------------------------------------

class SocketEvent : public Event {
public:
    enum Mode { READ = 1, WRITE = 2, EXCEPTION = 4 };
    explicit SocketEvent(int fd) : m_fd(fd) {}
    int getSocketHandle() const { return m_fd; }

private:
    int m_fd;
};

// The library wants the socket watched for the given readiness (bit set of Mode).
class AddSocketHandleEvent : public SocketEvent {
public:
    AddSocketHandleEvent(int fd, int mode) : SocketEvent(fd), m_mode(mode) {}
    int getMode() const { return m_mode; }
    bool isRead() const { return (m_mode & READ) != 0; }
    bool isWrite() const { return (m_mode & WRITE) != 0; }
    bool isException() const { return (m_mode & EXCEPTION) != 0; }

private:
    int m_mode;
};

// The library no longer wants the socket watched; it is closed right after.
class RemoveSocketHandleEvent : public SocketEvent {
public:
    explicit RemoveSocketHandleEvent(int fd) : SocketEvent(fd) {}
};

// ---- connection ----------------------------------------------------------------------------

class ConnectedEvent : public Event {};

class DisconnectedEvent : public Event {
public:
    enum Reason {
        REQUESTED = 0,              // the user signed off
        FAILED_LOWLEVEL = 1,        // network error: resolve, connect, read/write, time-out
        FAILED_BADUSERNAME = 2,     // unknown UIN / invalid account
        FAILED_TURBOING = 3,        // rate limited: signing on too often
        FAILED_BADPASSWORD = 4,     // wrong password
        FAILED_MISMATCH_PASSWD = 5, // kept for compatibility; not produced
        FAILED_DUALLOGIN = 6,       // another client signed on with this UIN
        FAILED_UNKNOWN = 7          // any other refusal
    };
    explicit DisconnectedEvent(Reason r, std::string message = {}, uint16_t errorCode = 0)
        : m_reason(r), m_message(std::move(message)), m_errorCode(errorCode) {}
    Reason getReason() const { return m_reason; }
    // What went wrong, in a few words ("connection refused by 127.0.0.1:5190",
    // "host name not found: ...", "sign-on refused"); empty for REQUESTED.
    const std::string& getMessage() const { return m_message; }
    // The server's error code of a refused sign-on (TLV 0x0008); 0 when none.
    uint16_t getErrorCode() const { return m_errorCode; }

private:
    Reason m_reason;
    std::string m_message;
    uint16_t m_errorCode;
};

// Diagnostics. Never carries the password (plain, roasted or hashed) nor the
// sign-on cookie: frames holding them are dumped with those values hidden.
class LogEvent : public Event {
public:
    enum LogType { WARN = 0, ERROR = 1, INFO = 2, PACKET = 3, DIRECTPACKET = 4 };
    LogEvent(LogType type, const std::string& msg) : m_type(type), m_msg(msg) {}
    LogType getType() const { return m_type; }
    const std::string& getMessage() const { return m_msg; }

private:
    LogType m_type;
    std::string m_msg;
};

// ---- contact list and contacts -------------------------------------------------------------

class ContactListEvent : public Event {
public:
    enum EventType { UserAdded = 0, UserRemoved = 1 };
    ContactListEvent(EventType t, ContactRef c) : m_type(t), m_contact(std::move(c)) {}
    EventType getType() const { return m_type; }
    ContactRef getContact() const { return m_contact; }
    unsigned int getUIN() const { return m_contact ? m_contact->getUIN() : 0; }

private:
    EventType m_type;
    ContactRef m_contact;
};

class ContactEvent : public Event {
public:
    explicit ContactEvent(ContactRef c) : m_contact(std::move(c)) {}
    ContactRef getContact() const { return m_contact; }
    unsigned int getUIN() const { return m_contact ? m_contact->getUIN() : 0; }

private:
    ContactRef m_contact;
};

class StatusChangeEvent : public ContactEvent {
public:
    StatusChangeEvent(ContactRef c, Status st, Status old)
        : ContactEvent(std::move(c)), m_status(st), m_oldStatus(old) {}
    Status getStatus() const { return m_status; }
    Status getOldStatus() const { return m_oldStatus; }

private:
    Status m_status, m_oldStatus;
};

// A contact's (or the user's own) details arrived or changed.
class UserInfoChangeEvent : public ContactEvent {
public:
    using ContactEvent::ContactEvent;
};

// ---- messages ------------------------------------------------------------------------------

class MessageEvent : public Event {
public:
    enum MessageType {
        Normal = 0,
        URL = 1,
        SMS = 2,
        SMS_Receipt = 3,
        AuthReq = 4,
        AuthAck = 5,
        AwayMessage = 6,
        EmailEx = 7,
        UserAdd = 8
    };
    explicit MessageEvent(ContactRef c) : m_contact(std::move(c)) {}
    virtual MessageType getType() const = 0;
    ContactRef getContact() const { return m_contact; }

    // For sent events, in the acknowledgement signal: the server accepted it
    // (delivered, or stored for an offline contact) or not.
    bool isFinished() const { return m_finished; }
    bool isDelivered() const { return m_delivered; }
    void setFinished(bool f) { m_finished = f; }
    void setDelivered(bool d) { m_delivered = d; }

    // Why a sent event was not delivered.
    enum Failure {
        NoFailure = 0,
        NotConnected,     // not signed on when it was handed over
        RateLimited,      // the server's rate limit (04/01 code 2 or 3), or the queue is full
        RecipientOffline, // not signed on and not stored by the server (04/01 code 4)
        Refused,          // any other 04/01 code, see getErrorCode
        TimedOut,         // no answer from the server
        SessionEnded      // the connection ended before an answer came
    };
    Failure getFailure() const { return m_failure; }
    uint16_t getErrorCode() const { return m_errorCode; }
    void setFailure(Failure f, uint16_t code = 0) {
        m_failure = f;
        m_errorCode = code;
    }

private:
    ContactRef m_contact;
    bool m_finished = false, m_delivered = false;
    Failure m_failure = NoFailure;
    uint16_t m_errorCode = 0;
};

class ICQMessageEvent : public MessageEvent {
public:
    using MessageEvent::MessageEvent;
    // True for a message the server stored while the user was offline.
    bool isOfflineMessage() const { return m_offline; }
    void setOfflineMessage(bool b) { m_offline = b; }
    unsigned int getSenderUIN() const { return getContact() ? getContact()->getUIN() : 0; }
    // The away text the contact's client answered with (away-message answers).
    const std::string& getAwayMessage() const { return m_awayMessage; }
    void setAwayMessage(const std::string& s) { m_awayMessage = s; }

private:
    bool m_offline = false;
    std::string m_awayMessage;
};

// Text from or to a contact, in UTF-8 both ways: the client converts it from and
// to the wire by the charset of channel-1 fragments and the contact's code page
// (Contact::getEncoding, else Client::setDefaultEncoding). isUnicode() tells a
// received message that came as Unicode (UCS-2BE, or UTF-8 on channel 2).
class NormalMessageEvent : public ICQMessageEvent {
public:
    NormalMessageEvent(ContactRef c, const std::string& msg, bool multi = false)
        : ICQMessageEvent(std::move(c)), m_message(msg), m_multi(multi) {}
    MessageType getType() const override { return Normal; }
    const std::string& getMessage() const { return m_message; }
    bool isMultiParty() const { return m_multi; }
    // Received: the text came as Unicode. Sent: send it as UTF-16BE (charset 2)
    // whatever the contact's code page.
    bool isUnicode() const { return m_unicode; }
    void setUnicode(bool unicode) { m_unicode = unicode; }

private:
    std::string m_message;
    bool m_multi;
    bool m_unicode = false;
};

// A URL with its description, both UTF-8. Channel 4 has no charset field: they
// travel in the contact's code page, and a text that code page cannot hold is
// not sent (the event finishes undelivered).
class URLMessageEvent : public ICQMessageEvent {
public:
    URLMessageEvent(ContactRef c, const std::string& msg, const std::string& url)
        : ICQMessageEvent(std::move(c)), m_message(msg), m_url(url) {}
    MessageType getType() const override { return URL; }
    const std::string& getMessage() const { return m_message; }
    const std::string& getURL() const { return m_url; }

private:
    std::string m_message, m_url;
};

class SMSMessageEvent : public ICQMessageEvent {
public:
    SMSMessageEvent(ContactRef c, const std::string& msg)
        : ICQMessageEvent(std::move(c)), m_message(msg) {}
    MessageType getType() const override { return SMS; }
    const std::string& getMessage() const { return m_message; }

private:
    std::string m_message;
};

class SMSReceiptEvent : public ICQMessageEvent {
public:
    SMSReceiptEvent(ContactRef c, bool delivered)
        : ICQMessageEvent(std::move(c)), m_smsDelivered(delivered) {}
    MessageType getType() const override { return SMS_Receipt; }
    bool smsDelivered() const { return m_smsDelivered; }

private:
    bool m_smsDelivered;
};

// Request for the contact's away text (sent), or the answer (received, text in
// getAwayMessage()).
class AwayMessageEvent : public ICQMessageEvent {
public:
    explicit AwayMessageEvent(ContactRef c) : ICQMessageEvent(std::move(c)) {}
    MessageType getType() const override { return AwayMessage; }
};

class AuthReqEvent : public ICQMessageEvent {
public:
    AuthReqEvent(ContactRef c, const std::string& msg)
        : ICQMessageEvent(std::move(c)), m_message(msg) {}
    MessageType getType() const override { return AuthReq; }
    const std::string& getMessage() const { return m_message; }

private:
    std::string m_message;
};

class AuthAckEvent : public ICQMessageEvent {
public:
    AuthAckEvent(ContactRef c, bool granted) : ICQMessageEvent(std::move(c)), m_granted(granted) {}
    AuthAckEvent(ContactRef c, const std::string& msg, bool granted)
        : ICQMessageEvent(std::move(c)), m_message(msg), m_granted(granted) {}
    MessageType getType() const override { return AuthAck; }
    const std::string& getMessage() const { return m_message; }
    bool isGranted() const { return m_granted; }

private:
    std::string m_message;
    bool m_granted;
};

// "You were added to this contact's list" (sent or received).
class UserAddEvent : public ICQMessageEvent {
public:
    explicit UserAddEvent(ContactRef c) : ICQMessageEvent(std::move(c)) {}
    MessageType getType() const override { return UserAdd; }
};

// ---- directory search ----------------------------------------------------------------------

// Progress of one directory search. The object is created by searchForContacts
// and raised once per result; it stays valid until the signal that reports it
// finished (isFinished()) has returned, then the client deletes it. A search
// still running when the client disconnects is reported expired.
class SearchResultEvent : public Event {
public:
    enum SearchType { ShortWhitepage, FullWhitepage, UIN };
    explicit SearchResultEvent(SearchType t) : m_type(t) {}
    SearchType getSearchType() const { return m_type; }
    const std::vector<ContactRef>& getContactList() const { return m_contacts; }
    ContactRef getLastContactAdded() const { return m_last; }
    bool isFinished() const { return m_finished; }
    bool isExpired() const { return m_expired; }
    // The directory answered with an error: the search ended without results.
    bool isFailed() const { return m_failed; }
    unsigned int getNumberMoreResults() const { return m_more; }

    void addContact(ContactRef c);
    void clearLastContact() { m_last.reset(); }
    void setFinished(bool b) { m_finished = b; }
    void setExpired(bool b) { m_expired = b; }
    void setFailed(bool b) { m_failed = b; }
    void setNumberMoreResults(unsigned int n) { m_more = n; }

private:
    SearchType m_type;
    std::vector<ContactRef> m_contacts;
    ContactRef m_last;
    bool m_finished = false, m_expired = false, m_failed = false;
    unsigned int m_more = 0;
};

// ---- own details -----------------------------------------------------------------------------

// Outcome of publishing the user's own details or changing the password.
class SelfUpdateResultEvent : public Event {
public:
    enum UpdateType { BasicInfo, ExtendedInfo, AboutInfo, Password };
    SelfUpdateResultEvent(UpdateType t, bool success) : m_type(t), m_success(success) {}
    UpdateType getUpdateType() const { return m_type; }
    bool isSuccess() const { return m_success; }

private:
    UpdateType m_type;
    bool m_success;
};

} // namespace ICQ2000
