/*
 * Shows the program's icon in the tray and turns clicks on it into messages to the application.
 * The view is built from two bitmaps, archived, and rebuilt from that archive as the copy that
 * lives in the tray, so icons and labels must travel in the archive. Flash messages keep a list of
 * senders with waiting messages, and a timer tick alternates the picture while that list calls for
 * it. The same list fills the events menu of a primary click; a secondary click opens the status
 * menu.
 */
#include "TrayIcon.h"

#include <AppDefs.h>
#include <Bitmap.h>
#include <MenuItem.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <PopUpMenu.h>
#include <Window.h>

#include <string>

#include "Globals.h"

ZPLATFORM_REGISTER_ARCHIVABLE(TrayIcon);

namespace {

// In microseconds: the picture changes every half second.
constexpr bigtime_t kTickInterval = 500000;
constexpr rgb_color kFlashGrey = {189, 186, 189, 255};
// The values 0 to 6, available to invisible; offline, reconnecting and red cannot be chosen.
constexpr int32 kChoosableStatuses = 7;

BBitmap* BitmapFromArchive(BMessage* archive, const char* name) {
    BMessage nested;
    if (archive->FindMessage(name, &nested) != B_OK) {
        return nullptr;
    }
    BArchivable* object = instantiate_object(&nested);
    auto* bitmap = dynamic_cast<BBitmap*>(object);
    // An object of another class is deleted here because the caller, who owns the result, would
    // never see it.
    if (!bitmap) {
        delete object;
    }
    return bitmap;
}

void ArchiveBitmap(const BBitmap* bitmap, BMessage* archive, const char* name) {
    if (!bitmap) {
        return;
    }
    BMessage nested;
    // The deep archive includes the pixels. A bitmap that is null or fails to archive leaves no
    // field, and the rebuilt view then has a null icon, which Draw skips.
    if (bitmap->Archive(&nested, true) == B_OK) {
        archive->AddMessage(name, &nested);
    }
}

// The icon asks the application for everything, by its signature.
void TargetApplication(BMenu* menu) {
    // Reaches just the items already in the menu, so it has to be called after the last one is
    // added.
    const BMessenger application(APP_SIGNATURE);
    for (int32 i = 0; i < menu->CountItems(); ++i) {
        menu->ItemAt(i)->SetTarget(application);
    }
}

// Replaces the first `marker` in `text` with `value`. A text from a language
// file is never used as a printf format: a stray "%n" or "%s" in it would
// read or write memory that is not there.
void ReplaceFirst(std::string& text, const char* marker, const std::string& value) {
    const size_t at = text.find(marker);
    if (at != std::string::npos) {
        // The 2 is the length of the marker, which fits "%d" and "%s"; a longer marker would need
        // its own length.
        text.replace(at, 2, value);
    }
}

} // namespace

// Takes over both bitmaps, which the destructor deletes. The view name must stay equal to
// kViewName, by which KDeskbar addresses the installed copy.
TrayIcon::TrayIcon(BRect frame, BBitmap* active, BBitmap* inactive)
    : BView(frame, "Zabo-ICQDeskbar", B_FOLLOW_NONE, B_WILL_DRAW), activeIcon(active),
      inactiveIcon(inactive) {
    phase = true;
}

TrayIcon::TrayIcon(BMessage* archive) : BView(archive) {
    activeIcon = BitmapFromArchive(archive, "ActiveIcon");
    inactiveIcon = BitmapFromArchive(archive, "InactiveIcon");
    archive->FindMessage("labels", &labels);
    phase = false;
}

TrayIcon::~TrayIcon() {
    delete tickRunner;
    delete activeIcon;
    delete inactiveIcon;
}

BArchivable* TrayIcon::Instantiate(BMessage* archive) {
    // Gives null for an archive that was made from another class.
    if (!validate_instantiation(archive, "TrayIcon")) {
        return nullptr;
    }
    return new TrayIcon(archive);
}

status_t TrayIcon::Archive(BMessage* archive, bool deep) const {
    if (status_t status = BView::Archive(archive, deep); status != B_OK) {
        return status;
    }
    ArchiveBitmap(activeIcon, archive, "ActiveIcon");
    ArchiveBitmap(inactiveIcon, archive, "InactiveIcon");
    archive->AddMessage("labels", &labels);
    if (const char* tip = Label(kLabelToolTip); *tip) {
        archive->AddString("tooltip", tip);
    }
    // Tells whoever rebuilds the view which program holds its code.
    archive->AddString("add_on", APP_SIGNATURE);
    return B_OK;
}

void TrayIcon::SetLabels(const BMessage& newLabels) {
    // The copy in the tray gets its labels from the archive, so they have to be set before Archive
    // is called.
    labels = newLabels;
}

void TrayIcon::AttachedToWindow() {
    if (Parent()) {
        SetViewColor(Parent()->ViewColor());
    }
    // Attaching again must not leave an older runner ticking beside the new one. The runner is
    // made here and not in the constructor because a messenger to a view needs the view to be in a
    // window.
    delete tickRunner;
    BMessage tick(TRAY_TICK);
    tickRunner = new BMessageRunner(BMessenger(this), &tick, kTickInterval);
    BView::AttachedToWindow();
}

