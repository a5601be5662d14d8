/*
 * Lets the user edit their own published details on three tabs and send them to the server.
 * Construction builds the controls, fills a few from the saved settings and asks the session for
 * the published details. Until ShowDetails has received those, the Update button is disabled,
 * because saving would send the blank fields over them. Save writes some settings, then posts the
 * details as two messages, and TakeResult counts the answers before it reports the outcome and, on
 * success, closes the window. Texts pass through Incoming and Outgoing, which convert between the
 * session's encoding and the UTF-8 of the controls.
 */
#include "UpdateInfo.h"

#include <Alert.h>
#include <Font.h>
#include <Menu.h>
#include <MenuField.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <ScrollBar.h>
#include <ScrollView.h>
#include <StringView.h>
#include <TabView.h>
#include <TextControl.h>
#include <TextView.h>

#include "ChatWindow.h"
#include "Globals.h"
#include "Locale.h"
#include "MiscStuff.h"
#include "Prefs.h"
#include "Timezone.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"
#include "icq2000/Country.h"
#include "protoICQ.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32 kUpdate = 0; // the Update button's message
constexpr float kMargin = 6;
constexpr float kRow = 23;
constexpr float kFieldHeight = 20;
constexpr float kDivider = 75;
constexpr float kButtonWidth = 75;
constexpr float kButtonHeight = 24;
constexpr int32 kProfileBytes = 254;
const rgb_color kPanel = {216, 216, 216, 255};

const char* LocaleText(ZManager* manager, const char* key) {
    return manager && manager->locale ? manager->locale->FindString(key) : "";
}

std::string Labelled(ZManager* manager, const char* key) {
    std::string label = LocaleText(manager, key);
    label += ":";
    return label;
}

// A decimal number at the start of the text, or 0.
int32 NumberIn(const char* text) {
    if (!text) {
        return 0;
    }
    const long value = std::strtol(text, nullptr, 10);
    // "42 years" gives 42, while "-5", "100000" and plain words give 0. A number too big for long
    // is clamped by strtol and fails this check too, so the cast cannot cut off digits.
    return value > 0 && value < 100000 ? static_cast<int32>(value) : 0;
}

} // namespace

// The match function MarkCountry hands to the country list. The untyped argument must point to an
// int16, as the cast relies on it.
bool global_code_find(CountryMenuItem* item, void* code) {
    return item && code && item->code == *static_cast<int16*>(code);
}

UpdateInfoWindow::UpdateInfoWindow(BRect frame, ZManager* manager)
    : BWindow(frame, "Update Info", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
              B_CURRENT_WORKSPACE),
      manager(manager) {
    // The views come first, because Load writes into the controls and menu items they create.
    BuildViews();
    nick->MakeFocus(true);
    Load();
}

BView* UpdateInfoWindow::AddPage(const char* name) {
    // Looked up by name, so the tab view must already be attached to the window under "tab_view"
    // when the first page is added.
    auto* tabs = static_cast<BTabView*>(FindView("tab_view"));
    auto* page = new BView(tabs->ContainerView()->Bounds(), "stuff", B_FOLLOW_ALL, B_WILL_DRAW);
    page->SetViewColor(kPanel);
    auto* tab = new BTab();
    tabs->AddTab(page, tab);
    // A BTab keeps its label as the name of its view, so the label can be set only after AddTab
    // has given it one. The page then no longer answers to "stuff".
    tab->SetLabel(name);
    return page;
}

BTextControl* UpdateInfoWindow::AddField(BView* page, BRect frame, const char* name,
                                         const char* key, int32 maxBytes) {
    auto* field = new BTextControl(frame, name, Labelled(manager, key).c_str(), "", nullptr);
    BFont font(be_bold_font);
    font.SetSize(11);
    field->SetFont(&font);
    // The divider grows with long labels: a width of 60 keeps the usual 75, a width of 90 gives
    // 98. The font is set earlier because the measurement depends on it.
    field->SetDivider(std::max(kDivider, field->StringWidth(field->Label()) + 8));
    // A limit of 0 means the field's length is left alone.
    if (maxBytes > 0) {
        field->SetMaxBytes(maxBytes);
    }
    page->AddChild(field);
    return field;
}

