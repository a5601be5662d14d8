// A history window with a search in progress, for looking at. Its settings
// go to a fresh folder under /tmp, never the user's own.
// history_screenshot            shows the window until it is closed
// history_screenshot --grab F   saves a picture of the window to F and quits
// history_screenshot --chat ...  the same for a chat window with earlier
//                                lines of the history and its find strip open

#include <TextControl.h>
#include <UTF8.h>
#include <Window.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ChatWindow.h"
#include "ConversationSearch.h"
#include "HistoryIO.h"
#include "HistoryWindow.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "ZManager.h"

namespace {

constexpr uint32 kMe = 310001;
constexpr uint32 kBob = 310002;

// Builds one stored record. In the history below, the kinds 0 and 1 carry text alone, while 2 and
// 3 also carry a URL.
std::string Record(int32 kind, int32 time, const char* text, const char* url = "") {
    chatEntry entry;
    entry.kind = kind;
    entry.time = time;
    entry.text = text;
    entry.url = url;
    return HistoryIO::EncodeRecord(entry);
}

// Writes the history where the program looks for it: a folder named after the own UIN with a file
// named after the contact, here history-310001/310002. Binary mode keeps the encoded bytes
// unchanged.
void WriteHistory(const std::string& settings) {
    const std::string folder = settings + "/history-" + std::to_string(kMe);
    std::filesystem::create_directories(folder);
    std::ofstream file(folder + "/" + std::to_string(kBob), std::ios::binary);
    int32 time = 1766700000;
    // Each round moves on by a day plus 1234 seconds, so the last of the six starts at 1766700000
    // + 5 * 87634 = 1767138170. The records within a round span 320 seconds, so the times rise
    // through the whole file.
    for (int day = 0; day < 6; ++day, time += 86400 + 1234) {
        // Four of the six records in each round contain "build": inside tags, in plain text, as a
        // link's text and in capitals.
        file << Record(0, time, "Morning! How is the <b>new build</b> doing?");
        file << Record(1, time + 95, "Green across the board. The build takes 40 s now.");
        // "Привет" as the contact sends it, in Windows-1251.
        file << Record(1, time + 130, "\xCF\xF0\xE8\xE2\xE5\xF2 from the Cyrillic test, too.");
        file << Record(2, time + 200, "the build log", "http://zabo.example/builds/latest");
        file << Record(0, time + 260, "<i>Thanks</i>, I will look at it after lunch.");
        file << Record(3, time + 320, "Screenshots of the BUILD", "http://zabo.example/shots");
    }
}

} // namespace

int main(int argc, char** argv) {
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char home[] = "/tmp/zabo-history-shot-XXXXXX";
    if (!mkdtemp(home)) {
        return 1;
    }
    // Set before QApplication and ZManager exist, so that both start with the temporary folder.
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (std::string(home) + "/.local/share").c_str(), 1);
    QApplication app(argc, argv);
    zplatform::EnsureGuiApplication();
    ZManager* manager = new ZManager;
    manager->ownUin = kMe;
    manager->prefs->LoadUserFile(kMe);
    manager->protocolManager->SetNick("Alice");
    if (manager->people) {
        manager->people->AddPerson(kBob, "Bob", ICQStatus(7), B_MS_WINDOWS_1251_CONVERSION, false,
                                   false, true);
    }
    // The history has to be on disk before a window is created to show it. The path lies under the
    // XDG_CONFIG_HOME set above.
    WriteHistory(std::string(home) + "/.config/Zabo-ICQ");
    const bool chat = argc > 1 && std::strcmp(argv[1], "--chat") == 0;
    if (chat) {
        // Drops --chat so that the check for --grab below serves both windows: "--chat --grab F"
        // leaves argc at 3 with --grab in argv[1].
        --argc;
        ++argv;
    }
    BWindow* shown = nullptr;
    if (chat) {
        auto* window = new ChatWindow(kBob, "Bob", BRect(40, 40, 479, 379), false,
                                      B_MS_WINDOWS_1251_CONVERSION, manager);
        shown = window;
        // The timers start to fire once app.exec() runs. This one shows the window and asks for
        // the strip, and the next follows 300 ms later, because FindStrip() can be null until the
        // request has been handled.
        QTimer::singleShot(500, [window] {
            window->Lock();
            window->Show();
            window->PostMessage('cFop');
            window->Unlock();
        });
        QTimer::singleShot(800, [window] {
            window->Lock();
            if (ConversationSearch* strip = window->FindStrip()) {
                strip->Field()->SetText("build");
                strip->Update();
            }
            window->Unlock();
        });
    } else {
        auto* window = new HistoryWindow(kBob, kMe, manager, B_MS_WINDOWS_1251_CONVERSION);
        shown = window;
        QTimer::singleShot(500, [window] {
            window->Lock();
            window->SearchField()->SetText("build");
            window->SearchField()->MakeFocus(true);
            window->PostMessage('hWse');
            window->Unlock();
        });
        QTimer::singleShot(900, [window] { window->PostMessage('hWfp'); });
    }
    if (argc == 3 && std::strcmp(argv[1], "--grab") == 0) {
        const QString path = QString::fromLocal8Bit(argv[2]);
        // Later than the other timers, the last of which is due at 900 ms, so the picture shows
        // the search at work.
        QTimer::singleShot(1800, [shown, path] {
            shown->Lock();
            shown->NativeWidget()->grab().save(path);
            // Quit takes the place of Unlock: a BWindow is locked when it is told to quit, and
            // must not be touched afterwards.
            shown->Quit();
            QApplication::quit();
        });
    }
    const int result = app.exec();
    delete manager;
    // Removed after the manager is deleted, so that nothing it writes on its way out brings the
    // folder back.
    std::filesystem::remove_all(home);
    return result;
}