void TrayIcon::DetachedFromWindow() {
    delete tickRunner;
    // Cleared because the destructor and the next attach delete this pointer too.
    tickRunner = nullptr;
    BView::DetachedFromWindow();
}

// ---- Drawing --------------------------------------------------------------------------------

void TrayIcon::Draw(BRect) {
    // Alpha mode lets the background show through the transparent parts of the icons. The active
    // icon stands for rest and also for flashing that is turned off; otherwise phase alternates
    // between a grey field and the inactive icon.
    SetDrawingMode(B_OP_ALPHA);
    if (!flashing || !flashEnabled) {
        if (activeIcon) {
            DrawBitmap(activeIcon, BPoint(0, 0));
        }
    } else if (!phase) {
        SetHighColor(kFlashGrey);
        FillRect(Bounds());
    } else if (inactiveIcon) {
        DrawBitmap(inactiveIcon, BPoint(0, 0));
    }
    SetDrawingMode(B_OP_COPY);
}

void TrayIcon::Flash() {
    phase = !phase;
    Invalidate();
}

// ---- What it is told --------------------------------------------------------------------------

void TrayIcon::MessageReceived(BMessage* message) {
    if (message->what == TRAY_TICK) {
        // Ticks arrive all the time the view is attached; at rest they cause no redraw.
        if (flashing && flashEnabled) {
            Flash();
        }
        return;
    }
    int32 what2 = 0;
    // KDeskbar::TalkToReplicant wraps its messages as B_SET_PROPERTY with the real code in
    // "what2"; a message without both goes to the base class.
    if (message->what != B_SET_PROPERTY || message->FindInt32("what2", &what2) != B_OK) {
        BView::MessageReceived(message);
        return;
    }
    switch (static_cast<uint32>(what2)) {
    case TRAY_FLASH_ON:
    case TRAY_FLASH_OFF:
        SetFlash(message);
        break;
    case BUDDY_MY_STATUS: {
        int32 value = status;
        if (message->FindInt32("status", &value) == B_OK) {
            // Needs no redraw: the value only decides which entry BuildStatusMenu marks the next
            // time it opens.
            status = value;
        }
        break;
    }
    case TRAY_FLASH_ENABLE: {
        bool enabled = flashEnabled;
        message->FindBool("enabled", &enabled);
        if (enabled != flashEnabled) {
            // Senders are recorded even while flashing is turned off, so turning it on with
            // messages waiting starts the flashing without a new message.
            flashEnabled = enabled;
            Invalidate();
        }
        break;
    }
    default:
        BView::MessageReceived(message);
        break;
    }
}

int32 TrayIcon::FindSender(uint32 uin) const {
    for (uint32 i = 0; i < senders.Count(); ++i) {
        if (senders[i].UIN == uin) {
            return static_cast<int32>(i);
        }
    }
    return -1;
}

const flashItem* TrayIcon::SenderAt(int32 index) const {
    if (index < 0 || static_cast<uint32>(index) >= senders.Count()) {
        return nullptr;
    }
    // Points into the list, so it must not be kept across a message that adds or removes a sender.
    return &senders[static_cast<unsigned>(index)];
}

void TrayIcon::SetFlash(BMessage* message) {
    if (!message) {
        return;
    }
    int32 what2 = 0;
    message->FindInt32("what2", &what2);
    const bool on = static_cast<uint32>(what2) == TRAY_FLASH_ON;
    int32 uin = 0;
    message->FindInt32("UIN", &uin);
    // The list holds one entry per UIN. A first message adds an entry with messages 1 and raises
    // pendingCount; a second from the same UIN only makes messages 2. pendingCount therefore
    // follows senders, not messages, and an off message for an unknown UIN changes nothing.
    const int32 index = FindSender(static_cast<uint32>(uin));
    if (index >= 0 && on) {
        senders[static_cast<unsigned>(index)].messages++;
    } else if (index < 0 && on) {
        flashItem sender;
        const char* nick = nullptr;
        message->FindString("nick", &nick);
        sender.nick = nick ? nick : "";
        sender.UIN = static_cast<uint32>(uin);
        sender.messages = 1;
        senders.Add(sender);
        FlashOn();
    } else if (index >= 0) {
        // A single off message drops the sender together with all the messages counted for it.
        senders.Delete(static_cast<unsigned>(index));
        FlashOff();
    }
}

void TrayIcon::FlashOn() {
    // Nothing is redrawn here; the next tick, at most about half a second away, shows the change.
    flashing = true;
    pendingCount++;
}

void TrayIcon::FlashOff() {
    // With two senders the count goes from 2 to 1 and the flashing goes on; from 1 to 0 it stops,
    // and the redraw brings back the active icon. Flashing with a count already at 0 just stops,
    // which keeps the count from going below zero.
    if (flashing && pendingCount == 0) {
        flashing = false;
        Invalidate();
    } else if (flashing) {
        pendingCount--;
    }
    if (pendingCount == 0) {
        flashing = false;
        Invalidate();
    }
}

