/*
 * Shows what the server tells about one user. The window asks for the details when it is made, and
 * its view builds three tabs, buttons and a progress strip once attached. The basic and the
 * extended reply arrive as separate messages, in either order; MessageReceived hands each to its
 * own update method, which fills rows and marks its half as done. When both halves are in, the
 * spinner goes. The contact list is told when the window opens, when it closes and when a reply
 * brings a nickname.
 */
#include "InfoWindow.h"

#include <Box.h>
#include <Font.h>
#include <Message.h>
#include <ScrollBar.h>
#include <ScrollView.h>
#include <StringView.h>
#include <TabView.h>
#include <TextView.h>
#include <UTF8.h>

#include "BarberPole.h"
#include "ChatWindow.h"
#include "Globals.h"
#include "Locale.h"
#include "MiscStuff.h"
#include "NotesEditor.h"
#include "PeopleData.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"
#include "protoICQ.h"

#include <string>

namespace {

constexpr float kGrowth = 18; // the window grows by this once its rows are laid out
constexpr float kMargin = 5;
constexpr float kRowHeight = 17;
constexpr float kLabelWidth = 112;
constexpr float kButtonHeight = 24;
constexpr float kStripHeight = 15;
constexpr float kSpinnerWidth = 52;
// The most bytes the profile view takes; the conversion capacity below follows from it as 3 *
// 16384 + 1 = 49153.
constexpr int32 kProfileLimit = 16384;
// Room for any reply text converted to UTF-8 (up to three bytes a byte).
constexpr int32 kTextCapacity = 3 * kProfileLimit + 1;
// A TIMEZONE of this value is treated like a missing one, so the row keeps its text.
constexpr int32 kUnknownTimezone = -50;

const rgb_color kPanel = {216, 216, 216, 255};
const rgb_color kStripColor = {230, 230, 230, 255};

// Without a locale every text is empty, which lets the window be built without a manager.
const char* LocaleText(Locale* locale, const char* key) {
    return locale ? locale->FindString(key) : "";
}

// Succeeds for an empty string as well, unlike FindNonEmpty, so callers that need content must
// test the text themselves.
bool FindText(BMessage* message, const char* field, BString& text) {
    const char* value = nullptr;
    if (message->FindString(field, &value) != B_OK || !value) {
        return false;
    }
    text = value;
    return true;
}

// A reply's empty string says nothing: the field keeps what it shows.
bool FindNonEmpty(BMessage* message, const char* field) {
    const char* value = nullptr;
    return message->FindString(field, &value) == B_OK && value && *value;
}

// Each CR LF pair and each lone CR becomes LF.
std::string UnixLineBreaks(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\r') {
            out += '\n';
            // The LF of a pair is skipped here, as it has been written already: "a\r\nb\rc"
            // becomes "a\nb\nc". At the end of the text p[1] is the closing zero, so the look
            // ahead stays inside the string.
            if (p[1] == '\n') {
                ++p;
            }
        } else {
            out += *p;
        }
    }
    return out;
}

uint32 ResolveEncoding(ZManager* manager, uint32 uin, uint32 encoding) {
    const uint32 fallback = manager ? manager->defaultEncoding : kDefaultEncoding;
    // An encoding that is given and has a charset wins. Otherwise the one listed for this user is
    // taken, if it is a real choice with a charset, and the manager's default comes last.
    if (encoding == kFollowDefaultEncoding || !zplatform::EncodingCharset(encoding)) {
        uint32 listed = 0;
        if (manager && manager->people && manager->people->FindEncodingForUIN(uin, listed) &&
            listed != kFollowDefaultEncoding && zplatform::EncodingCharset(listed)) {
            return listed;
        }
        return fallback;
    }
    return encoding;
}

} // namespace

// ---- Progress strip --------------------------------------------------------------------------

ZStatusView::ZStatusView(BRect frame, ZManager* manager)
    : BView(frame, "BuddyListStatus", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, B_WILL_DRAW),
      locale(manager ? manager->locale : nullptr) {
    SetFontSize(12);
    SetViewColor(kStripColor);
    text = LocaleText(locale, "text93");
    text << "…";
}

