#pragma once
// The strips of the contact list window: the status strip at the bottom
// (own status, the status popup, automatic away) and the empty info strip
// under the menu bar.

#include <MenuItem.h>
#include <View.h>

#include <string>

class BBitmap;
class BPopUpMenu;
class Locale;
class ZManager;

// Idle times of automatic away, in microseconds.
constexpr bigtime_t kAutoAwayIdle = 600000000;      // 10 minutes: Away
constexpr bigtime_t kAutoNotAvailIdle = 1200000000; // 20 minutes: Not Available
constexpr bigtime_t kUserBackIdle = 2000000;        // input within 2 s: back

// A status popup item: the status icon (not owned; may be null) before the label.
class BuddyListStatusItem : public BMenuItem {
public:
    BuddyListStatusItem(const char* label, BBitmap* icon, char shortcut, uint32 modifiers);
    BBitmap* Icon() const { return fIcon; }

protected:
    void DrawContent() override;

private:
    BBitmap* fIcon;
};

class BuddyListStatusView : public BView {
public:
    BuddyListStatusView(BRect frame, ZManager* manager);
    ~BuddyListStatusView() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void Pulse() override;
    void DetachedFromWindow() override {}

    // Written by the contact list view, which redraws the strip afterwards.
    int32 status = 7;
    BPopUpMenu* statusPopup = nullptr;

    // Why the connection is down (shown after the status, empty: nothing),
    // and when the waiting reconnect attempt starts (system time; 0: none).
    std::string connectionNote;
    bigtime_t reconnectAt = 0;
    // The status line as drawn, without the "Status:" label.
    std::string StatusLine();

    void SetAutoAway(bool enabled);
    // Sets the window's pulse to what the status needs next: once a second
    // while a reconnect counts down or automatic away waits for the user to
    // come back, otherwise when the idle time can next reach a threshold (at
    // most a minute away), so an idle program rarely wakes.
    void UpdatePulseRate();
    bool AutoAway() const { return fAutoAwayEnabled; }
    bool AutoAwayActive() const { return fAutoAwayActive; }
    int32 SavedStatus() const { return fSavedStatus; }
    // The user chose `chosen` (or it was restored at sign-on): the idle logic
    // starts again from it and comes back to it.
    void UserChoseStatus(int32 chosen);
    // Marks the current status in the popup.
    void MarkStatus();
    // The popup's entry that signs off.
    BMenuItem* OfflineItem() const { return fOfflineItem; }

private:
    void RequestStatus(int32 newStatus, bool automatic);
    void RunReconnectMenu();
    const char* StatusText(int32 value);

    BMenuItem* fOfflineItem = nullptr;

    int32 fSavedStatus = 0;
    bigtime_t NextPulse() const;
    bigtime_t fPulseRate = 0;
    bool fAutoAwayEnabled = false;
    bool fAutoAwayActive = false;
    ZManager* fManager;
    Locale* fLocale;
};

class BuddyListInfoView : public BView {
public:
    BuddyListInfoView(BRect frame, ZManager* manager);
    void Pulse() override {}

    bool autoAway = false; // set from "gm_id"; nothing reads it
    int32 counter = 0;

private:
    ZManager* fManager;
};
