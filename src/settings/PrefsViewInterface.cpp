/*
 * Lays out and runs the four preferences pages on fixed pixel rows, with texts taken from the
 * manager's locale. Edits live in the controls (the encoding in fEncoding) until Save() hands them
 * to ZPreferences, with false as the last argument for the per-user pages and true for Connection
 * and Language. PrefsPagesWidth() and PrefsPagesHeight() repeat the constructors' layout sums so
 * that a frame can be sized before a page exists; a change to a row, margin or text belongs in
 * both places.
 */
#include "PrefsViewInterface.h"

#include <Alert.h>
#include <Box.h>
#include <CheckBox.h>
#include <Font.h>
#include <ListItem.h>
#include <ListView.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <Path.h>
#include <PopUpMenu.h>
#include <ScrollBar.h>
#include <ScrollView.h>
#include <StringView.h>
#include <TextControl.h>
#include <Window.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "Globals.h"
#include "Locale.h"
#include "LoginServer.h"
#include "MiscStuff.h"
#include "Prefs.h"
#include "ZManager.h"

namespace {

const rgb_color kPageGrey = {216, 216, 216, 255};
// The page constructors and the two measuring functions share these distances, which keeps the
// measured size in step with the drawn one. Rows start kRowStep apart and are kRowHeight high: the
// first spans 4 to 22, the second starts at 24.
constexpr float kMargin = 4;
constexpr float kRowStep = 20;
constexpr float kRowHeight = 18;
constexpr float kIndent = 20;
constexpr float kEncodingDivider = 90;
// Used when no def_encoding can be read for the user. It is compared with the entries of
// kEncodingMenu, so a value without an entry there would leave the menu with no mark.
constexpr int32 kDefaultEncodingSetting = 14;

// The box reaches to the page's right margin whatever its label's length and does not follow later
// resizing. The page owns it after AddChild(); callers keep the pointer to read and set it.
// Without a message a click changes the box and notifies nobody.
BCheckBox* AddCheckBox(BView* page, float left, float top, const std::string& label,
                       BMessage* message = nullptr) {
    const BRect frame(left, top, page->Bounds().right - kMargin, top + kRowHeight);
    auto* box = new BCheckBox(frame, nullptr, label.c_str(), message);
    page->AddChild(box);
    return box;
}

void ShowValue(BCheckBox* box, bool on) {
    box->SetValue(on ? B_CONTROL_ON : B_CONTROL_OFF);
}

bool IsOn(const BCheckBox* box) {
    return box->Value() == B_CONTROL_ON;
}

// The language files of one folder: its plain files, without hidden ones.
void CollectLanguageFiles(const std::string& folder, std::set<std::string>& names) {
    if (folder.empty()) {
        return;
    }
    // The error_code overloads keep a missing or unreadable folder from throwing: the loop then
    // does not run and no names are added.
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    // increment() clears the error when it succeeds, so an entry whose type cannot be read is left
    // out without ending the loop. A failed step ends it with the names found so far.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (!name.empty() && name.front() != '.' && entries->is_regular_file(error)) {
            names.insert(name);
        }
    }
}

// Gives an empty string when the manager or its locale is missing, so such texts simply measure as
// nothing.
std::string TextOf(ZManager* manager, const char* key) {
    return manager && manager->locale ? manager->locale->FindString(key) : "";
}

float TextWidth(const std::string& text) {
    return be_plain_font ? be_plain_font->StringWidth(text.c_str()) : 0;
}

// Room for the label of the encoding menu, which the field's divider sets.
float EncodingDivider(ZManager* manager) {
    // kEncodingDivider is the least value: a label 70 wide gives 78 and so 90, one 100 wide gives
    // 108. The measuring code and the General page both call this and so agree on where the menu
    // starts.
    return std::max(kEncodingDivider, TextWidth(TextOf(manager, "menu5") + ":") + 8);
}

// Without preferences the result is empty rather than a path starting at the root, and
// CollectLanguageFiles() lists nothing for an empty folder.
std::string SettingsLocaleFolder(ZPreferences* prefs) {
    return prefs ? std::string(prefs->SettingDir().Path()) + "/" + LOCALE_PATH : std::string();
}

} // namespace

