// A chat window with text of several scripts both ways, a line that could
// not be sent, a message kept by the server and plain links, for looking at.
// chat_unicode_screenshot            shows the window until it is closed
// chat_unicode_screenshot --grab F   saves a picture of the window to F and quits

// The session header first: libsigc++ clashes with macros of the Qt headers.
#include "protoICQ.h"

#include <Message.h>
#include <UTF8.h>
#include <Window.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstring>

#include "ChatWindow.h"
#include "Globals.h"
#include "HTMLView.h"
#include "ProtocolManager.h"
#include "ZManager.h"

namespace {

void Post(ChatWindow* window, uint32 what, const char* text, bool offline = false) {
    BMessage message(what);
    message.AddString("TEXT", text);
    message.AddBool("UTF8", true);
    if (offline) {
        message.AddBool("OFFLINE", true);
        message.AddInt64("time", 1766700000); // Dec 25, 2025, 22:00 UTC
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
    auto* window = new ChatWindow(310002, "Борис", BRect(40, 40, 559, 419), false,
                                  B_MS_WINDOWS_CONVERSION, manager);
    Post(window, ICQ_MESSAGE, "Пока тебя не было: посмотри https://zabo.example/a?x=1&y=2", true);
    Post(window, HISTORY_SENT_MESSAGE, "Привет, Борис! Всё работает.");
    Post(window, ICQ_MESSAGE, "日本語のテキストも大丈夫です。 😀👍");
    Post(window, HISTORY_SENT_MESSAGE, "素晴らしい 🎉 — and Ελληνικά: Καλημέρα!");
    Post(window, ICQ_MESSAGE, "a<b and c>d &amp; mail boris@mail.example");
    // Typed text the contact's encoding (Windows-1252) cannot hold is refused.
    window->Lock();
    window->InputView()->SetText("Ещё 日本 🙂");
    window->Unlock();
    window->PostMessage(CHAT_MESSAGE_SENT);
    window->PostMessage(CHAT_SHOW_IF_HIDDEN);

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
