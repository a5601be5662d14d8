#pragma once
// DesktopNotifier: the program's desktop notifications. A message or URL
// that arrives in a chat window that is not active shows the sender and the
// first line of the text; later ones from the same contact replace it, and
// it goes away when that chat window is activated. Choosing it opens and
// activates the chat window. Notices that would otherwise need an alert (a
// contact came online, a failed details update) go the same way, the alert
// standing in when there is no notification service.
//
// The per-user setting "gm_nt" (bool, default true) turns notifications off;
// notices then use their alert. Nothing here waits for the desktop.

#include <Message.h>
#include <SupportDefs.h>

#include <functional>
#include <string>

class ZManager;

class DesktopNotifier {
public:
    // Whether the user wants notifications ("gm_nt").
    static bool Enabled(ZManager* manager);

    // A message (or URL) from `uin`, shown as `nick` over `line` (plain
    // text, as FirstLine or PlainLine make it).
    static void IncomingMessage(ZManager* manager, uint32 uin, const char* nick,
                                const std::string& line);
    // The contact's messages have been seen: its notification goes.
    static void MessagesSeen(uint32 uin);

    // A notice: `title` (null: the program's name) over `text`; `alert`
    // shows it when no notification can. `click` (what == 0 for none) goes
    // to the contact list when the notice is chosen; `category` is the
    // freedesktop one ("presence.online"), "" for none.
    static void Notice(ZManager* manager, const char* title, const char* text,
                       std::function<void()> alert, const BMessage& click = BMessage(),
                       const char* category = "");

    // The first line of `text` with its markup removed and blanks trimmed,
    // cut at a character boundary to at most `room` bytes ("…" marks a cut).
    static std::string FirstLine(const std::string& text, size_t room = kLineRoom);
    // The same for plain text (no markup to remove).
    static std::string PlainLine(const std::string& text, size_t room = kLineRoom);

    static constexpr size_t kLineRoom = 200;

private:
    static std::string MessageID(uint32 uin);
};