// Takes the widest of three kinds of content: the fixed texts with what stands before them, the
// encoding field with its longest entry, and the folder path on the Language page. A margin for
// each side is added last. A text134 that is 200 wide needs 28 + 20 + 200 = 248, and so a page of
// 256.
float PrefsPagesWidth(ZManager* manager) {
    // A check box's mark and gap come before its label.
    constexpr float kBoxMark = 28;
    struct Line {
        const char* key;
        float before;
    };
    // A text added to a page has to be listed here too, or it may be cut. text134 carries the
    // indent of the flash box; the Language page's plain lines have no box mark before them.
    const Line lines[] = {{"text130", kBoxMark},
                          {"text131", kBoxMark},
                          {"text132", kBoxMark},
                          {"text133", kBoxMark},
                          {"text134", kBoxMark + kIndent},
                          {"text140", kBoxMark},
                          {"text141", kBoxMark},
                          {"text142", kBoxMark},
                          {"text143", kBoxMark},
                          {"text144", kBoxMark},
                          {"text145", kBoxMark},
                          {"text220", kBoxMark},
                          {"text230", 4},
                          {"text231", 4},
                          {"text232", 4},
                          {"text242", kBoxMark}};
    float widest = 0;
    for (const Line& line : lines) {
        widest = std::max(widest, line.before + TextWidth(TextOf(manager, line.key)));
    }
    // The field shows one entry at a time, so the longest decides.
    float widestEncoding = 0;
    for (const EncodingMenuEntry& entry : kEncodingMenu) {
        widestEncoding = std::max(widestEncoding, TextWidth(TextOf(manager, entry.textKey)));
    }
    widest = std::max(widest, EncodingDivider(manager) + widestEncoding + 40);
    widest =
        std::max(widest, 4 + TextWidth(SettingsLocaleFolder(manager ? manager->prefs : nullptr)));
    return widest + 2 * kMargin;
}

float PrefsPagesHeight() {
    // The General page: its check boxes, then the encoding field.
    constexpr int kGeneralBoxes = 6;
    // kGeneralBoxes has to match the number of settings in GenPrefView. The sum is 4 + 6 * 20 + 2
    // + 18 + 4 + 4 = 152.
    return kMargin + kGeneralBoxes * kRowStep + 2 + kRowHeight + 4 + kMargin;
}

// ---- PrefsView -----------------------------------------------------------------------

PrefsView::PrefsView(BRect frame, const char* name, ZManager* manager)
    : BView(frame, name, B_FOLLOW_ALL, B_WILL_DRAW), fManager(manager) {
    SetViewColor(kPageGrey);
}

void PrefsView::MessageReceived(BMessage* message) {
    BView::MessageReceived(message);
}

std::string PrefsView::Text(const char* key) const {
    return fManager && fManager->locale ? fManager->locale->FindString(key) : "";
}

ZPreferences* PrefsView::Prefs() const {
    return fManager ? fManager->prefs : nullptr;
}

UserPrefView::UserPrefView(BRect frame, const char* name, ZManager* manager, bool loginMode,
                           bool hasUser)
    : PrefsView(frame, name, manager), fLoginMode(loginMode), fHasUser(hasUser) {}

// Without a user the default is returned and the preferences are not asked, so values of a user
// loaded earlier cannot show up on the page.
bool UserPrefView::ReadUserBool(const char* key, bool defaultValue) const {
    ZPreferences* prefs = Prefs();
    return prefs && fHasUser ? prefs->ReadBool(key, defaultValue, false) : defaultValue;
}

int32 UserPrefView::ReadUserInt32(const char* key, int32 defaultValue) const {
    ZPreferences* prefs = Prefs();
    return prefs && fHasUser ? prefs->ReadInt32(key, defaultValue, false) : defaultValue;
}

// Both per-user pages ask this first in Save(). A true result also means that Prefs() is not null,
// so the code after it uses the pointer untested.
bool UserPrefView::WritesAllowed() const {
    return !fLoginMode && fHasUser && Prefs();
}

// ---- General -------------------------------------------------------------------------

