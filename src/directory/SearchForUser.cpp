/*
 * Shows a form with three search modes and turns the chosen one into messages for other windows
 * and the ICQ session. A radio button's message reaches SetMode, which records the mode and
 * enables the fields that belong to it. The search button leads to StartSearch, which branches on
 * that mode. A UIN lookup goes to the window manager as a request to open a user window, while a
 * name or e-mail search is numbered and sent to the session. The window stays open throughout and
 * reports itself closed to the window manager when it goes.
 */
#include "SearchForUser.h"

#include "MiscStuff.h"

#include <Alert.h>
#include <Box.h>
#include <CheckBox.h>
#include <Font.h>
#include <Message.h>
#include <TextControl.h>
#include <View.h>

#include "Globals.h"
#include "Locale.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"
#include "protoICQ.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr float kMargin = 8;
constexpr float kIndent = 22; // fields sit under their radio button
constexpr float kFieldHeight = 19;
constexpr float kRowStep = 21;
constexpr float kButtonWidth = 75;
constexpr float kButtonHeight = 24;
constexpr int32 kUinDigits = 10; // 4294967295

} // namespace

// BuildLayout has to run before SetMode, which dereferences the fields and radio buttons created
// there. Without an opener, or with one not attached to a window, contactListWindow stays an
// invalid messenger.
SearchUserWindow::SearchUserWindow(BRect frame, BView* opener, ZManager* manager)
    : BWindow(frame, "", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE),
      manager(manager) {
    SetTitle(Text("title7"));
    if (opener && opener->Window()) {
        contactListWindow = BMessenger(opener->Window());
    }
    BuildLayout();
    SetMode(kByUin);
}

SearchUserWindow::~SearchUserWindow() {
    Unregister();
}

void SearchUserWindow::Unregister() {
    // QuitRequested and the destructor both come here. The flag is set before the call, so the
    // second visit does nothing.
    if (!unregistered && manager && manager->windowManager) {
        unregistered = true;
        manager->windowManager->CloseGeneralWindow(this, false);
    }
}

bool SearchUserWindow::QuitRequested() {
    Unregister();
    return true;
}

const char* SearchUserWindow::Text(const char* key) const {
    return manager && manager->locale ? manager->locale->FindString(key) : "";
}

