// The session header first: libsigc++ clashes with macros of the Qt headers.
#include "protoICQ.h"

#include "ChatTestSupport.h"

#include <TextView.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <ctime>

#include "ChatWindow.h"
#include "FancyView.h"
#include "Globals.h"
#include "History.h"
#include "ProtocolManager.h"
#include "WindowManager.h"
#include "ZManager.h"

namespace chat_test {

// Five rounds, since handling one event can queue the next. A round ends when nothing is pending
// or after about 10 ms, so work that another thread delivers later is not waited for; PumpUntil
// does that.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The condition is tested before the deadline, so one that already holds returns true without
    // handling any event, even with no patience at all.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// ---- The other client ---------------------------------------------------------------------

void Collector::MessageReceived(BMessage* message) {
    // Reports arrive in the thread of the other client's looper while WaitFor searches from the
    // GUI thread, hence the lock. A copy is kept because the looper disposes of the message after
    // this call.
    std::lock_guard<std::mutex> lock(mutex);
    reports.push_back(std::make_unique<BMessage>(*message));
}

// Takes the oldest report of that code out of the queue and leaves the rest in order, so one
// report answers one wait. The result is null when patience runs out.
std::unique_ptr<BMessage> Collector::WaitFor(uint32 what, std::chrono::milliseconds patience) {
    std::unique_ptr<BMessage> found;
    PumpUntil(
        [&] {
            // Held for one search only: while events are pumped, the session's thread must be able
            // to add its reports.
            std::lock_guard<std::mutex> lock(mutex);
            for (auto it = reports.begin(); it != reports.end(); ++it) {
                if ((*it)->what == what) {
                    found = std::move(*it);
                    reports.erase(it);
                    return true;
                }
            }
            return false;
        },
        patience);
    return found;
}

// The handler is in a running looper and set as the session's target before the login is posted,
// so the first reports already have somewhere to go.
OtherClient::OtherClient(uint16 port, uint32 uin, const char* password)
    : reports(new Collector), looper(new BLooper("other_client")), icq(new protoICQ(nullptr)) {
    looper->AddHandler(reports);
    looper->Run();
    icq->SetTarget(reports, looper);
    BMessage login(ICQ_LOGIN);
    login.AddInt32("UIN", static_cast<int32>(uin));
    login.AddString("PASSWORD", password);
    login.AddInt32("STATUS", 0);
    login.AddString("HOST", "127.0.0.1");
    login.AddInt32("PORT", port);
    icq->PostMessage(&login);
}

// The session ends first, so it no longer reports to the handler. The handler leaves the looper
// before that quits, because it is deleted here. Quit needs the lock and destroys the looper,
// which is why no Unlock follows.
OtherClient::~OtherClient() {
    icq->Lock();
    icq->Quit();
    looper->Lock();
    looper->RemoveHandler(reports);
    looper->Quit();
    delete reports;
}

void OtherClient::Post(BMessage& message) {
    icq->PostMessage(&message);
}

// LENGTH counts bytes, not characters: "привет" gives 12 in UTF-8. The bytes must hold no zero,
// where AddString would stop. A negative encoding leaves the field out.
void OtherClient::SendText(uint32 to, const std::string& bytes, int32 encoding) {
    BMessage message(ICQ_MESSAGE);
    message.AddInt32("TO", static_cast<int32>(to));
    message.AddString("TEXT", bytes.c_str());
    message.AddInt32("LENGTH", static_cast<int32>(bytes.size()));
    if (encoding >= 0) {
        message.AddInt32("encoding", encoding);
    }
    Post(message);
}

void OtherClient::SetEncoding(uint32 uin, int32 encoding) {
    BMessage message(CHAT_SET_ENCODING);
    message.AddInt32("UIN", static_cast<int32>(uin));
    message.AddInt32("encoding", encoding);
    Post(message);
}

// ---- The contact list stand-in --------------------------------------------------------------

HubView::HubView(ZManager* manager)
    : BView(BRect(0, 0, 10, 10), "hub", B_FOLLOW_NONE, 0), manager(manager) {}

// Counts since the hub was made; nothing is ever dropped from the list, so a test that repeats an
// action compares with an earlier count.
int32 HubView::Count(uint32 what) const {
    int32 count = 0;
    for (const BMessage& message : seen) {
        count += message.what == what ? 1 : 0;
    }
    return count;
}

// Searches from the newest back. The pointer stays valid while more messages arrive, since
// appending to a deque does not move its elements.
const BMessage* HubView::Last(uint32 what) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
        if (it->what == what) {
            return &*it;
        }
    }
    return nullptr;
}

// Works on a copy, so the message that is forwarded afterwards keeps its own fields. The names are
// removed before they are added because a second value under one name would stand behind the
// first. A time already present is kept, which preserves when a stored message was sent.
void HubView::Record(BMessage* message, uint32 contact) {
    BMessage record(*message);
    record.RemoveName("uin");
    record.AddInt32("uin", static_cast<int32>(contact));
    record.RemoveName("own_uin");
    record.AddInt32("own_uin", static_cast<int32>(manager->ownUin));
    if (!record.HasInt64("time")) {
        record.AddInt64("time", static_cast<int64>(std::time(nullptr)));
    }
    manager->history->Add(&record);
}

