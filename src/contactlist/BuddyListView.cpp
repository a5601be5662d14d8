/*
 * Shows the contact list in a scroll view and turns what the user does on a row into requests. A
 * secondary click opens one popup shared by the rows, and the position of the chosen item decides
 * what ActOnPopupItem does: it sends a message to the contact list window, posts to the session or
 * opens a URL window. A bookmark dragged over the list is tested with IsBookmarkMessage, first to
 * highlight the row and again when it is dropped, and the drop ends in the same OpenSendURL as the
 * popup entry. Clicks, drops and tooltips cast the row to PeopleItem first, because group headers
 * share the list.
 */
#include "BuddyListView.h"

#include <Autolock.h>
#include <Font.h>
#include <MenuItem.h>
#include <Message.h>
#include <Node.h>
#include <NodeInfo.h>
#include <PopUpMenu.h>
#include <ScrollView.h>
#include <Window.h>

#include <cstring>
#include <string>

#include "Globals.h"
#include "Locale.h"
#include "MiscStuff.h"
#include "PeopleData.h"
#include "SendURL.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "protoICQ.h"

namespace {

constexpr const char* kBookmarkType = "application/x-vnd.Be-bookmark";
constexpr rgb_color kListBackground = {216, 216, 216, 255};

// The label of key `key` with the ellipsis of items that open a window.
std::string Label(Locale* locale, const char* key, bool ellipsis) {
    std::string label = locale ? locale->FindString(key) : "";
    if (ellipsis) {
        label += "\xE2\x80\xA6";
    }
    return label;
}

// Looks only at the first ref and compares the type stored with that file. A missing ref, a node
// that can't be opened or a file without a type counts as no bookmark.
bool RefIsBookmarkFile(const BMessage* message) {
    entry_ref ref;
    if (message->FindRef("refs", &ref) != B_OK) {
        return false;
    }
    BNode node(&ref);
    if (node.InitCheck() != B_OK) {
        return false;
    }
    BNodeInfo info(&node);
    char type[B_MIME_TYPE_LENGTH] = {};
    if (info.GetType(type) != B_OK) {
        return false;
    }
    return std::strcmp(type, kBookmarkType) == 0;
}

} // namespace

// A message with "be:filetypes" is decided by that field alone, and its refs aren't looked at.
// Without the field the dragged file itself is checked, and requireURL has no effect there: a
// bookmark file passes without "be:url". Null is accepted because MouseMoved passes it on when
// nothing is dragged.
bool IsBookmarkMessage(const BMessage* message, bool requireURL) {
    if (!message || message->what != B_SIMPLE_DATA) {
        return false;
    }
    const char* fileTypes = nullptr;
    if (message->FindString("be:filetypes", &fileTypes) == B_OK) {
        if (std::strcmp(fileTypes, kBookmarkType) != 0) {
            return false;
        }
        const char* url = nullptr;
        return !requireURL || message->FindString("be:url", &url) == B_OK;
    }
    return RefIsBookmarkFile(message);
}

// ---- The list ----------------------------------------------------------------------------

ClickableListView::ClickableListView(BRect frame, const char* name, list_view_type type,
                                     uint32 resizingMode, ZManager* manager)
    : BOutlineListView(frame, name, type, resizingMode, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE),
      fManager(manager) {
    BuildPopup();
}

ClickableListView::~ClickableListView() {
    delete fPopup;
}

// The order here is a contract with ActOnPopupItem, which gets the item's position. Separators
// take a position too: the five items up to "menuitem47" are 0 to 4, a separator is 5,
// "menuitem44" is 6, "menuitem45" is 7, and after another separator "menuitem46" is 9. An item
// added or moved here needs the popup constants changed with it. Without a locale the labels lose
// their text, but the positions stay the same.
void ClickableListView::BuildPopup() {
    Locale* locale = fManager ? fManager->locale : nullptr;
    fPopup = new BPopUpMenu("userpopup", false, true, B_ITEMS_IN_COLUMN);
    fPopup->AddItem(new BMenuItem(Label(locale, "menuitem40", true).c_str(), nullptr));
    fPopup->AddItem(new BMenuItem(Label(locale, "menuitem41", true).c_str(), nullptr));
    fPopup->AddItem(new BMenuItem(Label(locale, "menuitem42", true).c_str(), nullptr));
    fPopup->AddItem(new BMenuItem(Label(locale, "menuitem43", true).c_str(), nullptr));
    fAwayItem = new BMenuItem(Label(locale, "menuitem47", false).c_str(), nullptr);
    fPopup->AddItem(fAwayItem);
    fPopup->AddSeparatorItem();
    fPopup->AddItem(new BMenuItem(Label(locale, "menuitem44", false).c_str(), nullptr));
    fNotifyItem = new BMenuItem(Label(locale, "menuitem45", false).c_str(), nullptr);
    fPopup->AddItem(fNotifyItem);
    fPopup->AddSeparatorItem();
    fPopup->AddItem(new BMenuItem(Label(locale, "menuitem46", false).c_str(), nullptr));
}