BTextControl* SearchUserWindow::AddField(BView* parent, float top, const char* name,
                                         const char* labelKey) {
    const BRect bounds = parent->Bounds();
    auto* field =
        new BTextControl(BRect(kIndent, top, bounds.right - kMargin, top + kFieldHeight), name,
                         Text(labelKey), "", nullptr, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    BFont font(be_plain_font);
    font.SetSize(11);
    field->SetFont(&font);
    // The label is measured after the font is set, since the width depends on it. A label 30 wide
    // gets the minimum divider of 40, one 50 wide gets 58.
    field->SetDivider(std::max(40.0f, field->StringWidth(Text(labelKey)) + 8));
    parent->AddChild(field);
    return field;
}

void SearchUserWindow::BuildLayout() {
    const BRect bounds = Bounds();
    auto* back = new BView(bounds, "SearchView", B_FOLLOW_ALL, B_WILL_DRAW);
    back->SetViewColor(216, 216, 216);
    AddChild(back);

    auto radio = [&](float top, const char* name, const char* labelKey, uint32 what) {
        std::string label = Text(labelKey);
        label += ":";
        auto* button = new BRadioButton(BRect(kMargin, top, bounds.right - kMargin, top + 17), name,
                                        label.c_str(), new BMessage(what));
        back->AddChild(button);
        return button;
    };
    float top = kMargin;
    uinRadio = radio(top, "UIN", "label130", SEARCH_BY_UIN);
    // The argument itself moves top, so the order of these calls is the layout. From 8 for the
    // first radio button it goes to 29 for the UIN field, 56 for the name button, 77, 98 and 119
    // for the name fields, then 146 and 167 for the e-mail pair.
    uinField = AddField(back, top += kRowStep, "uinfield", "label131");
    uinField->SetMaxBytes(kUinDigits + 4); // room for stray blanks, not for pages of text
    nameRadio = radio(top += kRowStep + 6, "NAME", "label132", SEARCH_BY_NAME);
    nickField = AddField(back, top += kRowStep, "NICK", "label133");
    firstField = AddField(back, top += kRowStep, "FIRST", "label134");
    lastField = AddField(back, top += kRowStep, "LAST", "label135");
    emailRadio = radio(top += kRowStep + 6, "EMAIL", "label136", SEARCH_BY_EMAIL);
    emailField = AddField(back, top += kRowStep, "emailfield", "label137");
    uinRadio->SetValue(1);

    const float buttonTop = bounds.bottom - kMargin - kButtonHeight;
    back->AddChild(new BBox(BRect(kMargin, buttonTop - 8, bounds.right - kMargin, buttonTop - 7),
                            "divider", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM));
    const float right = bounds.right - kMargin;
    auto* search = new ZButton(
        BRect(right - kButtonWidth, buttonTop, right, buttonTop + kButtonHeight), "search",
        Text("button4"), new BMessage(SEARCH_START), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    back->AddChild(search);
    search->ResizeLeft(search->Frame());
    // The frame is read again after ResizeLeft, so the Cancel button is placed beside the width
    // the search button really ended up with.
    const float cancelRight = search->Frame().left - 10;
    auto* cancel = new ZButton(
        BRect(cancelRight - kButtonWidth, buttonTop, cancelRight, buttonTop + kButtonHeight),
        "Cancel", Text("cancelbutton"), new BMessage(B_CANCEL), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    back->AddChild(cancel);
    cancel->ResizeLeft(cancel->Frame());
    SetDefaultButton(search);
}

// Keeps mode, enabled fields, radio buttons and keyboard focus in step. Fields of the other modes
// are disabled but keep their text, so switching back loses nothing.
void SearchUserWindow::SetMode(int32 newMode) {
    mode = newMode;
    uinField->SetEnabled(mode == kByUin);
    for (BTextControl* field : {nickField, firstField, lastField}) {
        field->SetEnabled(mode == kByName);
    }
    emailField->SetEnabled(mode == kByEmail);
    BRadioButton* chosen = mode == kByUin ? uinRadio : mode == kByName ? nameRadio : emailRadio;
    // After a click the button is already on. Setting it from code also switches off its sibling
    // radio buttons.
    if (!chosen->Value()) {
        chosen->SetValue(1);
    }
    BTextControl* focus = mode == kByUin ? uinField : mode == kByName ? nickField : emailField;
    focus->MakeFocus(true);
}

// Trims blanks at both ends, then checks and converts digit by digit. " 123 " gives 123, while "12
// 34", "0" and "4294967296" give nothing. Leading zeros count towards the ten-digit limit.
std::optional<uint32> SearchUserWindow::ParseUin(const char* text) {
    if (!text) {
        return std::nullopt;
    }
    std::string digits(text);
    // The unsigned parameter matters: isspace is undefined for negative values, which bytes of
    // non-ASCII text can be where char is signed.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!digits.empty() && blank(digits.back())) {
        digits.pop_back();
    }
    const size_t start = std::find_if_not(digits.begin(), digits.end(), blank) - digits.begin();
    digits.erase(0, start);
    if (digits.empty() || digits.size() > static_cast<size_t>(kUinDigits)) {
        return std::nullopt;
    }
    // Ten digits make at most 9999999999, which fits in 64 bits, so the sum cannot overflow before
    // the range check below.
    uint64 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64>(c - '0');
    }
    if (value == 0 || value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<uint32>(value);
}

int32 SearchUserWindow::NextSearchId() {
    // Atomic because windows run in their own threads and may ask at the same time.
    static std::atomic<int32> last{0};
    int32 id = ++last;
    if (id <= 0) { // wrapped round: 0 means "untagged"
        last = 1;
        id = 1;
    }
    return id;
}

// Go with a null invoker returns at once, so the window keeps handling messages while the alert is
// up.
void SearchUserWindow::ShowAlert(const char* text) {
    auto* alert = new BAlert("", text, "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    alert->Go(nullptr);
}

void SearchUserWindow::StartSearch() {
    // The request starts with empty texts and zero lengths for the whole set of fields, so a
    // search by e-mail still carries the name fields. They must exist beforehand because the
    // Replace calls below fail on a missing field.
    BMessage request(SEARCH_RESULT);
    for (const char* field : {"EMAIL", "FIRSTNAME", "LASTNAME", "NICKNAME"}) {
        request.AddString(field, "");
    }
    for (const char* field : {"LENGTH_EMAIL", "LENGTH_FIRST", "LENGTH_LAST", "LENGTH_NICK"}) {
        request.AddInt32(field, 0);
    }
    auto set = [&](const char* field, const char* lengthField, const char* text) {
        request.ReplaceString(field, text);
        // The length counts bytes without the terminating zero: "Ann" gives 3, and an accented
        // letter in UTF-8 counts as two.
        request.ReplaceInt32(lengthField, static_cast<int32>(std::strlen(text)));
    };
    switch (mode) {
    case kByUin:
        // A UIN lookup needs no directory search, so the prepared request is dropped here.
        LookUpUin();
        return;
    case kByName:
        // One filled field out of the three is enough.
        if (!*nickField->Text() && !*firstField->Text() && !*lastField->Text()) {
            ShowAlert(Text("text171"));
            nickField->MakeFocus(true);
            return;
        }
        set("NICKNAME", "LENGTH_NICK", nickField->Text());
        set("FIRSTNAME", "LENGTH_FIRST", firstField->Text());
        set("LASTNAME", "LENGTH_LAST", lastField->Text());
        break;
    case kByEmail:
        if (!*emailField->Text()) {
            ShowAlert(Text("text172"));
            emailField->MakeFocus(true);
            return;
        }
        set("EMAIL", "LENGTH_EMAIL", emailField->Text());
        break;
    default:
        return;
    }
    SearchDirectory(&request);
}

void SearchUserWindow::LookUpUin() {
    const char* text = uinField->Text();
    // Empty text and an invalid number get different alerts, and both put the focus back in the
    // field.
    if (!*text) {
        ShowAlert(Text("text170"));
        uinField->MakeFocus(true);
        return;
    }
    const std::optional<uint32> uin = ParseUin(text);
    if (!uin) {
        ShowAlert(Text("text1902"));
        uinField->MakeFocus(true);
        return;
    }
    BMessage open(WINDOW_OPEN_USER);
    // UINs above 2147483647 turn negative in the message: 4294967295 travels as -1. A reader has
    // to cast the value back to uint32.
    open.AddInt32("UIN", static_cast<int32>(*uin));
    open.AddInt32("wtype", WTYPE_INFO);
    open.AddMessenger("poswindow", contactListWindow);
    if (manager && manager->windowManager) {
        manager->windowManager->SendBuddyListMessage(&open);
    }
}

// The results window is told before the session is asked, and both carry the
// search's number: its rows then come from this search alone, even while
// reports of an earlier one are still on their way.
void SearchUserWindow::SearchDirectory(BMessage* request) {
    // Both receivers are checked before either message goes out, so no results window is requested
    // for a search that cannot be sent.
    if (!manager || !manager->windowManager || !manager->icq) {
        return;
    }
    const int32 id = NextSearchId();
    BMessage open(SEARCH_OPEN_RESULTS);
    open.AddInt32("SEARCH_ID", id);
    manager->windowManager->SendBuddyListMessage(&open);
    request->AddInt32("SEARCH_ID", id);
    manager->icq->PostMessage(request);
}

void SearchUserWindow::DispatchMessage(BMessage* message, BHandler* target) {
    // Caught before normal dispatch, so Escape works whichever field has the focus and takes the
    // same path as the Cancel button.
    if (IsEscapeKeyDown(message)) {
        PostMessage(B_CANCEL);
        return;
    }
    BWindow::DispatchMessage(message, target);
}

void SearchUserWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case SEARCH_BY_UIN:
        SetMode(kByUin);
        break;
    case SEARCH_BY_NAME:
        SetMode(kByName);
        break;
    case SEARCH_BY_EMAIL:
        SetMode(kByEmail);
        break;
    case SEARCH_START:
        StartSearch();
        break;
    case B_CANCEL:
        if (QuitRequested()) {
            // Quit destroys the window, so no member may be used after it.
            Quit();
        }
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}
