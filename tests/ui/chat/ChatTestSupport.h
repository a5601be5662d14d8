#pragma once
// Pieces of the chat window tests: the loopback server with two accounts,
// the user's side (a full central manager whose contact list is a small
// stand-in hub), the other client (a bare session whose reports are kept),
// and Qt input aimed at views.

#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <UTF8.h>
#include <View.h>
#include <Window.h>

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "TestServer.h"

class ZManager;
class protoICQ;
class ChatWindow;

namespace chat_test {

constexpr uint32 kAlice = 310001; // the user
constexpr uint32 kBob = 310002;   // the contact, on another client
constexpr const char* kAlicePassword = "alice-pw";
constexpr const char* kBobPassword = "bob-pw";

// Runs the GUI thread's queued work and window messages for a moment.
void Settle();
// Runs the GUI thread until done() holds or patience runs out.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds patience = std::chrono::seconds(10));

// Keeps what a session reports, for the other client.
class Collector : public BHandler {
public:
    Collector() : BHandler("collector") {}
    void MessageReceived(BMessage* message) override;
    // The next report of that code, pumping the GUI thread while waiting.
    std::unique_ptr<BMessage>
    WaitFor(uint32 what, std::chrono::milliseconds patience = std::chrono::seconds(10));

private:
    std::mutex mutex;
    std::deque<std::unique_ptr<BMessage>> reports;
};

// The other client: a session looper of its own on the same server.
class OtherClient {
public:
    OtherClient(uint16 port, uint32 uin, const char* password);
    ~OtherClient();
    void Post(BMessage& message);
    // Sends a message whose text is these bytes, in the contact's encoding;
    // naming one (a conversion constant) sets it first.
    void SendText(uint32 to, const std::string& bytes, int32 encoding = -1);
    // The encoding this client converts the contact's Unicode text into.
    void SetEncoding(uint32 uin, int32 encoding);
    Collector* reports;

private:
    BLooper* looper;
    protoICQ* icq;
};

// Stands where the contact list view stands: takes the session's reports and
// the windows' requests and does what the contact list does with those the
// chat windows depend on (history, routing, closing).
class HubView : public BView {
public:
    explicit HubView(ZManager* manager);
    void MessageReceived(BMessage* message) override;
    int32 Count(uint32 what) const;
    // The last message of that code that reached the hub, or null.
    const BMessage* Last(uint32 what) const;

private:
    void Record(BMessage* message, uint32 kind);
    ZManager* manager;
    std::deque<BMessage> seen;
};

// The user's side, signed on as Alice with the hub as contact list.
class UserSide {
public:
    // Signs on with this default encoding (a conversion constant) in place.
    explicit UserSide(uint16 port, uint32 defaultEncoding = B_MS_WINDOWS_CONVERSION);
    ~UserSide();
    bool SignOn();
    ChatWindow* OpenChat(uint32 uin, const char* nick, int32 encoding = -1);
    ChatWindow* FindChat(uint32 uin);

    ZManager* manager;
    BWindow* hubWindow;
    HubView* hub;
};

// Qt input for the widget of a view.
void PressKey(BView* view, int key, const QString& text, Qt::KeyboardModifiers modifiers = {});
void TypeText(BView* view, const QString& text);
void ClickAt(BView* view, BPoint where);

std::string ViewText(ChatWindow* window);

} // namespace chat_test
