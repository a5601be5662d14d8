/*
 * Lists the users a directory search finds, one row per report, above a strip that tells how the
 * search stands. SearchResultsWindow receives the search messages, drops those carrying another
 * search's SEARCH_ID and turns the rest into rows or an end state. The strip's `searching` flag
 * decides whether reports still count: failure, completion and expiry lower it, and a new search
 * raises it. The list posts its selection to the window, which enables the buttons; buttons and
 * popup menu send the same two commands, which act on the selected row and go to the contact list
 * through the window manager.
 */
#include "ResultsWindow.h"

#include <Font.h>
#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <ScrollBar.h>
#include <StringView.h>
#include <UTF8.h>

#include "BarberPole.h"
#include "ChatWindow.h"
#include "Globals.h"
#include "Locale.h"
#include "MiscStuff.h"
#include "PeopleData.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr float kStripHeight = 14;
constexpr float kMargin = 5;
constexpr float kButtonHeight = 24;
constexpr float kButtonWidth = 80;
constexpr float kSpinnerRoom = 60;
const rgb_color kPanel = {216, 216, 216, 255};
const rgb_color kStripColor = {230, 230, 230, 255};

// Not movable, header text truncated, widths told to the rows; sortable.
constexpr uint32 kColumnFlags =
    CLV_NOT_MOVABLE | CLV_HEADER_TRUNCATE | CLV_TELL_ITEMS_WIDTH | CLV_SORT_KEYABLE;
constexpr float kColumnMinWidth = 20;

struct ColumnLayout {
    const char* labelKey;
    float width;
};
// The order fixes the column numbers used elsewhere: 0 is read back by RowUin(), 1 is sent on as
// the nickname, 1 to 4 are filled from kFields and 5 holds the authorization text. Moving a column
// means changing those places too.
constexpr ColumnLayout kColumns[] = {{"label120", 65}, {"label121", 80},  {"label122", 45},
                                     {"label123", 70}, {"label124", 101}, {"label125", 40}};

const char* LocaleTextOf(Locale* locale, const char* key) {
    return locale ? locale->FindString(key) : "";
}

Locale* LocaleOf(ZManager* manager) {
    return manager ? manager->locale : nullptr;
}

// The height the list kit gives its row of labels for a font.
float LabelRowHeight(const BFont& font) {
    // For example, ascent 10.2, descent 2.6 and leading 0 add up to 12.8, which rounds up to 13
    // and gives a row of 18.
    font_height height = {0, 0, 0};
    font.GetHeight(&height);
    return std::ceil(height.ascent + height.descent + height.leading) + 5;
}

// A result's texts are in the contact's encoding when the user is on the
// contact list, else in the default one.
uint32 EncodingFor(ZManager* manager, uint32 uin) {
    const uint32 fallback = manager ? manager->defaultEncoding : kDefaultEncoding;
    uint32 listed = 0;
    // The contact's encoding must pass three tests: the user is listed, the entry is not the
    // "follow the default" marker, and a charset is known for it. Otherwise the fallback applies.
    if (manager && manager->people && manager->people->FindEncodingForUIN(uin, listed) &&
        listed != kFollowDefaultEncoding && zplatform::EncodingCharset(listed)) {
        return listed;
    }
    return fallback;
}

std::string Converted(uint32 encoding, const char* text) {
    const std::string raw = text ? text : "";
    // The limit allows three bytes of output per input byte plus one, so 10 bytes give 31; a
    // character up to U+FFFF needs at most three bytes in UTF-8. A null text becomes an empty one.
    return ChatWindow::ToUtf8(encoding, raw, static_cast<int32>(raw.size() * 3 + 1));
}

} // namespace

// ---- Progress strip ----------------------------------------------------------------------------

StatusView::StatusView(BRect frame, ZManager* manager)
    : BView(frame, "BuddyListStatus", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, B_WILL_DRAW),
      locale(LocaleOf(manager)) {
    SetFontSize(12);
    SetViewColor(kStripColor);
    Searching();
}

const char* StatusView::LocaleText(const char* key) const {
    return LocaleTextOf(locale, key);
}

// Sets the text without a redraw: the constructor calls it before the view is in a window, and
// Restart() invalidates for itself.
void StatusView::Searching() {
    text = LocaleText("text160");
    text << "…";
}

void StatusView::Restart() {
    count = 0;
    // Opens the strip to reports again; while this is false the window ignores results.
    searching = true;
    Searching();
    Invalidate();
}

