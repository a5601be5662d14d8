/*
 * Turns each BNotification into a self-contained request and carries it to the desktop's
 * notification service over D-Bus without blocking. BNotification::Send copies its fields in the
 * calling thread, then hands the request to a single client object in the application's thread,
 * directly or through a queued call. The client holds requests back until the service has told its
 * capabilities, then keeps one entry per message ID and at most one Notify call under way for
 * each. The answer supplies the service's number, which later serves to replace or close the
 * notification and to match incoming signals to its entry.
 */
#include "Notification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

// The service reads the body as markup when it says so; plain text then
// needs its markup characters escaped.
QString EscapeMarkup(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toHtmlEscaped();
}

} // namespace

// One notification as it goes to the service.
struct NotificationRequest {
    notification_type type = B_INFORMATION_NOTIFICATION;
    QString group;
    QString title;
    // Stays unescaped until Dispatch, because whether to escape depends on the capabilities, which
    // may still be unknown when the request is built.
    std::string content;
    // The message ID, or a made-up key such as "#1" when the notification has none.
    std::string key;
    QString iconName;
    QString desktopEntry;
    QString category;
    int displayMilliseconds = -1;
    std::optional<BMessage> clickMessage;
    BMessenger clickTarget;
    std::function<void()> fallback;
};

// A friend of BNotification, so it can read the private fields. The result is a full copy: the
// BNotification may be changed or destroyed as soon as its Send has returned.
class NotificationRequestAccess {
public:
    static NotificationRequest From(const BNotification& notification, bigtime_t displayTime,
                                    const std::string& key) {
        NotificationRequest request;
        request.type = notification.fType;
        request.group = QString::fromStdString(notification.fGroup);
        if (request.group.isEmpty()) {
            request.group = QCoreApplication::applicationName();
        }
        request.title = QString::fromStdString(notification.fTitle);
        request.content = notification.fContent;
        request.key = key;
        request.iconName = QString::fromStdString(notification.fIconName);
        request.desktopEntry = QString::fromStdString(notification.fDesktopEntry);
        request.category = QString::fromStdString(notification.fCategory);
        // bigtime_t counts microseconds and the service wants milliseconds: 2500000 becomes 2500.
        // Every negative time becomes -1, which leaves the choice to the desktop.
        request.displayMilliseconds = displayTime < 0 ? -1 : static_cast<int>(displayTime / 1000);
        if (notification.fHasClickMessage) {
            request.clickMessage = notification.fClickMessage;
            request.clickTarget = notification.fClickTarget;
        }
        request.fallback = notification.fFallback;
        return request;
    }
};

namespace zplatform {

// Talks to the notification service; lives on the GUI thread.
class NotificationClient : public QObject {
    Q_OBJECT
public:
    static NotificationClient* Instance();

    bool Connected() const { return fBus.isConnected(); }
    void Send(NotificationRequest request);
    void Withdraw(const std::string& key);
    // Called from whichever thread runs BNotification::Send, hence the atomic counter. The first
    // key is "#1".
    std::string AnonymousKey() { return "#" + std::to_string(++fAnonymous); }

private slots:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    // Per message ID: what the desktop shows now and what waits for it.
    struct Entry {
        // The service's number for the notification last accepted, 0 before the first one.
        // Dispatch passes it on as the notification to replace, where 0 asks for a new one.
        uint serverId = 0;
        bool inFlight = false;
        // Set by a Withdraw that came while a call was under way: there may be no number to close
        // yet, so Answered finishes the job.
        bool withdrawn = false;
        std::optional<NotificationRequest> waiting;
        // Belongs to the notification the service has accepted, not to the one in flight or
        // waiting; Answered moves it here.
        std::optional<BMessage> clickMessage;
        BMessenger clickTarget;
    };

    NotificationClient();
    void Dispatch(const std::string& key, NotificationRequest request);
    void Answered(const std::string& key, NotificationRequest& request,
                  const QDBusPendingReply<uint>& reply);
    void AskCapabilities();
    void Close(uint serverId);

    QDBusConnection fBus;
    std::map<std::string, Entry> fEntries;
    // Lets the signals, which carry just a number, find their entry. Must change together with
    // Entry::serverId.
    std::map<uint, std::string> fKeys; // service id -> message ID
    bool fBodyMarkup = true;           // unless the service says otherwise
    // Notifications wait for the service's capabilities (at most the reply
    // time-out), so that their text is escaped as the service reads it.
    bool fCapabilitiesKnown = false;
    std::vector<NotificationRequest> fBeforeCapabilities;
    std::atomic<uint64> fAnonymous{0};
};

NotificationClient::NotificationClient() : fBus(QDBusConnection::sessionBus()) {
    if (!fBus.isConnected()) {
        return;
    }
    // These connections go by text: the slot names and argument types must match the declarations
    // under "private slots", and a mismatch shows up at run time, not when compiling.
    fBus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(ActionInvoked(uint, QString)));
    fBus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(NotificationClosed(uint, uint)));
    AskCapabilities();
}

