#include "BuddyListStatusView.h"

#include <Bitmap.h>
#include <Font.h>
#include <InputState.h>
#include <Message.h>
#include <OS.h>
#include <PopUpMenu.h>
#include <Window.h>

#include <algorithm>
#include <string>

#include "Globals.h"
#include "Locale.h"
#include "WindowManager.h"
#include "ZManager.h"

namespace {

constexpr rgb_color kStripColor = {216, 216, 216, 255};
constexpr int32 kChoosableStatuses = 7; // Available ... Invisible
constexpr float kStatusTextLeft = 53;

} // namespace

// ---- Status items ------------------------------------------------------------------

BuddyListStatusItem::BuddyListStatusItem(const char* label, BBitmap* icon, char shortcut,
                                         uint32 modifiers)
    : BMenuItem(label, nullptr, shortcut, modifiers), fIcon(icon) {}

void BuddyListStatusItem::DrawContent() {
    BMenu* menu = Menu();
    if (!menu) {
        return;
    }
    BPoint location = ContentLocation();
    float height = 0;
    GetContentSize(nullptr, &height);
    if (fIcon) {
        const BRect bounds = fIcon->Bounds();
        menu->PushState();
        menu->SetDrawingMode(B_OP_ALPHA);
        menu->DrawBitmap(fIcon, BPoint(location.x, location.y + (height - bounds.Height()) * 0.5f));
        menu->PopState();
        location.x += bounds.Width() + 5;
    }
    menu->MovePenTo(location);
    BMenuItem::DrawContent();
}

// ---- Status strip ------------------------------------------------------------------

BuddyListStatusView::BuddyListStatusView(BRect frame, ZManager* manager)
    : BView(frame, "BuddyListStatus", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM,
            B_WILL_DRAW | B_PULSE_NEEDED),
      fManager(manager), fLocale(manager ? manager->locale : nullptr) {
    SetFontSize(12);
    SetViewColor(kStripColor);
    status = 7;
    fAutoAwayActive = false;
    statusPopup = new BPopUpMenu("userpopup", false, true, B_ITEMS_IN_COLUMN);
    for (int32 i = 0; i < kChoosableStatuses; i++) {
        const std::string key = "menuitem2" + std::to_string(i);
        const char* label = fLocale ? fLocale->FindString(key.c_str()) : "";
        BBitmap* icon = manager ? manager->statusBitmaps[i] : nullptr;
        statusPopup->AddItem(new BuddyListStatusItem(label, icon, static_cast<char>('1' + i), 0));
    }
    statusPopup->AddSeparatorItem();
    fOfflineItem =
        new BuddyListStatusItem(fLocale ? fLocale->FindString("text21") : "", nullptr, 0, 0);
    statusPopup->AddItem(fOfflineItem);
}

BuddyListStatusView::~BuddyListStatusView() {
    delete statusPopup;
}

const char* BuddyListStatusView::StatusText(int32 value) {
    if (!fLocale) {
        return nullptr;
    }
    if (value >= 0 && value < kChoosableStatuses) {
        const std::string key = "menuitem2" + std::to_string(value);
        return fLocale->FindString(key.c_str());
    }
    if (value == 7) {
        return fLocale->FindString("text21");
    }
    if (value == 8) {
        return fLocale->FindString("text22");
    }
    return nullptr;
}

void BuddyListStatusView::Draw(BRect) {
    const BRect bounds = Bounds();
    SetHighColor(156, 154, 156);
    StrokeLine(bounds.LeftTop(), bounds.RightTop());

    SetHighColor(0, 0, 0);
    SetLowColor(222, 219, 222);
    BFont font(be_bold_font);
    font.SetSize(12);
    SetFont(&font);
    const std::string label =
        std::string(" ") + (fLocale ? fLocale->FindString("text20") : "") + ":";
    // Where the label is wider than its place (fonts other than the
    // original's), the status text moves right instead of covering it.
    const float labelEnd = bounds.left + 5 + StringWidth(label.c_str());
    const float textLeft = std::max(bounds.left + kStatusTextLeft, labelEnd + 3);

    font = *be_plain_font;
    font.SetSize(12);
    SetFont(&font);
    const std::string line = StatusLine();
    // A connection line too long for its place (a reconnect countdown, a
    // cause) takes the label's place too, so that its count stays in view.
    if ((status == 7 || status == 8) && textLeft + StringWidth(line.c_str()) > bounds.right) {
        MovePenTo(bounds.left + 5, bounds.bottom - 1);
        DrawString(line.c_str());
        return;
    }
    font = *be_bold_font;
    font.SetSize(12);
    SetFont(&font);
    MovePenTo(bounds.left + 5, bounds.bottom - 1);
    DrawString(label.c_str());
    MovePenTo(textLeft, bounds.bottom - 1);
    font = *be_plain_font;
    font.SetSize(12);
    SetFont(&font);
    DrawString(line.c_str());
}

// "Reconnecting in 4 s… (why)", "Offline (why)" or the plain status text.
std::string BuddyListStatusView::StatusLine() {
    std::string line;
    if (status == 8 && fLocale) {
        if (reconnectAt > 0) {
            const bigtime_t left = std::max<bigtime_t>(0, reconnectAt - system_time());
            line = std::string(fLocale->FindString("text400")) + " " +
                   std::to_string((left + 999999) / 1000000) + " " +
                   fLocale->FindString("text401") + "\xE2\x80\xA6";
        } else {
            line = std::string(fLocale->FindString("text22")) + "\xE2\x80\xA6";
        }
    } else if (const char* text = StatusText(status)) {
        line = text;
    }
    if (!connectionNote.empty() && (status == 7 || status == 8)) {
        line += " (" + connectionNote + ")";
    }
    return line;
}