void ZStatusView::SetDone1() {
    basicDone = true;
    // Either half may finish first, so each setter looks at the other's flag: the final text
    // appears only when both are set, and until then an ellipsis shows that something is still
    // awaited.
    text = LocaleText(locale, extendedDone ? "text90" : "text91");
    if (!extendedDone) {
        text << "…";
    }
    Invalidate();
}

void ZStatusView::SetDone2() {
    extendedDone = true;
    text = LocaleText(locale, basicDone ? "text90" : "text92");
    if (!basicDone) {
        text << "…";
    }
    Invalidate();
}

void ZStatusView::Draw(BRect) {
    const BRect bounds = Bounds();
    SetHighColor(156, 154, 156);
    StrokeLine(bounds.LeftTop(), BPoint(bounds.right, bounds.top));
    SetHighColor(0, 0, 0);
    SetLowColor(222, 219, 222);
    BFont font(be_plain_font);
    font.SetSize(11);
    SetFont(&font);
    // While the spinner is there the text starts at 52 + 8 = 60 to clear it; once both replies are
    // in it moves to 4.
    const float left = bounds.left + (BothDone() ? 4 : kSpinnerWidth + 8);
    DrawString(text.String(), BPoint(left, bounds.bottom - 2));
}

// ---- Info view ---------------------------------------------------------------------------------

InfoView::InfoView(BRect frame, const char* name, uint32 uin, uint32 encoding, ZManager* manager)
    : BView(frame, name, B_FOLLOW_ALL_SIDES, B_WILL_DRAW), uin(uin), encoding(encoding),
      manager(manager), locale(manager ? manager->locale : nullptr) {
    SetViewColor(kPanel);
}

BView* InfoView::AddPage(BTabView* tabView, const char* name, const char* labelKey) {
    auto* page = new BView(tabView->ContainerView()->Bounds(), name, B_FOLLOW_ALL, B_WILL_DRAW);
    page->SetViewColor(kPanel);
    auto* tab = new BTab();
    tabView->AddTab(page, tab);
    tab->SetLabel(LocaleText(locale, labelKey));
    return page;
}

