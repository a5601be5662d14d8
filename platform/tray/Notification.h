#pragma once
// BNotification: a desktop notification, shown by the freedesktop
// notification service on the session bus ("org.freedesktop.Notifications").
//
// Nothing here waits: Send hands the notification to the bus and returns.
// The service's answer is awaited in the background for at most
// kReplyTimeout; a missing session bus, a missing or refusing service, or one
// that does not answer in time makes the notification's fallback run instead
// (on the GUI thread), so a caller can show the notice another way.
//
// Notifications with the same message ID replace each other on the desktop
// instead of piling up; while the service has not yet answered for one, only
// the newest of the later ones is kept and sent when it does. Choosing a
// notification (the service's default action) delivers a copy of its click
// message to its target. Withdraw takes a notification back.

#include <Message.h>
#include <Messenger.h>
#include <SupportDefs.h>

#include <functional>
#include <string>

enum notification_type {
    B_INFORMATION_NOTIFICATION,
    B_IMPORTANT_NOTIFICATION,
    B_ERROR_NOTIFICATION,
};

class BNotification {
public:
    explicit BNotification(notification_type type = B_INFORMATION_NOTIFICATION);

    notification_type Type() const { return fType; }
    // The application's name as the desktop shows it.
    void SetGroup(const char* group) { fGroup = group ? group : ""; }
    // The first line, and the text under it. Plain text: characters that
    // the service would read as markup are escaped on the way.
    void SetTitle(const char* title) { fTitle = title ? title : ""; }
    void SetContent(const char* content) { fContent = content ? content : ""; }
    // Notifications of one ID replace each other; "" (the default) for one
    // that stands alone.
    void SetMessageID(const char* id) { fMessageID = id ? id : ""; }
    // What choosing the notification sends, and to whom.
    void SetOnClickMessage(const BMessage& message, const BMessenger& target);
    // The icon by its theme name, the desktop entry (the .desktop file's name
    // without ".desktop") and the freedesktop category ("im.received").
    void SetIconName(const char* name) { fIconName = name ? name : ""; }
    void SetDesktopEntry(const char* entry) { fDesktopEntry = entry ? entry : ""; }
    void SetCategory(const char* category) { fCategory = category ? category : ""; }
    // Runs when the notification could not be shown.
    void SetFallback(std::function<void()> fallback) { fFallback = std::move(fallback); }

    const std::string& Title() const { return fTitle; }
    const std::string& Content() const { return fContent; }
    const std::string& MessageID() const { return fMessageID; }

    // Hands the notification over; `displayTime` is how long the desktop shows
    // it (negative: the desktop's default). B_OK when it is on its way,
    // B_NO_INIT when there is no session bus (the fallback has run then).
    status_t Send(bigtime_t displayTime = -1);

    // Takes the notification of that ID off the desktop, if it is there.
    static void Withdraw(const char* messageID);

    static constexpr bigtime_t kReplyTimeout = 1000000;

private:
    friend class NotificationRequestAccess;

    notification_type fType;
    std::string fGroup;
    std::string fTitle;
    std::string fContent;
    std::string fMessageID;
    std::string fIconName;
    std::string fDesktopEntry;
    std::string fCategory;
    BMessage fClickMessage;
    BMessenger fClickTarget;
    bool fHasClickMessage = false;
    std::function<void()> fFallback;
};