void StatusView::SetFoundAnother() {
    ++count;
    text = LocaleText("text160");
    text << " (" << count << " " << LocaleText("text161") << ")";
    Invalidate();
}

void StatusView::SetDone(bool more) {
    searching = false;
    // When there are more matches than were sent, the count is left out. Otherwise a count of 1
    // takes "text164", a larger one "text165", and 0 shows "text165" without a number.
    if (more) {
        text = LocaleText("text162");
    } else {
        text = LocaleText("text163");
        text << " - ";
        if (count > 0) {
            text << count << " " << LocaleText(count == 1 ? "text164" : "text165") << " found.";
        } else {
            text << LocaleText("text165");
        }
    }
    Invalidate();
}

void StatusView::SetFailed() {
    searching = false;
    text = LocaleText("text1900");
    Invalidate();
}

void StatusView::SetExpired() {
    searching = false;
    text = LocaleText("text1901");
    Invalidate();
}

void StatusView::Draw(BRect) {
    const BRect bounds = Bounds();
    SetHighColor(156, 154, 156);
    StrokeLine(bounds.LeftTop(), BPoint(bounds.right, bounds.top));
    SetHighColor(0, 0, 0);
    SetLowColor(222, 219, 222);
    BFont font(be_plain_font);
    font.SetSize(11);
    SetFont(&font);
    // The spinner spans 4 to 50, so the text starts at 60 while searching and moves to 4
    // afterwards. Methods that change `searching` must therefore invalidate the view.
    const float left = bounds.left + (searching ? kSpinnerRoom : 4);
    DrawString(text.String(), BPoint(left, bounds.bottom - 2));
}

// ---- The list
// ------------------------------------------------------------------------------------

ResultsListView::ResultsListView(BRect frame, CLVContainerView** container, ZManager* manager)
    : ColumnListView(frame, container, "results", B_FOLLOW_ALL_SIDES,
                     B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE, B_SINGLE_SELECTION_LIST, false,
                     true, true, true, B_NO_BORDER, be_plain_font),
      popup(new BPopUpMenu("userpopup", false, true, B_ITEMS_IN_COLUMN)), manager(manager) {
    Locale* locale = LocaleOf(manager);
    BString add(LocaleTextOf(locale, "menuitem100"));
    add << "…";
    BString info(LocaleTextOf(locale, "menuitem101"));
    info << "…";
    popup->AddItem(new BMenuItem(add.String(), new BMessage(WINDOW_ADD_CONTACT)));
    popup->AddItem(new BMenuItem(info.String(), new BMessage(WINDOW_USER_INFO)));
}

ResultsListView::~ResultsListView() {
    // The popup is never attached to a parent, so the list has to free it; its items go with it.
    delete popup;
}

