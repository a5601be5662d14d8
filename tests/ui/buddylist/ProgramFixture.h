#pragma once
// The program's services and its contact list window, built as the program
// builds them, signed on to a test server on loopback.

#include <Message.h>
#include <Window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestServer.h"

class BuddyList;
class BuddyWindow;
class ZManager;

namespace buddylist_test {

constexpr uint32 kUser = 300001;
constexpr const char* kPassword = "secret";
constexpr uint32 kOnlineBot = 300002; // a bot that is always online (away)
constexpr const char* kBotAwayMessage = "Charging my batteries";
constexpr uint32 kOfflinePal = 300003; // an account nobody signs on with
constexpr uint32 kLateFriend = 300004; // signs on during a test

// Holds a window's lock for a scope.
struct WindowLock {
    explicit WindowLock(BWindow* window) : window(window), locked(window && window->Lock()) {}
    ~WindowLock() {
        if (locked) {
            window->Unlock();
        }
    }
    BWindow* window;
    bool locked;
};

// Lets the GUI thread handle window messages and Qt events.
void Settle();
// Runs the GUI thread until `done` holds or 10 s have passed; true when it holds.
bool RunUntil(const std::function<bool()>& done);

class ContactListWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The settings folder and the user's contacts file.
    static std::string SettingsFolder();
    static std::string ContactsFile();
    static std::string ReadContactsFile();
    static void WriteContactsFile(const std::string& contents);

    // Makes `kUser` current and sends the sign-on command, as the login
    // window does; returns when the contact list window has taken it in.
    bool SignOn(const char* password = kPassword);
    // The contact rows under the group row titled `group`, top to bottom.
    std::vector<uint32> RowsUnder(const char* group);
    // The row index of a contact, or -1.
    int32 RowOf(uint32 uin);

    icqtest::TestServer server;
    ZManager* manager = nullptr; // owned by the contact list view
    BuddyWindow* window = nullptr;
    BuddyList* view = nullptr;
};

} // namespace buddylist_test