// Null as long as there is no application object. The QPointer turns null by itself when the
// application deletes its child, so callers have to check the result.
NotificationClient* NotificationClient::Instance() {
    static QPointer<NotificationClient> instance;
    if (!instance && QCoreApplication::instance()) {
        instance = new NotificationClient();
        // The order matters: Qt does not move an object that has a parent, and a parent must live
        // in the same thread as its child. The capabilities watcher made in the constructor is a
        // child of the client and moves along.
        instance->moveToThread(QCoreApplication::instance()->thread());
        instance->setParent(QCoreApplication::instance());
    }
    return instance.data();
}

void NotificationClient::AskCapabilities() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
    auto* watcher = new QDBusPendingCallWatcher(
        fBus.asyncCall(call, static_cast<int>(BNotification::kReplyTimeout / 1000)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QStringList> reply = *w;
        // On an error or time-out fBodyMarkup keeps its default of true, and the held requests
        // still go out below.
        if (!reply.isError()) {
            fBodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        }
        w->deleteLater();
        // Has to be set before the loop, or Send would put each request back into the queue.
        fCapabilitiesKnown = true;
        std::vector<NotificationRequest> waiting = std::move(fBeforeCapabilities);
        fBeforeCapabilities.clear();
        for (NotificationRequest& request : waiting) {
            Send(std::move(request));
        }
    });
}

void NotificationClient::Send(NotificationRequest request) {
    if (!fCapabilitiesKnown) {
        fBeforeCapabilities.push_back(std::move(request));
        return;
    }
    const std::string key = request.key;
    Entry& entry = fEntries[key];
    // A new Send under the same ID overrides a Withdraw still pending for it.
    entry.withdrawn = false;
    // With A in flight, B and then C arriving leave just C waiting: B is overwritten and its
    // fallback does not run.
    if (entry.inFlight) {
        // Only the newest waits; it replaces the one on its way when that
        // has its number.
        entry.waiting = std::move(request);
        return;
    }
    Dispatch(key, std::move(request));
}

void NotificationClient::Dispatch(const std::string& key, NotificationRequest request) {
    Entry& entry = fEntries[key];
    entry.inFlight = true;
    QStringList actions;
    if (request.clickMessage) {
        // Actions travel as pairs of identifier and label, so the title serves as the label of the
        // default action.
        actions << kDefaultAction << request.title;
    }
    QVariantMap hints;
    // Urgency 1 is normal and 2 critical, so important and error notifications both go out as
    // critical. The type must stay uchar, because the service expects a D-Bus byte and an int
    // would be sent as another type.
    const uchar urgency = request.type == B_INFORMATION_NOTIFICATION ? 1 : 2;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgency));
    if (!request.desktopEntry.isEmpty()) {
        hints.insert(QStringLiteral("desktop-entry"), request.desktopEntry);
    }
    if (!request.category.isEmpty()) {
        hints.insert(QStringLiteral("category"), request.category);
    }
    const QString body =
        fBodyMarkup ? EscapeMarkup(request.content) : QString::fromStdString(request.content);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    call << request.group << entry.serverId << request.iconName << request.title << body << actions
         << hints << request.displayMilliseconds;
    auto* watcher = new QDBusPendingCallWatcher(
        fBus.asyncCall(call, static_cast<int>(BNotification::kReplyTimeout / 1000)), this);
    // The lambda's own captures are const; through the shared pointer Answered gets a request it
    // can move the click message out of.
    auto shared = std::make_shared<NotificationRequest>(std::move(request));
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key, shared](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<uint> reply = *w;
                Answered(key, *shared, reply);
                w->deleteLater();
            });
}

// Handles the end of a Notify call. Withdraw and NotificationClosed leave an entry in place while
// it is in flight, so it is normally still found here.
void NotificationClient::Answered(const std::string& key, NotificationRequest& request,
                                  const QDBusPendingReply<uint>& reply) {
    auto found = fEntries.find(key);
    if (found == fEntries.end()) {
        return;
    }
    Entry& entry = found->second;
    entry.inFlight = false;
    if (reply.isError() || reply.value() == 0) {
        // Taken out first, since erasing the entry would destroy the waiting request together with
        // its fallback.
        std::optional<NotificationRequest> waiting = std::move(entry.waiting);
        if (entry.serverId == 0) {
            fEntries.erase(found);
        } else {
            // A moved-from optional still counts as filled; without the reset a later answer would
            // send an emptied request. The entry itself stays because an earlier notification has
            // a number in it.
            entry.waiting.reset();
        }
        // Both fallbacks run after the last use of the entry, so they may send or withdraw
        // notifications themselves. The waiting request is given up too, not tried again.
        if (request.fallback) {
            request.fallback();
        }
        if (waiting && waiting->fallback) {
            waiting->fallback();
        }
        return;
    }
    const uint id = reply.value();
    // The service may answer a replacement with a new number: if 7 becomes 9, signals for 7 must
    // no longer lead to this entry.
    if (entry.serverId != 0 && entry.serverId != id) {
        fKeys.erase(entry.serverId);
    }
    entry.serverId = id;
    fKeys[id] = key;
    // Assigned even when the request has no click message, so that choosing the replacement does
    // not send its predecessor's message.
    entry.clickMessage = std::move(request.clickMessage);
    entry.clickTarget = request.clickTarget;
    // inFlight is already false here, so this second Withdraw goes through to Close and erases the
    // entry.
    if (entry.withdrawn) {
        Withdraw(key);
        return;
    }
    // Goes out now that serverId is known, so it replaces the notification just accepted instead
    // of appearing beside it.
    if (entry.waiting) {
        NotificationRequest next = std::move(*entry.waiting);
        entry.waiting.reset();
        Dispatch(key, std::move(next));
    }
}