// Reads the number back from the text of column 0, with 0 meaning "no user". A null row, a row of
// another type, an empty text and trailing characters, as in "12a", all give 0.
uint32 ResultsListView::RowUin(const BListItem* row) {
    const auto* item = dynamic_cast<const CLVEasyItem*>(row);
    const char* text = item ? item->GetColumnContentText(0) : nullptr;
    if (!text || !*text) {
        return 0;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return *end == '\0' && value <= 0xFFFFFFFFul ? static_cast<uint32>(value) : 0;
}

void ResultsListView::MouseDown(BPoint where) {
    BPoint location;
    uint32 buttons = 0;
    GetMouse(&location, &buttons, true);
    if (!(buttons & B_SECONDARY_MOUSE_BUTTON)) {
        ColumnListView::MouseDown(where);
        return;
    }
    const int32 row = IndexOf(where);
    if (row < 0) {
        return;
    }
    // The commands act on the selection, so the clicked row has to be selected before the menu
    // opens.
    Select(row, false);
    if (RowUin(ItemAt(row)) == 0) {
        return; // the failure row has no one to act on
    }
    // The call blocks until the menu closes and is told not to deliver the item's message, so the
    // choice is posted by hand below. Null means nothing was chosen.
    BMenuItem* chosen = popup->Go(ConvertToScreen(where), false, false, false);
    if (chosen && chosen->Message() && Window()) {
        Window()->PostMessage(chosen->Message());
    }
}

void ResultsListView::SelectionChanged() {
    BMessage selection(SEARCH_SELECTION);
    const int32 row = CurrentSelection(0);
    // CurrentSelection() is negative when nothing is selected, which turns the buttons off just as
    // a row without a user does.
    selection.AddBool("enabled", row >= 0 && RowUin(ItemAt(row)) != 0);
    if (Window()) {
        Window()->PostMessage(&selection);
    }
}

// ---- Results view ----------------------------------------------------------------------------

ResultsView::ResultsView(BRect frame, ZManager* manager)
    : BView(frame, "ResultsView", B_FOLLOW_ALL_SIDES, B_WILL_DRAW), manager(manager) {
    SetViewColor(kPanel);
    const BRect bounds = Bounds();
    BString caption(LocaleText("label126"));
    caption << ":";
    auto* label = new BStringView(BRect(kMargin, 3, bounds.right - kMargin, 18), "resLabel",
                                  caption.String(), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    label->SetFont(be_bold_font);
    AddChild(label);

    // Laid out from the bottom edge: with a bottom of 200 the buttons span 172 to 195, which
    // leaves the margin of 5.
    const float buttonTop = bounds.bottom - kMargin - kButtonHeight + 1;
    // The list's own frame: the container adds the labels above and the
    // scroll bars right and below.
    const BRect listFrame(kMargin, 22 + LabelRowHeight(*be_plain_font),
                          bounds.right - kMargin - B_V_SCROLL_BAR_WIDTH,
                          buttonTop - kMargin - B_H_SCROLL_BAR_HEIGHT);
    // The constructor hands back the container that wraps the list with its labels and scroll
    // bars. That container, not the list, is what gets added to this view.
    list = new ResultsListView(listFrame, &container, manager);
    for (const ColumnLayout& column : kColumns) {
        list->AddColumn(new CLVColumn(LocaleText(column.labelKey), column.width, kColumnFlags,
                                      kColumnMinWidth));
    }
    AddChild(container);

    const BRect row(kMargin, buttonTop, bounds.right - kMargin, buttonTop + kButtonHeight - 1);
    addButton = new ZButton(BRect(row.left, row.top, row.left + kButtonWidth, row.bottom), "add",
                            LocaleText("addbutton"), new BMessage(WINDOW_ADD_CONTACT),
                            B_FOLLOW_LEFT | B_FOLLOW_BOTTOM);
    AddChild(addButton);
    addButton->ResizeRight(addButton->Frame());
    // Measured after the resize, so a wider "add" button pushes this one along instead of being
    // covered by it.
    const float infoLeft = addButton->Frame().right + 8;
    infoButton = new ZButton(BRect(infoLeft, row.top, infoLeft + kButtonWidth, row.bottom), "info",
                             LocaleText("userinfobutton"), new BMessage(WINDOW_USER_INFO),
                             B_FOLLOW_LEFT | B_FOLLOW_BOTTOM);
    AddChild(infoButton);
    infoButton->ResizeRight(infoButton->Frame());
    closeButton = new ZButton(BRect(row.right - kButtonWidth, row.top, row.right, row.bottom),
                              "close", LocaleText("closebutton"), new BMessage(WINDOW_CLOSE),
                              B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    AddChild(closeButton);
    closeButton->ResizeLeft(closeButton->Frame());
    EnableButtons(false);
}

const char* ResultsView::LocaleText(const char* key) const {
    return LocaleTextOf(LocaleOf(manager), key);
}

void ResultsView::EnableButtons(bool enabled) {
    addButton->SetEnabled(enabled);
    infoButton->SetEnabled(enabled);
}

// ---- Window
// --------------------------------------------------------------------------------------

SearchResultsWindow::SearchResultsWindow(BRect frame, ZManager* manager)
    : BWindow(frame, "", B_DOCUMENT_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, B_NOT_ZOOMABLE,
              B_CURRENT_WORKSPACE),
      manager(manager) {
    SetTitle(LocaleTextOf(LocaleOf(manager), "title6"));
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight);
    // SetSizeLimits() sets all four values, so the current maximums are read first and passed back
    // unchanged.
    SetSizeLimits(265, maxWidth, 125, maxHeight);
    SetPulseRate(1000000);

    const BRect bounds = Bounds();
    resultsView = new ResultsView(
        BRect(bounds.left, bounds.top, bounds.right, bounds.bottom - kStripHeight), manager);
    AddChild(resultsView);
    // Rectangle edges are inclusive: with a bottom of 300 the results end at 286 and the strip
    // covers 287 to 300, so the two share no pixel row.
    statusView = new StatusView(
        BRect(bounds.left, bounds.bottom - kStripHeight + 1, bounds.right, bounds.bottom), manager);
    AddChild(statusView);
    // Looked up by the name given in ResultsView; renaming that button would leave the window
    // without a default button.
    SetDefaultButton(dynamic_cast<BButton*>(resultsView->FindView("close")));
    StartSpinner();
}

SearchResultsWindow::~SearchResultsWindow() {
    Unregister();
    StopSpinner();
    // A list view does not delete its items, so the rows are freed here, while the list still
    // exists.
    ClearRows();
}

void SearchResultsWindow::StartSpinner() {
    // A new search can begin while the last one is still running; the spinner already there is
    // then kept.
    if (spinner) {
        return;
    }
    spinner = new BarberPole(BRect(4, 4, 50, 10), "spinner", B_FOLLOW_LEFT | B_FOLLOW_BOTTOM,
                             B_WILL_DRAW, 0);
    spinner->SetHighColor(0, 128, 0);
    statusView->AddChild(spinner);
    spinner->Start();
}

void SearchResultsWindow::StopSpinner() {
    if (!spinner) {
        return;
    }
    // The order matters: the animation stops first, and the view leaves its parent before it is
    // deleted. Clearing the pointer makes a second call harmless and lets StartSpinner() build a
    // new one.
    spinner->Stop();
    spinner->RemoveSelf();
    delete spinner;
    spinner = nullptr;
}

void SearchResultsWindow::ClearRows() {
    ResultsListView* list = resultsView->List();
    while (list->CountItems() > 0) {
        // RemoveItem() gives the row back to the caller, who must delete it. Working from the end
        // keeps the remaining indexes unchanged.
        delete list->RemoveItem(list->CountItems() - 1);
    }
    resultsView->EnableButtons(false);
}

bool SearchResultsWindow::IsCurrent(BMessage* message) const {
    const int32 id = message->GetInt32("SEARCH_ID", 0);
    // An id of 0 on either side matches everything. With a current search of 7, reports marked 7
    // or unmarked pass and one marked 8 is dropped.
    return id == 0 || searchId == 0 || id == searchId;
}

void SearchResultsWindow::SearchEnded() {
    // Stops only the spinner; callers must follow with SetDone(), SetFailed() or SetExpired(),
    // which lower the `searching` flag.
    StopSpinner();
}

void SearchResultsWindow::SetupNewSearch(BMessage* message) {
    ClearRows();
    newSearch = true;
    searchId = message ? message->GetInt32("SEARCH_ID", 0) : 0;
    statusView->Restart();
    StartSpinner();
}

void SearchResultsWindow::ParseIncomingResults(BMessage* message) {
    if (!statusView->IsSearching()) {
        return; // the search has ended: a late report changes nothing
    }
    ResultsListView* list = resultsView->List();
    if (message->GetBool("failed", false)) {
        // A failure replaces the rows found so far with a single disabled one.
        ClearRows();
        auto* failure = new SearchItem();
        failure->SetEnabled(false);
        list->AddItem(failure);
        SearchEnded();
        statusView->SetFailed();
        return;
    }
    // Only the first result of a search clears the list; later ones add to it.
    if (newSearch) {
        ClearRows();
        newSearch = false;
    }
    // The message carries the number as a signed value and the cast keeps its bits, so -294967296
    // is shown as 4000000000. Sending it on casts it back the same way.
    const uint32 uin = static_cast<uint32>(message->GetInt32("UIN", 0));
    const uint32 encoding = EncodingFor(manager, uin);
    auto* row = new CLVEasyItem(0, false, false, 0);
    row->SetColumnContent(0, BString().SetToFormat("%lu", static_cast<unsigned long>(uin)).String(),
                          true);
    static const char* const kFields[] = {"NICKNAME", "FIRSTNAME", "LASTNAME", "EMAIL"};
    for (int column = 1; column <= 4; ++column) {
        const char* text = nullptr;
        message->FindString(kFields[column - 1], &text);
        // Column 1 takes the first field name, hence the offset of one. A missing field gives an
        // empty cell.
        row->SetColumnContent(column, Converted(encoding, text).c_str(), true);
    }
    // The two cases differ in their leading spaces, two against three. Compared as plain text, the
    // rows without REQACK therefore come first whatever the translated words are.
    BString auth(message->GetBool("REQACK", false) ? "  " : "   ");
    auth << LocaleTextOf(LocaleOf(manager),
                         message->GetBool("REQACK", false) ? "text150" : "text151");
    row->SetColumnContent(5, auth.String(), true);
    list->AddItem(row);
    statusView->SetFoundAnother();
}

void SearchResultsWindow::SendToContactList(BMessage* message) {
    if (manager && manager->windowManager) {
        manager->windowManager->SendBuddyListMessage(message);
    }
}

void SearchResultsWindow::AddSelected() {
    ResultsListView* list = resultsView->List();
    // CurrentSelection(i) gives the i-th selected row and a negative value past the last one. The
    // list allows a single selection, so the loop runs at most once.
    for (int32 i = 0, row; (row = list->CurrentSelection(i)) >= 0; ++i) {
        auto* item = dynamic_cast<CLVEasyItem*>(list->ItemAt(row));
        const uint32 uin = ResultsListView::RowUin(item);
        // A non-zero result also proves that the cast succeeded, which is why `item` is used below
        // without a null test.
        if (!uin) {
            continue;
        }
        BMessage add(BUDDY_ADD_CONTACT);
        add.AddInt32("UIN", static_cast<int32>(uin));
        const char* nick = item->GetColumnContentText(1);
        if (nick && *nick) {
            add.AddString("NICKNAME", nick);
        }
        SendToContactList(&add);
    }
}

void SearchResultsWindow::OpenSelectedInfo() {
    ResultsListView* list = resultsView->List();
    for (int32 i = 0, row; (row = list->CurrentSelection(i)) >= 0; ++i) {
        auto* item = dynamic_cast<CLVEasyItem*>(list->ItemAt(row));
        const uint32 uin = ResultsListView::RowUin(item);
        if (!uin) {
            continue;
        }
        BMessage open(WINDOW_OPEN_USER);
        open.AddInt32("UIN", static_cast<int32>(uin));
        const char* nick = item->GetColumnContentText(1);
        if (nick && *nick) {
            // The key here is "nick", whereas the add request uses "NICKNAME".
            open.AddString("nick", nick);
        }
        open.AddInt32("wtype", WTYPE_INFO);
        open.AddMessenger("poswindow", BMessenger(this));
        SendToContactList(&open);
    }
}

void SearchResultsWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case SEARCH_RESULT:
        if (IsCurrent(message)) {
            ParseIncomingResults(message);
        }
        break;
    case SEARCH_DONE:
        // Once a search has failed or expired, a late completion must not overwrite the text that
        // says so.
        if (IsCurrent(message) && statusView->IsSearching()) {
            SearchEnded();
            statusView->SetDone(message->GetBool("MORE", false));
        }
        break;
    case SEARCH_EXPIRED:
        if (IsCurrent(message) && statusView->IsSearching()) {
            SearchEnded();
            statusView->SetExpired();
        }
        break;
    case SEARCH_OPEN_RESULTS:
        // Not checked with IsCurrent(), since this message brings the new search id.
        SetupNewSearch(message);
        break;
    case WINDOW_ADD_CONTACT:
        AddSelected();
        break;
    case WINDOW_USER_INFO:
        OpenSelectedInfo();
        break;
    case SEARCH_SELECTION:
        resultsView->EnableButtons(message->GetBool("enabled", false));
        break;
    case B_CANCEL:
    case WINDOW_CLOSE:
        if (QuitRequested()) {
            // Quit() called from the window's own thread destroys the window and does not return,
            // so nothing may follow it here.
            Quit();
        }
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

void SearchResultsWindow::DispatchMessage(BMessage* message, BHandler* target) {
    if (IsEscapeKeyDown(message)) {
        // The key still goes on to its target; B_CANCEL waits in the queue and is handled after
        // it.
        PostMessage(B_CANCEL);
    }
    BWindow::DispatchMessage(message, target);
}

// The window manager learns of the close by a posted notice, so no other
// window's lock is taken here.
void SearchResultsWindow::Unregister() {
    // Both QuitRequested() and the destructor come here; `told` lets only the first one through,
    // so the contact list gets one notice.
    if (told || !manager || !manager->windowManager) {
        return;
    }
    told = true;
    manager->windowManager->CloseGeneralWindow(this, false);
    BMessage closed(SEARCH_RESULTS_CLOSED);
    closed.AddMessenger("window", BMessenger(this)); // which window it was
    SendToContactList(&closed);
}

bool SearchResultsWindow::QuitRequested() {
    Unregister();
    StopSpinner();
    return true;
}
