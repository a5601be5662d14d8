#pragma once
// The program's services and contact list window, signed on to a loopback test
// server whose accounts carry full details, and a second, bare session of
// another account that can ask the server what it holds.

#include <Handler.h>
#include <Looper.h>
#include <Message.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "TestServer.h"

class BuddyList;
class BWindow;
class ZManager;
class protoICQ;

namespace directory_test {

constexpr uint32 kUser = 960001;     // the user, with published details
constexpr uint32 kPal = 960002;      // on the contact list, every detail filled in
constexpr uint32 kIvan = 960003;     // on the contact list in KOI8-R
constexpr uint32 kStranger = 960004; // not on the contact list
constexpr uint32 kWatcher = 960005;  // signs on with the second session
constexpr uint32 kNameless = 960006; // on the contact list, no nickname published
constexpr const char* kPassword = "secret";

// The server's account records of the fixture.
icqtest::Account UserAccount();
icqtest::Account PalAccount();
icqtest::Account IvanAccount();

// Keeps the reports of the second session.
class Collector : public BHandler {
public:
    Collector() : BHandler("collector") {}
    void MessageReceived(BMessage* message) override;
    // The next report of that code (pumping the GUI thread), or null.
    std::unique_ptr<BMessage> WaitFor(uint32 what);

private:
    std::mutex mutex;
    std::deque<std::unique_ptr<BMessage>> reports;
};

// A bare session of kWatcher on the same server.
class Watcher {
public:
    explicit Watcher(uint16 port);
    ~Watcher();
    void Post(BMessage& message);
    Collector* reports;

private:
    BLooper* looper;
    protoICQ* icq;
};

// The program, as the program builds it, before sign-on.
class Program {
public:
    Program();
    ~Program();
    // Signs kUser on with that password, as the login window does.
    bool SignOn(const char* password = kPassword);
    bool SignOff();
    std::string SettingsFolder() const;
    std::string ContactsFile() const;

    icqtest::TestServer server;
    ZManager* manager = nullptr; // owned by the contact list view
    BWindow* window = nullptr;
    BuddyList* view = nullptr;
};

} // namespace directory_test
