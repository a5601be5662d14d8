// A chat window with a styled conversation, for looking at.
// chat_screenshot            shows the window until it is closed
// chat_screenshot --grab F   saves a picture of the window to F and quits

// The session header first: libsigc++ clashes with macros of the Qt headers.
#include "protoICQ.h"

#include <Message.h>
#include <Window.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstring>

#include "ChatWindow.h"
#include "Globals.h"
#include "ProtocolManager.h"
#include "ZManager.h"

namespace {

void Post(ChatWindow* window, uint32 what, const char* text, const char* url = nullptr) {
    BMessage message(what);
    message.AddString("TEXT", text);
    if (url) {
        message.AddString("URL", url);
    }
    window->PostMessage(&message);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zplatform::EnsureGuiApplication();
    ZManager* manager = new ZManager;
    manager->ownUin = 310001;
    if (manager->protocolManager) {
        manager->protocolManager->SetNick("Alice");
    }
    auto* window = new ChatWindow(310002, "Bob", BRect(40, 40, 479, 379), false, 14, manager);
    Post(window, HISTORY_SENT_MESSAGE, "Hi Bob, did you see the <b>new build</b>?");
    Post(window, ICQ_MESSAGE,
         "Yes! It is <font color=\"#008000\">green</font> across the board, "
         "<i>finally</i>.\r\n<font size=\"5\">Big news</font>: the notes are at "
         "<a href=\"http://zabo.example/notes\">zabo.example/notes</a>");
    Post(window, HISTORY_SENT_MESSAGE, "<u>Thanks</u>, I'll read them tonight.");
    Post(window, ICQ_URL, "The screenshots", "http://zabo.example/shots");

    if (argc == 3 && std::strcmp(argv[1], "--grab") == 0) {
        const QString path = QString::fromLocal8Bit(argv[2]);
        QTimer::singleShot(1500, [window, path] {
            window->Lock();
            window->NativeWidget()->grab().save(path);
            window->Quit();
            QApplication::quit();
        });
    }
    const int result = app.exec();
    delete manager;
    return result;
}
