/*
 * Builds the program's services and a small contact window inside one test process. Nothing here
 * starts Qt's event loop, so queued work advances only while Settle or WaitUntil pumps it.
 * Services creates the QApplication before the manager, fills only the service slots it finds
 * empty and flags those, so that its destructor frees just what it added. Click and PressEscape
 * send Qt events straight to a view's native widget and then settle, so a test can check the
 * outcome at once.
 */
#include "ContactsTestSupport.h"

#include <InterfacePrivate.h>
#include <Path.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "classSoundMaster.h"

namespace contacts_test {

void EnsureApplication() {
    // QApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "contacts_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

void Settle() {
    // Handling one event can queue another, hence several passes; each stops early once nothing is
    // pending.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

bool WaitUntil(const std::function<bool()>& done, int maxMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    // The condition is tested before the clock, so one that already holds succeeds even with maxMs
    // at 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

Services::Services() {
    EnsureApplication();
    manager = new ZManager;
    if (!manager->windowManager) {
        manager->windowManager = new WindowManager(manager);
        ownWindowManager = true;
    }
    if (!manager->people) {
        manager->people = new PeopleList(manager);
        ownPeople = true;
    }
    if (!manager->sounds) {
        manager->sounds = new classSoundMaster(true);
        ownSounds = true;
    }
    if (!manager->protocolManager) {
        manager->protocolManager = new ProtocolManager(manager);
        ownProtocolManager = true;
    }
}

Services::~Services() {
    // Services go in reverse order of creation, and each pointer is cleared so that the manager's
    // destructor never meets a freed one.
    if (ownProtocolManager) {
        delete manager->protocolManager;
        manager->protocolManager = nullptr;
    }
    if (ownSounds) {
        delete manager->sounds;
        manager->sounds = nullptr;
    }
    if (ownPeople) {
        delete manager->people;
        manager->people = nullptr;
    }
    if (ownWindowManager) {
        delete manager->windowManager;
        manager->windowManager = nullptr;
    }
    delete manager;
    Settle();
}

HubView::HubView(BRect frame) : BView(frame, "BuddyView", B_FOLLOW_ALL, B_WILL_DRAW) {}

void HubView::MessageReceived(BMessage* message) {
    // The copy is taken before forwarding, so a handler that alters the message leaves the record
    // intact.
    received.push_back(*message);
    if (forward) {
        forward(message);
    }
}

std::vector<BMessage> HubView::Received(uint32 what) const {
    std::vector<BMessage> found;
    for (const BMessage& message : received) {
        if (message.what == what) {
            found.push_back(message);
        }
    }
    return found;
}

HubWindow::HubWindow()
    : BWindow(BRect(100, 100, 299, 399), "Contact List", B_TITLED_WINDOW, B_ASYNCHRONOUS_CONTROLS) {
    // BRect edges are inclusive: 100 to 299 gives bounds of 0 to 199, which the list's frame below
    // matches.
    hub = new HubView(Bounds());
    AddChild(hub);
    list = new BOutlineListView(BRect(0, 0, 199, 299), "online_list", B_SINGLE_SELECTION_LIST,
                                B_FOLLOW_ALL);
    hub->AddChild(list);
}

std::vector<BWindow*> OpenWindows() {
    std::vector<BWindow*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) {
            continue;
        }
        // The search is recursive and reaches many views of one window, so the check against found
        // keeps each window single.
        for (QWidget* child : top->findChildren<QWidget*>()) {
            BView* view = zplatform::ViewForWidget(child);
            BWindow* window = view ? view->Window() : nullptr;
            if (window && zplatform::IsLiveWindow(window) &&
                std::find(found.begin(), found.end(), window) == found.end()) {
                found.push_back(window);
            }
        }
    }
    return found;
}

void Click(BView* view) {
    QWidget* widget = view->NativeWidget();
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The button state is the one after the event, so a release reports no button held.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    Settle();
}

void PressEscape(BView* view) {
    QWidget* widget = view->NativeWidget();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    QApplication::sendEvent(widget, &release);
    Settle();
}

std::string SettingsFolder() {
    const char* config = getenv("XDG_CONFIG_HOME");
    return std::string(config ? config : "") + "/Zabo-ICQ";
}

void WriteFile(const std::string& path, const std::string& contents) {
    // The temporary stream closes at the end of the statement, so the contents are written out
    // before returning. A failed open goes unreported.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    // A file that cannot be opened yields an empty string, just as an empty file does.
    contents << in.rdbuf();
    return contents.str();
}

} // namespace contacts_test