void NotificationClient::Withdraw(const std::string& key) {
    std::erase_if(fBeforeCapabilities,
                  [&key](const NotificationRequest& request) { return request.key == key; });
    auto found = fEntries.find(key);
    if (found == fEntries.end()) {
        return;
    }
    Entry& entry = found->second;
    entry.waiting.reset();
    if (entry.inFlight) {
        entry.withdrawn = true; // closed when its number comes
        return;
    }
    if (entry.serverId != 0) {
        // The number is forgotten before the close request, so the NotificationClosed signal that
        // follows finds no key and is ignored.
        fKeys.erase(entry.serverId);
        Close(entry.serverId);
    }
    fEntries.erase(found);
}

void NotificationClient::Close(uint serverId) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
    call << serverId;
    // Nobody waits for the answer.
    fBus.asyncCall(call, static_cast<int>(BNotification::kReplyTimeout / 1000));
}

void NotificationClient::ActionInvoked(uint id, const QString& action) {
    // Numbers that are not in fKeys, such as those of other programs' notifications, are ignored.
    auto key = fKeys.find(id);
    if (key == fKeys.end() || action != kDefaultAction) {
        return;
    }
    auto found = fEntries.find(key->second);
    if (found == fEntries.end() || !found->second.clickMessage) {
        return;
    }
    // The stored message stays as it is, so a further choice of the same notification can send it
    // again.
    BMessage copy(*found->second.clickMessage);
    found->second.clickTarget.SendMessage(&copy, static_cast<BHandler*>(nullptr),
                                          BNotification::kReplyTimeout);
}

void NotificationClient::NotificationClosed(uint id, uint) {
    auto key = fKeys.find(id);
    if (key == fKeys.end()) {
        return;
    }
    auto found = fEntries.find(key->second);
    fKeys.erase(key);
    // A later notification of the same ID starts afresh, unless one is on its way.
    if (found != fEntries.end() && found->second.serverId == id && !found->second.inFlight) {
        fEntries.erase(found);
    }
}

} // namespace zplatform

BNotification::BNotification(notification_type type) : fType(type) {}

void BNotification::SetOnClickMessage(const BMessage& message, const BMessenger& target) {
    fClickMessage = message;
    fClickTarget = target;
    // Without this flag the request carries no click message, and Dispatch then offers no default
    // action.
    fHasClickMessage = true;
}

// B_OK says just that the request was handed over; a refusal or time-out shows itself later
// through the fallback. Without a connection the fallback runs right here, before Send returns.
status_t BNotification::Send(bigtime_t displayTime) {
    zplatform::NotificationClient* client = zplatform::NotificationClient::Instance();
    if (!client || !client->Connected()) {
        if (fFallback) {
            fFallback();
        }
        return B_NO_INIT;
    }
    // A fresh key for each notification without an ID keeps them from replacing one another.
    const std::string key = fMessageID.empty() ? client->AnonymousKey() : fMessageID;
    NotificationRequest request = NotificationRequestAccess::From(*this, displayTime, key);
    if (QThread::currentThread() == client->thread()) {
        client->Send(std::move(request));
    } else {
        // The queued call runs after this function has returned, so the lambda shares ownership of
        // the request. With the client as context, Qt drops the call if the client is destroyed
        // first.
        auto shared = std::make_shared<NotificationRequest>(std::move(request));
        QMetaObject::invokeMethod(
            client, [client, shared] { client->Send(std::move(*shared)); }, Qt::QueuedConnection);
    }
    return B_OK;
}

void BNotification::Withdraw(const char* messageID) {
    zplatform::NotificationClient* client = zplatform::NotificationClient::Instance();
    if (!client || !client->Connected() || !messageID || !*messageID) {
        return;
    }
    const std::string key = messageID;
    // Takes the same route as Send, so a Withdraw that follows a Send from the same thread also
    // reaches the client after it.
    if (QThread::currentThread() == client->thread()) {
        client->Withdraw(key);
    } else {
        QMetaObject::invokeMethod(
            client, [client, key] { client->Withdraw(key); }, Qt::QueuedConnection);
    }
}

#include "Notification.moc"
