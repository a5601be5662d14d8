#pragma once
// TrayIcon: the program's 16 x 16 icon in the desktop's tray. The contact list
// builds one, hands its archive to the tray (KDeskbar) and drops its own copy;
// the copy in the tray keeps the senders of unread messages, flashes while
// there are any, lists them on a primary click (or toggles the contact list
// when there are none), and offers commands and the own statuses on a
// secondary click. It is told things by scripting messages (B_SET_PROPERTY
// with "what2") and asks for things by messages to the application's
// signature. Its texts travel in its archive, as it has no language table of
// its own.

#include <Message.h>
#include <String.h>
#include <View.h>

#include "GenList.h"

class BBitmap;
class BMessageRunner;
class BPopUpMenu;

struct flashItem {
    BString nick;
    uint32 UIN = 0;
    int32 messages = 0;
};

class TrayIcon : public BView {
public:
    // Takes over both bitmaps (either may be null: nothing is drawn for it).
    TrayIcon(BRect frame, BBitmap* active, BBitmap* inactive);
    explicit TrayIcon(BMessage* archive);
    ~TrayIcon() override;

    static BArchivable* Instantiate(BMessage* archive);
    status_t Archive(BMessage* archive, bool deep = true) const override;

    // The popups' texts, by the names below; a missing one shows as "".
    void SetLabels(const BMessage& labels);

    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MessageReceived(BMessage* message) override;

    void SetFlash(BMessage* message);
    void Flash();
    void FlashOn();
    void FlashOff();

    // The popups as a click builds them; the caller owns the menu.
    BPopUpMenu* BuildEventsMenu() const;
    BPopUpMenu* BuildStatusMenu() const;

    // The label of a sender's entry: the count and nick put into the
    // "Message from %s" / "%d messages from %s" texts.
    static BString SenderLabel(const BMessage& labels, const flashItem& sender);

    bool IsFlashing() const { return flashing; }
    bool FlashEnabled() const { return flashEnabled; }
    bool Phase() const { return phase; }
    int32 Status() const { return status; }
    int32 PendingCount() const { return pendingCount; }
    int32 CountSenders() const { return static_cast<int32>(senders.Count()); }
    const flashItem* SenderAt(int32 index) const;

    // Names of the texts in the label message.
    static constexpr const char* kLabelOneMessage = "one_message";   // "Message from %s"
    static constexpr const char* kLabelMessages = "messages";        // "%d messages from %s"
    static constexpr const char* kLabelSearch = "search";            // "Search for Contacts…"
    static constexpr const char* kLabelUpdateInfo = "update_info";   // "Update Info…"
    static constexpr const char* kLabelPreferences = "preferences";  // "Preferences…"
    static constexpr const char* kLabelStatus = "status";            // seven, Available first
    static constexpr const char* kLabelContactList = "contact_list"; // "Contact List"
    static constexpr const char* kLabelQuit = "quit";                // "Quit"
    static constexpr const char* kLabelToolTip = "tooltip";          // "Zabo-ICQ"

private:
    int32 FindSender(uint32 uin) const;
    const char* Label(const char* name, int32 index = 0) const;

    mutable GenList<flashItem> senders;
    BBitmap* activeIcon = nullptr;
    BBitmap* inactiveIcon = nullptr;
    BMessageRunner* tickRunner = nullptr;
    BMessage labels;
    bool phase = true;
    bool flashing = false;
    bool flashEnabled = true;
    int32 pendingCount = 0;
    int32 status = 0;
};