BMenuField* UpdateInfoWindow::AddMenuField(BView* page, BRect frame, const char* key, BMenu* menu) {
    auto* field = new BMenuField(frame, "st", Labelled(manager, key).c_str(), menu);
    BFont font(be_bold_font);
    font.SetSize(11);
    field->SetFont(&font);
    // The divider is fixed here and not fitted to the label. Callers that need another one set it
    // on the returned field.
    field->SetDivider(kDivider);
    page->AddChild(field);
    return field;
}

void UpdateInfoWindow::BuildViews() {
    const BRect bounds = Bounds();
    auto* back = new BView(bounds, "windowBack", B_FOLLOW_ALL, B_WILL_DRAW);
    back->SetViewColor(kPanel);
    AddChild(back);
    // The buttons are measured up from the bottom edge, and the tab view gets the height that
    // remains above them.
    const float buttonTop = bounds.bottom - kMargin - kButtonHeight;
    auto* tabs = new BTabView(BRect(kMargin, kMargin, bounds.right - kMargin, buttonTop - kMargin),
                              "tab_view", B_WIDTH_AS_USUAL, B_FOLLOW_ALL);
    tabs->SetViewColor(kPanel);
    back->AddChild(tabs);

    const float width = tabs->ContainerView()->Bounds().Width();
    const float full = width - kMargin;
    const float half = (width - kMargin) / 2;
    // Row 0 starts at 6 and row 3 at 75. A field in row 3 ends at 94, and the next row begins at
    // 98.
    auto row = [](int index) { return kMargin + index * kRow; };
    auto frame = [&](float left, float right, int index) {
        return BRect(left, row(index), right, row(index) + kFieldHeight - 1);
    };

    BView* normal = AddPage("Normal");
    nick = AddField(normal, frame(kMargin, full, 0), "nick", "label150", 20);
    first = AddField(normal, frame(kMargin, full, 1), "first", "label151", 20);
    last = AddField(normal, frame(kMargin, full, 2), "last", "label152", 20);
    email = AddField(normal, frame(kMargin, full, 3), "email", "label153", 30);
    // A BPopUpMenu is in radio mode by default, so marking one item unmarks the others. MarkSex,
    // MarkCountry and the authorization choice depend on this.
    auto* authMenu = new BPopUpMenu("auth");
    auto* yes = new BMessage(INFO_SET_AUTH);
    yes->AddBool("auth", true);
    auto* no = new BMessage(INFO_SET_AUTH);
    no->AddBool("auth", false);
    authYes = new BMenuItem(LocaleText(manager, "menuitem140"), yes);
    authNo = new BMenuItem(LocaleText(manager, "menuitem141"), no);
    authMenu->AddItem(authYes);
    authMenu->AddItem(authNo);
    BMenuField* authField = AddMenuField(normal, frame(kMargin, full, 4), "label154", authMenu);
    authField->SetDivider(150);

    BView* extended = AddPage("Extended");
    // The age field keeps the name "last" that the first tab's field also has.
    age = AddField(extended, frame(kMargin, half - 4, 0), "last", "label155", 3);
    auto* sexMenu = new BPopUpMenu("sex");
    // Pairs each menu label with the number sent to the server and, where needed, the member that
    // remembers the item. Two entries share the number 0, and the last is not remembered: choosing
    // it saves 0, and the next load marks the third entry instead.
    const struct {
        const char* key;
        int32 sex;
        BMenuItem** keep;
    } sexes[] = {{"menuitem150", 2, &sexMale},
                 {"menuitem151", 1, &sexFemale},
                 {"menuitem152", 0, &sexUnspecified},
                 {"menuitem153", 0, nullptr}};
    for (const auto& entry : sexes) {
        auto* message = new BMessage(INFO_SET_SEX);
        message->AddInt32("sex", entry.sex);
        auto* item = new BMenuItem(LocaleText(manager, entry.key), message);
        sexMenu->AddItem(item);
        if (entry.keep) {
            *entry.keep = item;
        }
    }
    AddMenuField(extended, frame(half + 4, full, 0), "label156", sexMenu)->SetDivider(40);
    city = AddField(extended, frame(kMargin, full, 1), "city", "label157", 50);
    state = AddField(extended, frame(kMargin, half - 4, 2), "state", "label158", 2);
    zip = AddField(extended, frame(half + 4, full, 2), "zip", "label159", 5);
    zip->SetDivider(40);
    auto* countryMenu = new BPopUpMenu("country");
    BuildCountryMenu(countryMenu);
    AddMenuField(extended, frame(kMargin, full, 3), "label160", countryMenu);
    home = AddField(extended, frame(kMargin, full, 4), "home", "label161", 0);
    phone = AddField(extended, frame(kMargin, full, 5), "phone", "label162", 0);

    BView* profilePage = AddPage("Profile");
    const BRect page = profilePage->Bounds();
    profilePage->AddChild(new BStringView(BRect(kMargin, 4, page.right - kMargin, 20), "label2",
                                          Labelled(manager, "label163").c_str()));
    // The right edge leaves room for the vertical scroll bar, because BScrollView places itself
    // around the view it is given.
    const BRect textFrame(kMargin, 24, page.right - kMargin - B_V_SCROLL_BAR_WIDTH - 2,
                          page.bottom - kMargin - 2);
    // The second rectangle is the text area in the view's own coordinates, hence the shift to the
    // origin before the inset of 3.
    profile = new BTextView(textFrame, "notes", textFrame.OffsetToCopy(0, 0).InsetByCopy(3, 3),
                            B_FOLLOW_ALL, B_WILL_DRAW | B_NAVIGABLE);
    profile->SetMaxBytes(kProfileBytes);
    profile->SetStylable(false);
    profilePage->AddChild(
        new BScrollView("notes_scroll_view", profile, B_FOLLOW_ALL, 0, false, true));
    tabs->Select(0);

    const float right = bounds.right - kMargin;
    auto* cancel =
        new ZButton(BRect(right - kButtonWidth, buttonTop, right, buttonTop + kButtonHeight),
                    "cancel", LocaleText(manager, "cancelbutton"), new BMessage(B_CANCEL),
                    B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    back->AddChild(cancel);
    cancel->ResizeLeft(cancel->Frame());
    // Taken from the Cancel button's frame after ResizeLeft, so the Update button keeps a distance
    // of 10 from its final left edge.
    const float updateRight = cancel->Frame().left - 10;
    updateButton = new ZButton(
        BRect(updateRight - kButtonWidth, buttonTop, updateRight, buttonTop + kButtonHeight),
        "update", LocaleText(manager, "button5"), new BMessage(kUpdate),
        B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    back->AddChild(updateButton);
    updateButton->ResizeLeft(updateButton->Frame());
    SetDefaultButton(updateButton);
}

// Each item goes into the menu, which owns it, and into the countries list, which MarkCountry
// searches by code. The code is stored twice: in the message for a user's choice, and in the item
// for the search.
void UpdateInfoWindow::BuildCountryMenu(BMenu* menu) {
    for (unsigned int i = 0; i < ICQ2000::Country_table_size; ++i) {
        const ICQ2000::Country_t& entry = ICQ2000::Country_table[i];
        auto* message = new BMessage(INFO_SET_COUNTRY);
        message->AddInt16("countrycode", static_cast<int16>(entry.code));
        auto* item = new CountryMenuItem(entry.name, message, static_cast<int16>(entry.code));
        menu->AddItem(item);
        countries.AddItem(item);
    }
}

// The code is kept even when the table has no such country, so Save sends back what the server
// gave unless the user picks another.
void UpdateInfoWindow::MarkCountry(int16 code) {
    countryCode = code;
    if (CountryMenuItem* item = countries.FindItem(global_code_find, &code)) {
        item->SetMarked(true);
    } else if (BMenuItem* marked =
                   countries.FirstItem() ? countries.FirstItem()->Menu()->FindMarked() : nullptr) {
        marked->SetMarked(false);
    }
}

// Numbers other than 1 and 2 mark the unspecified item.
void UpdateInfoWindow::MarkSex(int32 sex) {
    (sex == 1 ? sexFemale : sex == 2 ? sexMale : sexUnspecified)->SetMarked(true);
}

// Reads the choice from the menu itself, so no member has to follow the user's clicks. It gives 0
// for both entries without a sex of their own.
int32 UpdateInfoWindow::MarkedSex() const {
    return sexMale->IsMarked() ? 2 : sexFemale->IsMarked() ? 1 : 0;
}

// The settings first; the published details replace them once the session
// has sent them, and only then can the details be saved.
void UpdateInfoWindow::Load() {
    ZPreferences* prefs = manager ? manager->prefs : nullptr;
    authRequired = prefs && prefs->ReadBool("auth", false, false);
    (authRequired ? authYes : authNo)->SetMarked(true);
    // Without preferences, or without a saved value, the sex starts as 0 and the country as 1.
    MarkSex(prefs ? prefs->ReadInt32("sex", 0, false) : 0);
    MarkCountry(static_cast<int16>(prefs ? prefs->ReadInt32("country", 1, false) : 1));
    age->SetText("0");
    zip->SetText("");
    updateButton->SetEnabled(false);
    if (manager && manager->icq) {
        BMessage request(ICQ_OWN_DETAILS);
        // The answer comes back to this window as ICQ_OWN_DETAILS and ends up in ShowDetails. With
        // no session nothing is asked, and the Update button stays disabled.
        request.AddMessenger("reply", BMessenger(this));
        manager->icq->PostMessage(&request);
    }
}

std::string UpdateInfoWindow::Incoming(BMessage* message, const char* field, int32 maxBytes) const {
    // A missing field counts as empty text, and the null check below covers a lookup that leaves
    // no pointer.
    const char* value = "";
    message->FindString(field, &value);
    const uint32 encoding = manager ? manager->defaultEncoding : kDefaultEncoding;
    // The capacity is one more than the field's limit: 20 gives 21. Fields without a limit get
    // 4096.
    const int32 capacity = maxBytes > 0 ? maxBytes + 1 : 4096;
    return ChatWindow::ToUtf8(encoding, value ? value : "", capacity);
}

std::string UpdateInfoWindow::Outgoing(const char* utf8) const {
    const uint32 encoding = manager ? manager->defaultEncoding : kDefaultEncoding;
    return ChatWindow::FromUtf8(encoding, utf8 ? utf8 : "", 4096);
}

void UpdateInfoWindow::ShowDetails(BMessage* details) {
    if (!details->GetBool("KNOWN", false)) {
        return; // nothing fetched (signed off): Update stays disabled
    }
    // The limits repeat those given to AddField in BuildViews. Change both together, or the
    // converted text and its control will disagree.
    const struct {
        BTextControl* control;
        const char* field;
        int32 maxBytes;
    } texts[] = {{nick, "NICKNAME", 20}, {first, "FIRSTNAME", 20}, {last, "LASTNAME", 20},
                 {email, "EMAIL", 30},   {city, "CITY", 50},       {state, "STATE", 2},
                 {zip, "ZIPCODE", 5},    {home, "HOMEPAGE", 0},    {phone, "PHONENUMBER", 0}};
    for (const auto& text : texts) {
        text.control->SetText(Incoming(details, text.field, text.maxBytes).c_str());
    }
    age->SetText(BString().SetToFormat("%ld", long(details->GetInt32("AGE", 0))).String());
    const std::string about = Incoming(details, "PROFILE", 0);
    // The encoding is converted first and the line breaks second. Save undoes the two steps in the
    // opposite order.
    profile->SetText(ChatWindow::FixLineBreaks(about.c_str(), kProfileBytes + 1).c_str());
    authRequired = details->GetBool("AUTHORIZE", false);
    (authRequired ? authYes : authNo)->SetMarked(true);
    MarkSex(details->GetInt32("SEX", 0));
    MarkCountry(static_cast<int16>(details->GetInt32("COUNTRY", 0)));
    haveDetails = true;
    // Details may arrive while a save is still waiting for its answers. The button then stays
    // disabled, so a second save cannot start.
    updateButton->SetEnabled(!IsWaiting());
}

void UpdateInfoWindow::Save() {
    // Checked here as well as through the button's state, so a stray update message cannot publish
    // fields that were not loaded.
    if (!haveDetails || IsWaiting()) {
        return;
    }
    const bool authorize = authYes->IsMarked();
    const int32 sex = MarkedSex();
    // Written before the session is asked, so these settings are kept even if the server refuses
    // the details or there is no session.
    if (ZPreferences* prefs = manager ? manager->prefs : nullptr) {
        prefs->WriteBool("auth", authorize, false);
        prefs->WriteInt32("sex", sex, false);
        prefs->WriteInt32("country", countryCode, false);
    }
    const BMessenger reply(this);
    BMessage basic(ICQ_UPDATE_INFO);
    basic.AddString("EMAIL", Outgoing(email->Text()).c_str());
    basic.AddString("FIRSTNAME", Outgoing(first->Text()).c_str());
    basic.AddString("LASTNAME", Outgoing(last->Text()).c_str());
    basic.AddString("NICKNAME", Outgoing(nick->Text()).c_str());
    basic.AddBool("AUTHORIZE", authorize);
    basic.AddMessenger("reply", reply);

    BMessage more(ICQ_UPDATE_EXT_INFO);
    more.AddString("CITY", Outgoing(city->Text()).c_str());
    more.AddString("STATE", Outgoing(state->Text()).c_str());
    more.AddString("HOMEPAGE", Outgoing(home->Text()).c_str());
    more.AddString("PHONENUMBER", Outgoing(phone->Text()).c_str());
    // The limit of 509 leaves room for 254 bytes to double, plus one.
    const std::string about = ChatWindow::UnFixLineBreaks(profile->Text(), 2 * kProfileBytes + 1);
    more.AddString("PROFILE", Outgoing(about.c_str()).c_str());
    more.AddInt32("AGE", NumberIn(age->Text()));
    more.AddInt32("SEX", sex);
    more.AddInt32("COUNTRY", countryCode);
    more.AddInt32("TIMEZONE", timezone_hours());
    // ZIP codes keep their leading zeros and letters.
    more.AddString("ZIPCODE", Outgoing(zip->Text()).c_str());
    more.AddMessenger("reply", reply);

    // Leaves before the waiting state is set, since no answer would arrive to end it.
    if (!manager || !manager->icq) {
        return;
    }
    // One answer is expected for each of the two messages below. The failure flag is cleared so
    // that an earlier attempt does not count against this one.
    resultsAwaited = 2;
    resultFailed = false;
    updateButton->SetEnabled(false);
    manager->icq->PostMessage(&basic);
    manager->icq->PostMessage(&more);
}

// Waits for both answers before telling the user anything. If the first reports failure and the
// second success, the flag stays set and the failure alert appears once, after the second. Answers
// that arrive when none is awaited are ignored.
void UpdateInfoWindow::TakeResult(BMessage* result) {
    if (resultsAwaited <= 0) {
        return;
    }
    // An answer without a SUCCESS field counts as a failure.
    resultFailed = resultFailed || !result->GetBool("SUCCESS", false);
    if (--resultsAwaited > 0) {
        return;
    }
    if (resultFailed) {
        ShowAlert(LocaleText(manager, "text210"));
        // The window stays open with its texts, so the user can correct them and try again.
        updateButton->SetEnabled(haveDetails);
        return;
    }
    ShowAlert(LocaleText(manager, "text212"));
    // Posted and not called directly, so the window closes through its normal quit handling after
    // this message is finished.
    PostMessage(B_QUIT_REQUESTED);
}

void UpdateInfoWindow::ShowAlert(const char* text) {
    auto* alert = new BAlert("", text, "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    // Does not wait for the user, so the window can close while the alert is still on screen.
    alert->Go(nullptr);
}

// Also reports a window that is deleted without having been asked to quit.
UpdateInfoWindow::~UpdateInfoWindow() {
    if (manager && manager->windowManager) {
        manager->windowManager->CloseGeneralWindow(this, false);
    }
}

bool UpdateInfoWindow::QuitRequested() {
    if (manager && manager->windowManager) {
        manager->windowManager->CloseGeneralWindow(this, false);
    }
    return true;
}

void UpdateInfoWindow::DispatchMessage(BMessage* message, BHandler* target) {
    // Escape is taken before the focused control sees it, and then follows the Cancel button's
    // path.
    if (IsEscapeKeyDown(message)) {
        PostMessage(B_CANCEL);
        return;
    }
    BWindow::DispatchMessage(message, target);
}

void UpdateInfoWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kUpdate:
        Save(); // the window closes once the server has taken the details
        break;
    case B_CANCEL:
        // Sent as a quit request so that QuitRequested runs and the window manager hears of it.
        PostMessage(B_QUIT_REQUESTED);
        break;
    case INFO_SET_COUNTRY: {
        int16 code = 0;
        // A message without a code leaves the current country as it was.
        if (message->FindInt16("countrycode", &code) == B_OK) {
            countryCode = code;
        }
        break;
    }
    case INFO_SET_AUTH:
        // Save does not use this member: it reads the mark on the menu item.
        message->FindBool("auth", &authRequired);
        break;
    case INFO_SET_SEX:
        break; // the marked item decides
    case ICQ_OWN_DETAILS:
        ShowDetails(message);
        break;
    case ICQ_INFO_UPDATE_RESULT:
        TakeResult(message);
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}