// The copy is taken before any field is added, so Count and Last see messages as they arrived. An
// incoming text is recorded before it is forwarded: a window opened for it can then find it in the
// history.
void HubView::MessageReceived(BMessage* message) {
    seen.push_back(*message);
    switch (message->what) {
    case ICQ_MESSAGE:
    case ICQ_URL: {
        int32 from = 0;
        message->FindInt32("FROM", &from);
        message->AddInt32("UIN", from);
        message->AddInt32("wtype", WTYPE_CHAT);
        Record(message, static_cast<uint32>(from));
        manager->windowManager->ForwardIncomingMessage(message, true);
        break;
    }
    case CHAT_MESSAGE_SENT: {
        int32 to = 0;
        message->FindInt32("uin", &to);
        Record(message, static_cast<uint32>(to));
        break;
    }
    // This request names the contact "UIN", the one above "uin"; field names are case-sensitive.
    // It is also forwarded, so the chat window can show a URL sent from another window.
    case CHAT_URL_SENT: {
        int32 to = 0;
        message->FindInt32("UIN", &to);
        Record(message, static_cast<uint32>(to));
        manager->windowManager->ForwardIncomingMessage(message, false);
        break;
    }
    case ICQ_OWN_INFO: {
        const char* nick = nullptr;
        if (message->FindString("NICKNAME", &nick) == B_OK) {
            manager->protocolManager->SetNick(nick);
        }
        break;
    }
    case WINDOW_USER_CLOSED:
        manager->windowManager->UserWindowClosed(message);
        break;
    default:
        break;
    }
}

// ---- The user's side --------------------------------------------------------------------------

UserSide::UserSide(uint16 port, uint32 defaultEncoding) : manager(new ZManager) {
    // Everything the session reports to is in place before the login goes out: the hub in its
    // running window, the target, and the own number that Record stamps on each entry.
    manager->defaultEncoding = defaultEncoding;
    hubWindow = new BWindow(BRect(0, 0, 20, 20), "hub", B_TITLED_WINDOW, 0);
    hub = new HubView(manager);
    hubWindow->AddChild(hub);
    hubWindow->Run();
    manager->windowManager->SetBuddyListView(hub);
    manager->icq->SetTarget(hub, hubWindow);
    manager->protocolManager->SetProgramUser(kAlice);
    manager->ownUin = kAlice;

    BMessage login(ICQ_LOGIN);
    login.AddInt32("UIN", static_cast<int32>(kAlice));
    login.AddString("PASSWORD", kAlicePassword);
    login.AddInt32("STATUS", 0);
    login.AddString("HOST", "127.0.0.1");
    login.AddInt32("PORT", port);
    manager->icq->PostMessage(&login);
}

bool UserSide::SignOn() {
    // Own info is awaited rather than the mere login, because the hub takes the user's nick from
    // it.
    const bool done = PumpUntil([&] { return hub->Count(ICQ_OWN_INFO) > 0; });
    manager->loggedIn = done;
    return done;
}

UserSide::~UserSide() {
    // The windows close while the hub is still known, since it handles their closing reports. Only
    // then is it withdrawn, the manager deleted and the hub's window ended.
    manager->windowManager->CloseAllIMWindows();
    manager->windowManager->CloseAllGeneralWindows();
    Settle();
    manager->windowManager->SetBuddyListView(nullptr);
    delete manager;
    hubWindow->Lock();
    hubWindow->Quit();
    Settle();
}

ChatWindow* UserSide::OpenChat(uint32 uin, const char* nick, int32 encoding) {
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", static_cast<int32>(uin));
    open.AddString("nick", nick);
    if (encoding >= 0) {
        open.AddInt32("encoding", encoding);
    }
    auto* window = static_cast<ChatWindow*>(manager->windowManager->OpenUserWindow(&open));
    Settle();
    return window;
}

ChatWindow* UserSide::FindChat(uint32 uin) {
    return static_cast<ChatWindow*>(manager->windowManager->FindUserWindow(uin, WTYPE_CHAT));
}

// ---- Input
// ---------------------------------------------------------------------------------------

namespace {
// An event sent directly is not redirected by focus, so the proxy that really takes the input has
// to be looked up.
QWidget* InputTarget(BView* view) {
    QWidget* widget = view->NativeWidget();
    if (QWidget* proxy = widget->focusProxy()) {
        return proxy;
    }
    return widget;
}
} // namespace

// The keys reach this view whichever one has the focus; the focus itself is not changed.
void PressKey(BView* view, int key, const QString& text, Qt::KeyboardModifiers modifiers) {
    QWidget* target = InputTarget(view);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
    Settle();
}

void TypeText(BView* view, const QString& text) {
    // One key per character: a character outside the BMP is a surrogate pair.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "a😀b" has four units: the press at index 1 carries two of them and moves the index on to
        // "b". A high surrogate at the very end goes alone.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        PressKey(view, 0, text.mid(i, length));
        i += length - 1;
    }
}

// The point is in the view's coordinates and is mapped to the proxy, which may have an origin of
// its own; the proxy must lie inside the view's widget.
void ClickAt(BView* view, BPoint where) {
    QWidget* widget = view->NativeWidget();
    QWidget* target = widget->focusProxy() ? widget->focusProxy() : widget;
    const QPointF local = target->mapFrom(widget, QPoint(int(where.x), int(where.y)));
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    Settle();
}

std::string ViewText(ChatWindow* window) {
    BTextView* view = window->ConversationView();
    return std::string(view->Text(), static_cast<size_t>(view->TextLength()));
}

} // namespace chat_test
