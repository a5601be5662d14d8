#pragma once
// Shared pieces of the contact model, protocol handler and authorization
// tests: a central manager with every service of this folder in place, a
// stand-in for the contact list view that keeps what it is sent, the Qt
// application, and ways to find and click real windows.

#include <Message.h>
#include <OutlineListView.h>
#include <View.h>
#include <Window.h>


#include <functional>
#include <string>
#include <vector>

class ZManager;

namespace contacts_test {

// The process's QApplication (offscreen), made on first use.
void EnsureApplication();
// Lets the GUI thread run queued work and window messages for a moment.
void Settle();
// Runs the GUI thread until done() holds; false after `maxMs` (a bound
// against hangs, not a speed check).
bool WaitUntil(const std::function<bool()>& done, int maxMs = 10000);

// A real central manager. Services its constructor does not build yet are
// added here and removed again before the manager goes.
class Services {
public:
    Services();
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;
    ZManager* manager;

private:
    bool ownWindowManager = false;
    bool ownPeople = false;
    bool ownSounds = false;
    bool ownProtocolManager = false;
};

// Stands where the contact list view stands: keeps every message it gets and
// hands it to `forward` when set.
class HubView : public BView {
public:
    HubView(BRect frame);
    void MessageReceived(BMessage* message) override;
    std::vector<BMessage> Received(uint32 what) const;
    void Forget() { received.clear(); }
    std::function<void(BMessage*)> forward;

private:
    std::vector<BMessage> received;
};

// A window with the hub and an outline list below it.
class HubWindow : public BWindow {
public:
    HubWindow();
    HubView* hub;
    BOutlineListView* list;
};

// Every live window of the process that is a T.
template <typename T> std::vector<T*> OpenWindowsOf();
std::vector<BWindow*> OpenWindows();

// A primary-button click in the middle of the view's widget.
void Click(BView* view);
// A key press with the given text on the view's widget.
void PressEscape(BView* view);

// The settings folder of this test process.
std::string SettingsFolder();
void WriteFile(const std::string& path, const std::string& contents);
std::string ReadFile(const std::string& path);

template <typename T> std::vector<T*> OpenWindowsOf() {
    std::vector<T*> found;
    for (BWindow* window : OpenWindows()) {
        if (T* typed = dynamic_cast<T*>(window)) {
            found.push_back(typed);
        }
    }
    return found;
}

} // namespace contacts_test