GenPrefView::GenPrefView(BRect frame, ZManager* manager, bool loginMode, bool hasUser)
    : UserPrefView(frame, "GenPrefsTab", manager, loginMode, hasUser) {
    // Settings in the order of the page; the flash box sits under the Deskbar box.
    fBoxes = {{"bl_aw", "text130", nullptr}, {"gm_ps", "text131", nullptr},
              {"gm_id", "text132", nullptr}, {"gm_di", "text133", nullptr},
              {"gm_fl", "text134", nullptr}, {"gm_nt", "text242", nullptr}};
    float top = kMargin;
    for (Setting& setting : fBoxes) {
        // The keys are C strings, and == on them would compare addresses; string_view compares the
        // characters.
        const bool deskbar = std::string_view(setting.key) == "gm_di";
        const bool flash = std::string_view(setting.key) == "gm_fl";
        // The Deskbar box alone gets a message, because its change affects another box at once.
        setting.box =
            AddCheckBox(this, flash ? kMargin + kIndent : kMargin, top, Text(setting.textKey),
                        deskbar ? new BMessage(PREFS_DESKBAR_TOGGLED) : nullptr);
        ShowValue(setting.box, ReadUserBool(setting.key, true));
        top += kRowStep;
    }

    // The two flags give radio mode and a field label taken from the marked item, so marking an
    // item is enough to display a choice. Items are added in the order of kEncodingMenu, which
    // MarkEncoding() relies on.
    auto* menu = new BPopUpMenu(Text("menu4").c_str(), true, true);
    for (const EncodingMenuEntry& entry : kEncodingMenu) {
        auto* message = new BMessage(CHAT_SET_ENCODING);
        message->AddInt32("encoding", static_cast<int32>(entry.encoding));
        menu->AddItem(new BMenuItem(Text(entry.textKey).c_str(), message));
    }
    fEncodingField =
        new BMenuField(BRect(kMargin, top + 2, Bounds().right - kMargin, top + 2 + kRowHeight + 4),
                       "encoding", (Text("menu5") + ":").c_str(), menu);
    fEncodingField->SetDivider(EncodingDivider(fManager));
    AddChild(fEncodingField);

    // The two calls below need the boxes and the menu to exist. fEncoding keeps the stored number
    // even when no menu entry matches it, and Save() then writes the same number back.
    fEncoding = static_cast<uint32>(ReadUserInt32("def_encoding", kDefaultEncodingSetting));
    SetDBStuffOn();
    MarkEncoding(fEncoding);
    if (fLoginMode) {
        for (Setting& setting : fBoxes) {
            setting.box->SetEnabled(false);
        }
        fEncodingField->SetEnabled(false);
    }
}

void GenPrefView::AttachedToWindow() {
    PrefsView::AttachedToWindow();
    // A view can be a message target only while it belongs to a window, so this cannot be done in
    // the constructor. Left alone, both messages would go to the window, which has no case for
    // them. The page is attached anew whenever it is put back in the box, and the targets are then
    // set again.
    fEncodingField->Menu()->SetTargetForItems(this);
    Box("gm_di")->SetTarget(this);
}

// An unknown key gives nullptr. The callers in this class use the result untested, so the keys
// they pass must be in fBoxes.
BCheckBox* GenPrefView::Box(const char* key) const {
    for (const Setting& setting : fBoxes) {
        if (std::string_view(setting.key) == key) {
            return setting.box;
        }
    }
    return nullptr;
}

// One index serves both the menu and the table. Each item's mark is set or cleared, so an encoding
// that is not in the table leaves nothing marked.
void GenPrefView::MarkEncoding(uint32 encoding) {
    BMenu* menu = fEncodingField->Menu();
    for (int32 i = 0; i < kEncodingMenuCount; ++i) {
        menu->ItemAt(i)->SetMarked(kEncodingMenu[i].encoding == encoding);
    }
}

// Runs once from the constructor and then for each click on the Deskbar box. Switching that box
// off also clears the flash box; switching it on again enables the flash box without bringing its
// tick back. With gm_di stored as false and gm_fl as true, the page shows both off and Save()
// writes false for both. Login mode returns first, so the stored values stay on show.
void GenPrefView::SetDBStuffOn() {
    if (fLoginMode) {
        return;
    }
    BCheckBox* flash = Box("gm_fl");
    if (IsOn(Box("gm_di"))) {
        flash->SetEnabled(true);
    } else {
        flash->SetEnabled(false);
        ShowValue(flash, false);
    }
}

void GenPrefView::MessageReceived(BMessage* message) {
    switch (message->what) {
    case CHAT_SET_ENCODING: {
        int32 encoding = 0;
        // A message without the field leaves the present choice as it is.
        if (message->FindInt32("encoding", &encoding) == B_OK) {
            fEncoding = static_cast<uint32>(encoding);
            MarkEncoding(fEncoding);
        }
        break;
    }
    case PREFS_DESKBAR_TOGGLED:
        SetDBStuffOn();
        break;
    default:
        PrefsView::MessageReceived(message);
        break;
    }
}