void ClickableListView::MouseDown(BPoint where) {
    BPoint location;
    uint32 buttons = 0;
    GetMouse(&location, &buttons, true);
    if (!(buttons & B_SECONDARY_MOUSE_BUTTON)) {
        BOutlineListView::MouseDown(where);
        return;
    }
    const int32 row = IndexOf(where);
    if (row < 0) {
        return;
    }
    Select(row, false);
    auto* person = dynamic_cast<PeopleItem*>(ItemAt(row));
    if (!person) {
        return; // group headers have no menu
    }
    // The popup is reused for the next contact, so the mark and the enabled state must be set
    // again before it is shown.
    fNotifyItem->SetMarked(person->GetOnlineNotify());
    // Only someone who is away in some way has an away message to give.
    const uint32 status = person->GetStatus();
    fAwayItem->SetEnabled(status >= ICQ_STATUS_FREE_FOR_CHAT && status <= ICQ_STATUS_DND);
    // Go waits until the menu closes and returns null if nothing was chosen. The items carry no
    // message, so the choice has an effect only through the call below.
    BMenuItem* chosen = fPopup->Go(ConvertToScreen(where), false, false, false);
    if (chosen) {
        ActOnPopupItem(fPopup->IndexOf(chosen), row);
    }
}

// Looks the contact up again from the row, and does nothing without a contact or a manager. A
// position that matches no case, such as a separator's, is ignored.
void ClickableListView::ActOnPopupItem(int32 index, int32 row) {
    auto* person = dynamic_cast<PeopleItem*>(ItemAt(row));
    if (!person || !fManager) {
        return;
    }
    const uint32 uin = person->GetUIN();
    WindowManager* windows = fManager->windowManager;
    switch (index) {
    case kPopupSendMessage:
    case kPopupUserInfo: {
        BMessage open(WINDOW_OPEN_USER);
        // The number travels as a signed field, so one above 2147483647 arrives negative:
        // 3000000000 becomes -1294967296. A cast back to uint32 restores it.
        open.AddInt32("UIN", static_cast<int32>(uin));
        open.AddMessenger("poswindow", BMessenger(Window()));
        open.AddString("nick", person->GetDisplayName());
        open.AddInt32("wtype", index == kPopupSendMessage ? WTYPE_CHAT : WTYPE_INFO);
        windows->SendBuddyListMessage(&open);
        break;
    }
    case kPopupSendURL:
        OpenSendURL(uin, person->GetDisplayName(), nullptr);
        break;
    case kPopupHistory: {
        BMessage history(BUDDY_OPEN_HISTORY);
        history.AddInt32("UIN", static_cast<int32>(uin));
        windows->SendBuddyListMessage(&history);
        break;
    }
    case kPopupAwayMessage: {
        BMessage fetch(BUDDY_GET_AWAY_MESSAGE);
        fetch.AddInt32("UIN", static_cast<int32>(uin));
        fetch.AddString("nick", person->GetDisplayName());
        windows->SendBuddyListMessage(&fetch);
        break;
    }
    case kPopupAuthorize: {
        BMessage grant(ICQ_GRANT_AUTH);
        grant.AddInt32("UIN", static_cast<int32>(uin));
        fManager->icq->PostMessage(&grant);
        break;
    }
    case kPopupNotify: {
        BMessage notify(BUDDY_SET_NOTIFY);
        notify.AddInt32("UIN", static_cast<int32>(uin));
        // Sends the state wanted, the opposite of the current one. The item itself isn't changed
        // here.
        notify.AddBool("enabled", !person->GetOnlineNotify());
        windows->SendBuddyListMessage(&notify);
        break;
    }
    case kPopupRemove: {
        BMessage remove(BUDDY_REMOVE_CONTACT);
        remove.AddInt32("UIN", static_cast<int32>(uin));
        windows->SendBuddyListMessage(&remove);
        break;
    }
    default:
        break;
    }
}