// Rows of a bold label and a plain value inside a labelled box; the box
// joins the page after its rows, as it frames them.
BStringView* InfoView::AddRows(BView* page, const char* boxKey, const char* const* labelKeys,
                               BStringView** values, int count) {
    BRect boxFrame = page->Bounds().InsetByCopy(kMargin, kMargin);
    auto* box = new BBox(boxFrame, boxKey, B_FOLLOW_ALL);
    box->SetLabel(LocaleText(locale, boxKey));
    BFont valueFont(be_plain_font);
    valueFont.SetSize(12);
    const float right = boxFrame.Width() - 8;
    for (int i = 0; i < count; ++i) {
        // In the box's coordinates the first row starts at 18 and the sixth (i = 5) at 18 + 5 * 17
        // = 103, ending at 119.
        const float top = 18 + i * kRowHeight;
        BString label(LocaleText(locale, labelKeys[i]));
        label << ":";
        auto* name = new BStringView(BRect(8, top, 8 + kLabelWidth, top + kRowHeight - 1),
                                     labelKeys[i], label.String());
        name->SetFont(be_bold_font);
        box->AddChild(name);
        const std::string valueName = std::string(labelKeys[i]) + ".value";
        // The pointers go into the caller's array so that replies can fill the rows later; the box
        // owns the views.
        values[i] = new BStringView(BRect(12 + kLabelWidth, top, right, top + kRowHeight - 1),
                                    valueName.c_str(), "", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
        values[i]->SetFont(&valueFont);
        box->AddChild(values[i]);
    }
    page->AddChild(box);
    return values[0];
}

void InfoView::AttachedToWindow() {
    BView::AttachedToWindow();
    // The rows need a little more room than the frame the window was made with.
    Window()->ResizeBy(0, kGrowth);
    // Read after the resize: the view follows all sides of the window, so the positions below come
    // from the grown frame.
    const BRect bounds = Bounds();
    // The layout is worked out from the bottom up. With a bottom of 300 the strip starts at 286,
    // the buttons take 257 to 280 and the tabs end at 252.
    const float stripTop = bounds.bottom - kStripHeight + 1;
    const float buttonTop = stripTop - kMargin - kButtonHeight;

    tabs = new BTabView(BRect(kMargin, kMargin, bounds.right - kMargin, buttonTop - kMargin),
                        "tab_view", B_WIDTH_AS_USUAL, B_FOLLOW_ALL);
    tabs->SetViewColor(kPanel);
    BView* infoPage = AddPage(tabs, "infoView", "label1");
    BView* extPage = AddPage(tabs, "extView", "label2");
    BView* notesPage = AddPage(tabs, "notesView", "label3");

    static const char* const kBasicLabels[] = {"label21", "label22", "label23",
                                               "label24", "label25", "label26"};
    static const char* const kExtendedLabels[] = {"label27", "label28", "label29",
                                                  "label30", "label31", "label32"};
    AddRows(infoPage, "label33", kBasicLabels, basic, 6);
    AddRows(extPage, "label34", kExtendedLabels, extended, 6);
    // The UIN is known before any reply, so its row is filled at once.
    basic[0]->SetText(BString().SetToFormat("%lu", static_cast<unsigned long>(uin)).String());

    BString caption(LocaleText(locale, "label20"));
    caption << ":";
    const BRect page = notesPage->Bounds();
    auto* heading = new BStringView(BRect(kMargin, kMargin, page.right - kMargin, kMargin + 15),
                                    "label20", caption.String());
    heading->SetFont(be_bold_font);
    notesPage->AddChild(heading);
    // The right edge leaves room for the scroll bar that BScrollView puts beside the text.
    BRect textFrame(kMargin, kMargin + 20, page.right - kMargin - B_V_SCROLL_BAR_WIDTH - 2,
                    page.bottom - kMargin - 2);
    profile = new BTextView(textFrame, "notes", textFrame.OffsetToCopy(0, 0).InsetByCopy(3, 3),
                            B_FOLLOW_ALL, B_WILL_DRAW);
    // Until a profile arrives the text is grey and cannot be selected; UpdateDisplay2 turns it
    // white and selectable.
    profile->MakeEditable(false);
    profile->SetStylable(false);
    profile->SetMaxBytes(kProfileLimit);
    profile->SetViewColor(kStripColor);
    profile->MakeSelectable(false);
    notesPage->AddChild(
        new BScrollView("notes_scroll_view", profile, B_FOLLOW_ALL, 0, false, true));

    AddChild(tabs);
    BuildButtons(BRect(bounds.left, buttonTop, bounds.right, buttonTop + kButtonHeight - 1));

    status = new ZStatusView(BRect(0, stripTop, bounds.right, bounds.bottom), manager);
    AddChild(status);
    spinner = new BarberPole(BRect(2, 3, kSpinnerWidth, status->Bounds().bottom - 2), "spinner",
                             B_FOLLOW_LEFT | B_FOLLOW_BOTTOM, B_WILL_DRAW, 0);
    status->AddChild(spinner);
    spinner->Start();
    tabs->Select(0);
}

void InfoView::BuildButtons(BRect row) {
    BString notesLabel(LocaleText(locale, "notesbutton"));
    notesLabel << "…";
    const float width = 80;
    closeButton =
        new ZButton(BRect(row.right - kMargin - width, row.top, row.right - kMargin, row.bottom),
                    "close", LocaleText(locale, "closebutton"), new BMessage(WINDOW_CLOSE),
                    B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    AddChild(closeButton);
    closeButton->ResizeLeft(closeButton->Frame());
    // Taken from the Close button's frame after ResizeLeft, so the gap of 8 holds whatever width
    // its translated label led to.
    const float addRight = closeButton->Frame().left - 8;
    addButton = new ZButton(BRect(addRight - width, row.top, addRight, row.bottom), "add",
                            LocaleText(locale, "addbutton"), new BMessage(WINDOW_ADD_CONTACT),
                            B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    AddChild(addButton);
    addButton->ResizeLeft(addButton->Frame());
    // Adding stays off until the basic reply is in; UpdateDisplay turns it on.
    addButton->SetEnabled(false);
    notesButton = new ZButton(BRect(kMargin, row.top, kMargin + width, row.bottom), "notes",
                              notesLabel.String(), new BMessage(INFO_OPEN_NOTES),
                              B_FOLLOW_LEFT | B_FOLLOW_BOTTOM);
    AddChild(notesButton);
    notesButton->ResizeRight(notesButton->Frame());
    // Needs the window, which is why the buttons are built from AttachedToWindow and not from the
    // constructor.
    Window()->SetDefaultButton(closeButton);
}

BString InfoView::Text(BMessage* message, const char* field) {
    const char* value = "";
    // A missing field leaves the empty string in place, so the result is then empty, not an error.
    message->FindString(field, &value);
    return BString(ChatWindow::ToUtf8(encoding, value ? value : "", kTextCapacity).c_str());
}

BString InfoView::UpdateDisplay(BMessage* message) {
    int32 number = 0;
    if (message->FindInt32("UIN", &number) == B_OK) {
        // Messages carry the UIN as a signed number, so it is turned back before printing:
        // 3000000000 travels as -1294967296.
        basic[0]->SetText(
            BString().SetToFormat("%lu", static_cast<unsigned long>(uint32(number))).String());
    }
    BString nick;
    static const char* const kFields[] = {"NICKNAME", "FIRSTNAME", "LASTNAME", "EMAIL"};
    for (int i = 0; i < 4; ++i) {
        if (FindNonEmpty(message, kFields[i])) {
            const BString text = Text(message, kFields[i]);
            // Row 0 holds the UIN, so field i belongs in row i + 1; NICKNAME goes to row 1 and
            // EMAIL to row 4.
            basic[i + 1]->SetText(text.String());
            if (i == 0) {
                nick = text;
            }
        }
    }
    bool authorize = false;
    if (message->FindBool("REQACK", &authorize) == B_OK) {
        basic[5]->SetText(authorize ? "Yes" : "No");
    }
    // The half counts as done even when the reply had no usable field, or the spinner would wait
    // for texts that are not coming.
    status->SetDone1();
    addButton->SetEnabled(true);
    FinishIfDone();
    return nick;
}

// Joins the parts as they came, before conversion; the caller converts the whole once.
// Springfield, IL and 62701 give "Springfield, IL  62701". With no part present it returns false
// and the row keeps its text.
bool InfoView::ComposeLocation(BMessage* message, BString& location) {
    BString city, state, zip;
    const bool hasCity = FindText(message, "CITY", city) && !city.IsEmpty();
    const bool hasState = FindText(message, "STATE", state) && !state.IsEmpty();
    const bool hasZip = FindText(message, "ZIP", zip) && !zip.IsEmpty();
    location = "";
    if (hasCity) {
        location << city;
    }
    if (hasState) {
        if (!location.IsEmpty()) {
            location << ", ";
        }
        location << state;
    }
    if (hasZip) {
        if (hasState) {
            location << "  ";
        }
        location << zip;
    }
    return hasCity || hasState || hasZip;
}

bool InfoView::ComposeTimezone(BMessage* message, BString& zone) {
    int32 hours = 0;
    if (message->FindInt32("TIMEZONE", &hours) != B_OK || hours == kUnknownTimezone) {
        return false;
    }
    const int32 minutes = message->GetInt32("TIMEZONE_MINUTES", 0);
    BString offset;
    offset.SetToFormat("%ld", static_cast<long>(hours));
    if (minutes != 0) {
        offset << ":" << BString().SetToFormat("%02ld", static_cast<long>(minutes));
    }
    // The plus is added by hand, as a negative number brings its own sign: 2 gives "GMT +2 hours",
    // and -3 with 30 minutes gives "GMT -3:30 hours".
    zone.SetToFormat("GMT %s%s hours", hours >= 0 ? "+" : "", offset.String());
    return true;
}

// An age of 30 with sex 1 gives "30/Female", and a missing age with sex 2 gives "Unknown/Male".
// The result is false when there is neither a sex nor an age other than 0, so a reply that says
// nothing leaves the row alone.
bool InfoView::ComposeAgeSex(BMessage* message, BString& ageSex) {
    int32 age = 0;
    int32 sex = 0;
    const bool hasAge = message->FindInt32("AGE", &age) == B_OK;
    const bool hasSex = message->FindInt32("SEX", &sex) == B_OK;
    ageSex = "";
    if (!hasAge) {
        ageSex = "Unknown";
    } else if (age != 0) {
        ageSex << age;
    }
    ageSex << "/";
    if (hasSex) {
        ageSex << (sex == 1 ? "Female" : sex == 2 ? "Male" : "Unknown");
        return true;
    }
    ageSex << "Unknown";
    return hasAge && age != 0;
}

void InfoView::UpdateDisplay2(BMessage* message) {
    if (FindNonEmpty(message, "HOMEPAGE")) {
        extended[0]->SetText(Text(message, "HOMEPAGE").String());
    }
    // Shared by the three composers; its content counts only when the call just made returned
    // true.
    BString composed;
    if (ComposeLocation(message, composed)) {
        extended[1]->SetText(
            ChatWindow::ToUtf8(encoding, composed.String(), kTextCapacity).c_str());
    }
    if (FindNonEmpty(message, "COUNTRYNAME")) {
        extended[2]->SetText(Text(message, "COUNTRYNAME").String());
    }
    if (FindNonEmpty(message, "PHONENUMBER")) {
        extended[3]->SetText(Text(message, "PHONENUMBER").String());
    }
    if (ComposeTimezone(message, composed)) {
        extended[4]->SetText(composed.String());
    }
    if (ComposeAgeSex(message, composed)) {
        extended[5]->SetText(composed.String());
    }
    const char* text = nullptr;
    // Unlike the rows above, an empty profile is accepted: it clears the text and still turns the
    // view white.
    if (message->FindString("PROFILE", &text) == B_OK && text) {
        const std::string converted = ChatWindow::ToUtf8(encoding, text, kTextCapacity);
        // Line breaks are replaced after the conversion, since in UTF-8 a CR byte is never part of
        // another character.
        profile->SetText(UnixLineBreaks(converted.c_str()).c_str());
        profile->SetViewColor(255, 255, 255);
        profile->MakeSelectable(true);
        profile->Invalidate();
    }
    status->SetDone2();
    FinishIfDone();
}

void InfoView::FinishIfDone() {
    if (status->BothDone()) {
        RemoveSpinner();
        // The strip is drawn again because its text moves into the space the spinner leaves.
        status->Invalidate();
    }
}

void InfoView::RemoveSpinner() {
    // Reached both when the replies are complete and when the window quits, so a second call must
    // find the null pointer and do nothing.
    if (!spinner) {
        return;
    }
    spinner->Stop();
    // The view is taken out of its parent before it is deleted, so the strip does not keep a
    // pointer to it.
    spinner->RemoveSelf();
    delete spinner;
    spinner = nullptr;
}

// ---- Window ------------------------------------------------------------------------------------

InfoWindow::InfoWindow(BRect frame, uint32 uin, const char* nick, ZManager* manager,
                       uint32 encoding)
    : BWindow(frame, "", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE),
      nickname(nick ? nick : ""), uin(uin), manager(manager) {
    BString title(LocaleText(manager ? manager->locale : nullptr, "text80"));
    title << ": " << nickname;
    SetTitle(title.String());

    if (manager && manager->icq) {
        BMessage request(ICQ_EXT_USER_INFO);
        request.AddInt32("UIN", static_cast<int32>(uin));
        // Posting does not wait for the answer; the replies come in later through MessageReceived.
        manager->icq->PostMessage(&request);
    }
    // The encoding is settled once here, and the view uses it for every later reply.
    infoView =
        new InfoView(Bounds(), "InfoView", uin, ResolveEncoding(manager, uin, encoding), manager);
    AddChild(infoView);

    BMessage opened(WINDOW_USER_OPENED);
    opened.AddInt32("uin", static_cast<int32>(uin));
    opened.AddInt32("wtype", WTYPE_INFO);
    opened.AddPointer("new_window", this);
    SendToContactList(&opened);
}

void InfoWindow::SendToContactList(BMessage* message) {
    if (manager && manager->windowManager) {
        manager->windowManager->SendBuddyListMessage(message);
    }
}

// A window quit without QuitRequested still leaves the registry.
InfoWindow::~InfoWindow() {
    TellClosed();
}

void InfoWindow::TellClosed() {
    // Both QuitRequested and the destructor come here; the flag makes sure the contact list hears
    // of the closing once.
    if (!told) {
        told = true;
        BMessage closed(WINDOW_USER_CLOSED);
        closed.AddInt32("wtype", WTYPE_INFO);
        closed.AddInt32("uin", static_cast<int32>(uin));
        closed.AddMessenger("window", BMessenger(this)); // which window it was
        SendToContactList(&closed);
    }
}

// The closed notice is posted, so no other window's lock is taken here.
bool InfoWindow::QuitRequested() {
    infoView->RemoveSpinner();
    TellClosed();
    return true;
}

void InfoWindow::DispatchMessage(BMessage* message, BHandler* target) {
    // Escape is caught before it reaches the focused view. It is posted as B_CANCEL, so the window
    // closes in a later turn of its loop and not in the middle of dispatching this key.
    if (IsEscapeKeyDown(message)) {
        PostMessage(B_CANCEL);
        return;
    }
    BWindow::DispatchMessage(message, target);
}

void InfoWindow::AddPerson() {
    BMessage add(BUDDY_ADD_CONTACT);
    add.AddInt32("UIN", static_cast<int32>(uin));
    // An empty nickname is left out, so the receiver can tell that none is known.
    if (!nickname.IsEmpty()) {
        add.AddString("NICKNAME", nickname.String());
    }
    SendToContactList(&add);
}

void InfoWindow::OpenNotes() {
    // The size wanted for the notes window; without a window manager it opens at this very frame.
    BRect frame(0, 0, 300, 200);
    if (manager && manager->windowManager) {
        manager->windowManager->MakeDialogFrame(frame, static_cast<BWindow*>(this));
    }
    auto* notes = new NotesEditor(frame, uin, nickname.String(), manager);
    if (manager && manager->windowManager) {
        // Registered before Show starts the new window's thread.
        manager->windowManager->AddGeneralWindow(notes);
    }
    notes->Show();
}

void InfoWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case WINDOW_ADD_CONTACT:
        AddPerson();
        break;
    case BUDDY_ADD_CONTACT:
        SendToContactList(message);
        break;
    case B_CANCEL:
    case WINDOW_CLOSE:
        // Quit does not ask QuitRequested by itself, so it is called here to stop the spinner and
        // send the closed notice. Quit then destroys the window, so nothing after it may use a
        // member.
        QuitRequested();
        Quit();
        break;
    case ICQ_EXT_USER_INFO:
        infoView->UpdateDisplay2(message);
        break;
    case ICQ_USER_INFO: {
        // The reply goes to the view first, which returns the converted nickname, or an empty text
        // if the reply had none; the contact list thus gets UTF-8.
        const BString nick = infoView->UpdateDisplay(message);
        // Only a real nickname renames the contact: an empty one would blank it.
        if (!nick.IsEmpty()) {
            nickname = nick;
            BMessage updated(INFO_USER_UPDATED);
            updated.AddInt32("UIN", static_cast<int32>(uin));
            updated.AddString("NICKNAME", nick.String());
            SendToContactList(&updated);
        }
        break;
    }
    case INFO_OPEN_NOTES:
        OpenNotes();
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}