void GenPrefView::Save() {
    if (!WritesAllowed()) {
        return;
    }
    ZPreferences* prefs = Prefs();
    // The keys are written one by one, so a setting added to fBoxes needs its own line here,
    // unlike on the chat page, where Save() walks the list.
    prefs->WriteBool("bl_aw", IsOn(Box("bl_aw")), false);
    prefs->WriteBool("gm_ps", IsOn(Box("gm_ps")), false);
    prefs->WriteBool("gm_id", IsOn(Box("gm_id")), false);
    prefs->WriteInt32("def_encoding", static_cast<int32>(fEncoding), false);
    prefs->WriteBool("gm_di", IsOn(Box("gm_di")), false);
    prefs->WriteBool("gm_fl", IsOn(Box("gm_fl")), false);
    prefs->WriteBool("gm_nt", IsOn(Box("gm_nt")), false);
}

// ---- Chat windows --------------------------------------------------------------------

ChatWindowPrefView::ChatWindowPrefView(BRect frame, ZManager* manager, bool loginMode, bool hasUser)
    : UserPrefView(frame, "ChatPrefsTab", manager, loginMode, hasUser) {
    // cw_lk and cw_en default to on, the others to off. Values are read and written under these
    // exact keys, so changing the spelling of one would lose touch with what is stored.
    fBoxes = {{"cw_aw", false, nullptr}, {"cw_pu", false, nullptr}, {"cw_lk", true, nullptr},
              {"cw_p>", false, nullptr}, {"cw_en", true, nullptr},  {"cw_cs", false, nullptr}};
    // Paired with fBoxes by position, so both lists need the same length and order: index 2 joins
    // cw_lk and text142.
    static const char* const kTextKeys[] = {"text140", "text141", "text142",
                                            "text143", "text144", "text145"};
    float top = kMargin;
    for (size_t i = 0; i < fBoxes.size(); ++i) {
        Setting& setting = fBoxes[i];
        setting.box = AddCheckBox(this, kMargin, top, Text(kTextKeys[i]));
        ShowValue(setting.box, ReadUserBool(setting.key, setting.defaultValue));
        setting.box->SetEnabled(!fLoginMode);
        top += kRowStep;
    }
}

BCheckBox* ChatWindowPrefView::Box(const char* key) const {
    for (const Setting& setting : fBoxes) {
        if (std::string_view(setting.key) == key) {
            return setting.box;
        }
    }
    return nullptr;
}

void ChatWindowPrefView::Save() {
    if (!WritesAllowed()) {
        return;
    }
    for (const Setting& setting : fBoxes) {
        Prefs()->WriteBool(setting.key, IsOn(setting.box), false);
    }
}

// ---- Connection ----------------------------------------------------------------------

ConnectionPrefView::ConnectionPrefView(BRect frame, ZManager* manager)
    : PrefsView(frame, "ConPrefsTab", manager) {
    // The host and port fields are children of the BBox and count from its corner, while the
    // reconnect box is placed on the page itself. The BBox ends at 4 + 76 = 80, which puts the
    // reconnect box at 88.
    const float right = Bounds().right - kMargin;
    auto* server = new BBox(BRect(kMargin, kMargin, right, kMargin + 76), "server");
    server->SetLabel(Text("label80").c_str());
    AddChild(server);
    const float inner = server->Bounds().right - 10;
    const float divider = 50;
    fHost = new BTextControl(BRect(10, 20, inner, 42), "hostname", (Text("label81") + ":").c_str(),
                             ReadLoginHost(Prefs()).c_str(), nullptr);
    fHost->SetDivider(divider);
    server->AddChild(fHost);
    fPort = new BTextControl(BRect(10, 46, 140, 68), "portname", (Text("label82") + ":").c_str(),
                             std::to_string(ReadLoginPort(Prefs())).c_str(), nullptr);
    fPort->SetDivider(divider);
    server->AddChild(fPort);

    const float below = server->Frame().bottom + 8;
    fReconnect = AddCheckBox(this, kMargin, below, Text("text220"));
    fReconnect->SetName("reconnect");
    // Without preferences the box shows on, the same as the default for a missing entry.
    ShowValue(fReconnect, !Prefs() || Prefs()->ReadBool("reconnect", true, true));
}