void ClickableListView::OpenSendURL(uint32 uin, const char* name, BMessage* drop) {
    uint32 encoding = fManager->defaultEncoding;
    if (!fManager->people || !fManager->people->FindEncodingForUIN(uin, encoding)) {
        // The lookup writes into encoding, so the default is set again in case a failed lookup
        // left something else there.
        encoding = fManager->defaultEncoding;
    }
    BRect frame(0, 0, 256, 158);
    fManager->windowManager->MakeDialogFrame(frame, Window());
    auto* window = new SendURLWindow(frame, uin, name, encoding, fManager);
    if (drop) {
        // The window's own thread starts with Show, so until then the drop can be handled by a
        // direct call from this thread. This must stay ahead of Show.
        window->MessageReceived(drop);
    }
    fManager->windowManager->AddGeneralWindow(window);
    window->Show();
}

// Returns an empty text over a group header or below the last row, where the cast gives null. For
// a contact it builds three lines: the name, the number and the status.
std::string ClickableListView::ToolTipAt(BPoint where) {
    auto* person = dynamic_cast<PeopleItem*>(ItemAt(IndexOf(where)));
    if (!person || !fManager || !fManager->locale) {
        return {};
    }
    Locale* locale = fManager->locale;
    std::string text;
    {
        BAutolock guard(person->ItemLock());
        // The name is copied while the item's lock is held, and the rest works on the copy.
        text = person->GetDisplayName();
    }
    text +=
        std::string("\n") + locale->FindString("label40") + ": " + std::to_string(person->GetUIN());
    text += std::string("\n") + locale->FindString("text20") + ": " +
            locale->FindString(StatusTextKey(person->GetStatus()));
    return text;
}

void ClickableListView::MouseMoved(BPoint where, uint32, const BMessage* dragMessage) {
    if (IsBookmarkMessage(dragMessage, false)) {
        Select(IndexOf(where));
    }
}

// Takes over only B_SIMPLE_DATA and leaves other messages to the base class. A drop on a group
// header selects it but opens nothing.
void ClickableListView::MessageReceived(BMessage* message) {
    if (message->what != B_SIMPLE_DATA) {
        BOutlineListView::MessageReceived(message);
        return;
    }
    if (!IsBookmarkMessage(message, true)) {
        return;
    }
    BPoint drop;
    if (message->FindPoint("_drop_point_", &drop) != B_OK) {
        return;
    }
    // The drop point is in screen coordinates, while IndexOf expects the list's own.
    const int32 row = IndexOf(ConvertFromScreen(drop));
    if (row < 0) {
        return;
    }
    Select(row);
    if (auto* person = dynamic_cast<PeopleItem*>(ItemAt(row))) {
        OpenSendURL(person->GetUIN(), person->GetDisplayName(), message);
    }
}

// ---- The container -----------------------------------------------------------------------

BuddyListView::BuddyListView(BRect frame, ZManager* manager)
    : BView(frame, "BuddyListView", B_FOLLOW_ALL, B_WILL_DRAW | B_PULSE_NEEDED) {
    SetViewColor(kListBackground);
    BRect bounds = Bounds();
    // Leaves one pixel at the top for the line from Draw and 14 at the right for the vertical
    // scroll bar, which BScrollView adds outside its target. With bounds from 0 to 200 the list
    // ends at 186.
    BRect listFrame(bounds.left, bounds.top + 1, bounds.right - 14, bounds.bottom);
    fList = new ClickableListView(listFrame, "online_list", B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL,
                                  manager);
    BFont font(be_plain_font);
    font.SetSize(12);
    fList->SetFont(&font);
    // The scroll view becomes the list's parent, so the view tree deletes both and fList needs no
    // delete.
    AddChild(new BScrollView("scroller2", fList, B_FOLLOW_ALL, 0, false, true, B_NO_BORDER));
}

void BuddyListView::Draw(BRect) {
    SetHighColor(156, 154, 156);
    StrokeRect(Bounds());
}