// ---- Clicks -------------------------------------------------------------------------------------

const char* TrayIcon::Label(const char* name, int32 index) const {
    const char* text = nullptr;
    // The text belongs to the labels message and is valid until the labels are replaced. A missing
    // label gives "", so callers can use the result without a null check.
    return labels.FindString(name, index, &text) == B_OK && text ? text : "";
}

BString TrayIcon::SenderLabel(const BMessage& texts, const flashItem& sender) {
    const char* format = nullptr;
    const bool one = sender.messages == 1;
    texts.FindString(one ? kLabelOneMessage : kLabelMessages, &format);
    std::string label = format ? format : (one ? "Message from %s" : "%d messages from %s");
    // The number goes in before the nick, so a "%d" inside a nick is left alone. With 3 messages
    // from Ann, "%d messages from %s" becomes "3 messages from Ann".
    if (!one) {
        ReplaceFirst(label, "%d", std::to_string(sender.messages));
    }
    ReplaceFirst(label, "%s", sender.nick.String());
    return BString(label.c_str());
}

BPopUpMenu* TrayIcon::BuildEventsMenu() const {
    auto* menu = new BPopUpMenu("Events", false, false, B_ITEMS_IN_COLUMN);
    for (uint32 i = 0; i < senders.Count(); ++i) {
        const flashItem& sender = senders[i];
        // Choosing an item does not remove the sender here; the entry stays until TRAY_FLASH_OFF
        // arrives for that UIN.
        auto* open = new BMessage(WINDOW_OPEN_USER);
        open->AddInt32("wtype", WTYPE_CHAT);
        open->AddInt32("UIN", static_cast<int32>(sender.UIN));
        menu->AddItem(new BMenuItem(SenderLabel(labels, sender).String(), open));
    }
    TargetApplication(menu);
    return menu;
}

BPopUpMenu* TrayIcon::BuildStatusMenu() const {
    auto* menu = new BPopUpMenu("Status", false, false, B_ITEMS_IN_COLUMN);
    menu->AddSeparatorItem();
    menu->AddItem(new BMenuItem(Label(kLabelSearch), new BMessage(BUDDY_SEARCH)));
    menu->AddItem(new BMenuItem(Label(kLabelUpdateInfo), new BMessage(BUDDY_UPDATE_INFO)));
    menu->AddSeparatorItem();
    menu->AddItem(new BMenuItem(Label(kLabelPreferences), new BMessage(BUDDY_OPEN_PREFS)));
    menu->AddSeparatorItem();
    for (int32 i = 0; i < kChoosableStatuses; ++i) {
        auto* choose = new BMessage(BUDDY_MY_STATUS);
        choose->AddInt32("status", i);
        // The index serves both as the ICQStatus value and as the position among the status
        // labels, so the labels must be stored in the order of the enum. When the user is offline
        // or reconnecting, no entry is marked.
        auto* item = new BMenuItem(Label(kLabelStatus, i), choose);
        item->SetMarked(i == status);
        menu->AddItem(item);
    }
    menu->AddSeparatorItem();
    menu->AddItem(new BMenuItem(Label(kLabelContactList), new BMessage(WINDOW_OPEN_CONTACT_LIST)));
    menu->AddItem(new BMenuItem(Label(kLabelQuit), new BMessage(B_QUIT_REQUESTED)));
    TargetApplication(menu);
    return menu;
}

void TrayIcon::MouseDown(BPoint where) {
    int32 buttons = 0;
    // The hook receives only the position, so the buttons are read from the message being handled.
    // The tests below are for equality: two buttons pressed together match neither and do nothing.
    if (Window() && Window()->CurrentMessage()) {
        Window()->CurrentMessage()->FindInt32("buttons", &buttons);
    }
    BPopUpMenu* menu = nullptr;
    if (buttons == B_PRIMARY_MOUSE_BUTTON) {
        // Tests flashing and not flashEnabled, so waiting messages can be reached from the menu
        // even when the icon is set not to flash.
        if (!flashing) {
            BMessage toggle(WINDOW_TOGGLE_HIDDEN);
            // The time-out is 2 x 500000 microseconds, so an application that does not take the
            // message holds up the tray for one second at most.
            BMessenger(APP_SIGNATURE)
                .SendMessage(&toggle, static_cast<BHandler*>(nullptr), kTickInterval * 2);
            return;
        }
        menu = BuildEventsMenu();
    } else if (buttons == B_SECONDARY_MOUSE_BUTTON) {
        menu = BuildStatusMenu();
    } else {
        return;
    }
    // Go returns at once because its last argument asks for an asynchronous menu. The menu deletes
    // itself after closing and must not be deleted here.
    menu->SetAsyncAutoDestruct(true);
    menu->Go(ConvertToScreen(where), true, false, true);
}