void ConnectionPrefView::Refuse(const char* textKey, BTextControl* field) {
    field->MakeFocus(true);
    auto* alert = new BAlert("", Text(textKey).c_str(), Text("okbutton").c_str(), nullptr, nullptr,
                             B_WIDTH_AS_USUAL, B_WARNING_ALERT);
    // This form of Go() returns at once, so the window's thread does not wait for the answer; with
    // nullptr nobody is told of the button. The alert deletes itself when it closes.
    alert->Go(nullptr);
}

// The host is tested first and a failure returns at once, so bad values in both fields bring a
// single alert, the one for the host.
bool ConnectionPrefView::CanSave() {
    if (TrimmedHost(fHost->Text()).empty()) {
        Refuse("text222", fHost);
        return false;
    }
    int32 port = 0;
    if (!ParseLoginPort(fPort->Text(), port)) {
        Refuse("text221", fPort);
        return false;
    }
    return true;
}

// Tests the input again, so a call without CanSave() stores nothing bad. Both tests come before
// the first write: either all three values are written or none.
void ConnectionPrefView::Save() {
    ZPreferences* prefs = Prefs();
    int32 port = 0;
    if (!prefs || !ParseLoginPort(fPort->Text(), port)) {
        return;
    }
    const std::string host = TrimmedHost(fHost->Text());
    if (host.empty()) {
        return;
    }
    prefs->WriteString("icq_host", host.c_str(), true);
    prefs->WriteInt32("icq_port", port, true);
    prefs->WriteBool("reconnect", IsOn(fReconnect), true);
}

// ---- Language ------------------------------------------------------------------------

LocalePrefView::LocalePrefView(BRect frame, ZManager* manager, const std::string& installedFolder)
    : PrefsView(frame, "LocalePrefsTab", manager) {
    const float right = Bounds().right - kMargin;
    const float bottom = Bounds().bottom;
    const std::string settingsFolder = SettingsLocaleFolder(Prefs());
    if (ZPreferences* prefs = Prefs()) {
        BDirectory folder;
        prefs->FindConfigDir(LOCALE_PATH, &folder);
    }

    auto text = [this, right](const char* name, float top, const std::string& shown) {
        auto* view = new BStringView(BRect(kMargin, top, right, top + 14), name, shown.c_str());
        AddChild(view);
        return view;
    };
    text("locale_info", kMargin, Text("text230") + ":");
    text("path", kMargin + 16, settingsFolder);

    // The list stops 38 pixels above the page's bottom to leave room for two lines of 14 pixels, 4
    // and 20 below it. The second ends 4 pixels above the bottom.
    const float listTop = kMargin + 36;
    const float listBottom = bottom - 38;
    // The scroll bar's width is left out on the right because BScrollView puts the bar beside the
    // list.
    fList = new BListView(BRect(kMargin + 2, listTop, right - 2 - B_V_SCROLL_BAR_WIDTH, listBottom),
                          "language_list", B_SINGLE_SELECTION_LIST);
    AddChild(
        new BScrollView("language_scroller", fList, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false, true));

    // Both folders in name order; a name found in both is one choice (the
    // language table reads the settings folder's file first).
    std::set<std::string> names;
    CollectLanguageFiles(settingsFolder, names);
    CollectLanguageFiles(installedFolder, names);
    for (const std::string& name : names) {
        fList->AddItem(new BStringItem(name.c_str()));
    }

    text("download", listBottom + 4, Text("text231"));
    text("restart", listBottom + 20, Text("text232"));
}

LocalePrefView::~LocalePrefView() {
    // BListView does not delete its items. They are freed here while fList still exists, since
    // child views go later, in the BView destructor. int32(0) picks the overload that takes an
    // index; a bare 0 could also mean a null item pointer.
    while (BListItem* row = fList->RemoveItem(int32(0))) {
        delete row;
    }
}

// The list starts without a selection: CurrentSelection() is then -1, ItemAt() gives null and the
// stored language stays as it is. What gets stored is the bare file name, without its folder.
void LocalePrefView::Save() {
    const int32 selected = fList->CurrentSelection();
    auto* row = dynamic_cast<BStringItem*>(fList->ItemAt(selected));
    if (row && Prefs()) {
        Prefs()->WriteString("locale_file", row->Text(), true);
    }
}