// While a reconnect waits the strip offers to try at once or to stop.
void BuddyListStatusView::RunReconnectMenu() {
    BPopUpMenu menu("reconnectpopup", false, false);
    BMenuItem* now = new BMenuItem(fLocale ? fLocale->FindString("text402") : "", nullptr);
    BMenuItem* stop = new BMenuItem(fLocale ? fLocale->FindString("text403") : "", nullptr);
    menu.AddItem(now);
    menu.AddItem(stop);
    BMenuItem* chosen = menu.Go(ConvertToScreen(BPoint(kStatusTextLeft, 1)), false, false, false);
    if (!chosen || !fManager || !fManager->windowManager) {
        return;
    }
    BMessage request(chosen == now ? BUDDY_RECONNECT_NOW : BUDDY_RECONNECT_STOP);
    fManager->windowManager->SendBuddyListMessage(&request);
}

void BuddyListStatusView::MarkStatus() {
    for (int32 i = 0; i < kChoosableStatuses; i++) {
        statusPopup->ItemAt(i)->SetMarked(i == status);
    }
    fOfflineItem->SetMarked(status == 7);
}

void BuddyListStatusView::MouseDown(BPoint) {
    if (status == 8) {
        RunReconnectMenu();
        return;
    }
    MarkStatus();
    const BPoint where = ConvertToScreen(BPoint(kStatusTextLeft, 1));
    BMenuItem* chosen = statusPopup->Go(where, false, false, false);
    if (!chosen) {
        return;
    }
    if (chosen == fOfflineItem) {
        BMessage logout(BUDDY_LOGOUT);
        if (fManager && fManager->windowManager) {
            fManager->windowManager->SendBuddyListMessage(&logout);
        }
        return;
    }
    const int32 index = statusPopup->IndexOf(chosen);
    if (index >= 0 && index < kChoosableStatuses) {
        RequestStatus(index, false);
    }
}

void BuddyListStatusView::UserChoseStatus(int32 chosen) {
    fAutoAwayActive = false;
    fSavedStatus = chosen;
}

void BuddyListStatusView::SetAutoAway(bool enabled) {
    // Until the idle logic has recorded a status, return to the one shown
    // when automatic away was switched on.
    if (enabled && !fAutoAwayEnabled && !fAutoAwayActive) {
        fSavedStatus = status;
    }
    fAutoAwayEnabled = enabled;
    UpdatePulseRate();
}

bigtime_t BuddyListStatusView::NextPulse() const {
    constexpr bigtime_t kSecond = 1000000;
    constexpr bigtime_t kLongest = 60 * kSecond;
    if ((status == 8 && reconnectAt > 0) || fAutoAwayActive) {
        return kSecond;
    }
    if (!fAutoAwayEnabled || status < 0 || status >= kChoosableStatuses) {
        return kLongest;
    }
    const bigtime_t idle = idle_time();
    const bigtime_t threshold = idle <= kAutoAwayIdle ? kAutoAwayIdle : kAutoNotAvailIdle;
    return std::clamp<bigtime_t>(threshold - idle + kSecond / 2, kSecond, kLongest);
}

void BuddyListStatusView::UpdatePulseRate() {
    const bigtime_t rate = NextPulse();
    if (rate != fPulseRate && Window()) {
        fPulseRate = rate;
        Window()->SetPulseRate(rate);
    }
}

void BuddyListStatusView::RequestStatus(int32 newStatus, bool automatic) {
    BMessage request(BUDDY_MY_STATUS);
    request.AddInt32("status", newStatus);
    if (automatic) {
        request.AddBool("auto", true);
    }
    if (fManager && fManager->windowManager) {
        fManager->windowManager->SendBuddyListMessage(&request);
    }
}

// Once a second: after 10 minutes without input the status goes to Away,
// after 20 to Not Available, and input within the last 2 seconds brings back
// the status that was shown before. These changes are marked automatic:
// they are not saved as the user's status. Signed off (Offline,
// Reconnecting) there is no status to change.
void BuddyListStatusView::Pulse() {
    if (status == 8 && reconnectAt > 0) {
        Invalidate(); // the seconds count down
    }
    if (!fAutoAwayEnabled || status < 0 || status >= kChoosableStatuses) {
        UpdatePulseRate();
        return;
    }
    const bigtime_t idle = idle_time();
    if (idle > kAutoAwayIdle && idle < kAutoNotAvailIdle) {
        if (status != 2) {
            fSavedStatus = status;
            RequestStatus(2, true);
        } else if (!fAutoAwayActive) {
            fSavedStatus = 2;
        }
        fAutoAwayActive = true;
    } else if (idle >= kAutoNotAvailIdle && status != 3) {
        // Reached without passing through Away (no pulse in between): the
        // status to come back to is the one shown now, not an older one.
        if (!fAutoAwayActive) {
            fSavedStatus = status;
        }
        fAutoAwayActive = true;
        RequestStatus(3, true);
    } else if (fAutoAwayActive && idle < kUserBackIdle) {
        fAutoAwayActive = false;
        RequestStatus(fSavedStatus, true);
    }
    UpdatePulseRate();
}

// ---- Info strip ------------------------------------------------------------------------

BuddyListInfoView::BuddyListInfoView(BRect frame, ZManager* manager)
    : BView(frame, "BuddyListInfoView", B_FOLLOW_LEFT_RIGHT, B_WILL_DRAW | B_PULSE_NEEDED),
      fManager(manager) {
    BFont font(be_bold_font);
    font.SetSize(24);
    SetFont(&font);
    SetViewColor(kStripColor);
    counter = 0;
}
