/*
 * Turns chat messages and notices into desktop notifications. Text is first reduced to one short
 * line by FirstLine, which strips markup and passes the rest to PlainLine; IncomingMessage then
 * shows that line under an ID made from the UIN. MessagesSeen rebuilds the same ID to withdraw it,
 * so no record of shown notifications is kept here. Notice carries its own alert, which runs at
 * once when notifications are turned off and otherwise goes along as the fallback.
 */
#include "DesktopNotifier.h"

#include <Messenger.h>
#include <Notification.h>
#include <View.h>

#include "Globals.h"
#include "HTMLStuff.h"
#include "Locale.h"
#include "Prefs.h"
#include "WindowManager.h"
#include "ZManager.h"

namespace {

// One character, but three bytes in UTF-8, and room is counted in bytes.
constexpr const char* kEllipsis = "\xE2\x80\xA6";

bool IsContinuationByte(char c) {
    // The second and later bytes of a UTF-8 character have the form 10xxxxxx: 0xA9 is such a byte,
    // 0xC3 starts a character.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Cuts `text` to at most `room` bytes without splitting a character.
std::string CutAtCharacter(const std::string& text, size_t room) {
    if (text.size() <= room) {
        return text;
    }
    // text[end] is the first byte to be left out. If it continues a character, the cut moves back
    // to that character's first byte and drops it whole: "aé" is 61 C3 A9, so with room 2 the cut
    // goes from 2 to 1 and leaves "a".
    size_t end = room;
    while (end > 0 && IsContinuationByte(text[end])) {
        --end;
    }
    return text.substr(0, end);
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

const char* ProgramName(ZManager* manager) {
    const char* name = manager && manager->locale ? manager->locale->FindString("constant1") : "";
    return *name ? name : "Zabo-ICQ";
}

// The installed icon and desktop entry, so the desktop shows the program's own.
void Identify(BNotification& notification, ZManager* manager, const char* category) {
    notification.SetGroup(ProgramName(manager));
    notification.SetIconName("zabo-icq");
    notification.SetDesktopEntry("org.zaboicq.ZaboICQ");
    notification.SetCategory(category);
}

BMessenger ContactListMessenger(ZManager* manager) {
    // A view outside a window has no looper to receive messages, so it gets the same invalid
    // messenger as a missing view.
    BView* view =
        manager && manager->windowManager ? manager->windowManager->BuddyListView() : nullptr;
    return view && view->Window() ? BMessenger(view) : BMessenger();
}

} // namespace

bool DesktopNotifier::Enabled(ZManager* manager) {
    return manager && manager->prefs && manager->prefs->ReadBool("gm_nt", true, false);
}

std::string DesktopNotifier::MessageID(uint32 uin) {
    return "message-" + std::to_string(uin);
}

std::string DesktopNotifier::FirstLine(const std::string& text, size_t room) {
    HTMLParser parser;
    parser.Parse(text.c_str());
    return PlainLine(parser.plainText ? std::string(parser.plainText, parser.plainLength) : "",
                     room);
}

std::string DesktopNotifier::PlainLine(const std::string& plain, size_t room) {
    std::string line;
    // The first line that has anything on it.
    for (size_t start = 0; start <= plain.size() && line.empty();) {
        size_t end = plain.find('\n', start);
        if (end == std::string::npos) {
            end = plain.size();
        }
        line = Trimmed(plain.substr(start, end - start));
        // Steps over the newline. After the last line start becomes size + 1, which ends the loop
        // even when the text is empty or all blank.
        start = end + 1;
    }
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    if (line.size() <= room) {
        return line;
    }
    // With room 200, a longer line keeps at most 197 bytes and the ellipsis takes the other 3.
    const size_t ellipsis = std::char_traits<char>::length(kEllipsis);
    return CutAtCharacter(line, room > ellipsis ? room - ellipsis : 0) + kEllipsis;
}

void DesktopNotifier::IncomingMessage(ZManager* manager, uint32 uin, const char* nick,
                                      const std::string& line) {
    if (!Enabled(manager)) {
        return;
    }
    BNotification notification(B_INFORMATION_NOTIFICATION);
    Identify(notification, manager, "im.received");
    // The temporary string made from the UIN lives until the end of this statement, so its pointer
    // stays valid during the call.
    notification.SetTitle(nick && *nick ? nick : std::to_string(uin).c_str());
    notification.SetContent(line.c_str());
    notification.SetMessageID(MessageID(uin).c_str());
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    // Message fields are signed; the cast keeps the bits, and a reader casts back to uint32 to get
    // large UINs right.
    open.AddInt32("UIN", static_cast<int32>(uin));
    open.AddBool("minimize", false);
    notification.SetOnClickMessage(open, ContactListMessenger(manager));
    notification.Send();
}

void DesktopNotifier::MessagesSeen(uint32 uin) {
    BNotification::Withdraw(MessageID(uin).c_str());
}

void DesktopNotifier::Notice(ZManager* manager, const char* title, const char* text,
                             std::function<void()> alert, const BMessage& click,
                             const char* category) {
    if (!Enabled(manager)) {
        if (alert) {
            alert();
        }
        return;
    }
    BNotification notification(B_INFORMATION_NOTIFICATION);
    Identify(notification, manager, category);
    notification.SetTitle(title && *title ? title : ProgramName(manager));
    notification.SetContent(text ? text : "");
    if (click.what != 0) {
        notification.SetOnClickMessage(click, ContactListMessenger(manager));
    }
    // The alert is moved away here, so it must not be called or tested after this line.
    notification.SetFallback(std::move(alert));
    notification.Send();
}
