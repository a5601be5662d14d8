// The preferences window and the about box on Qt's offscreen platform, with
// the program's real central manager and a real settings folder: every
// control's setting through Save and reopening, Cancel and Escape, the bad
// server alert, login mode from the real login window, one window at a time,
// the reload reaching an open chat window and the contact list, language
// files taking effect at the next start, and where dialogs land.
// Before the storage kit: both kits name B_MIME_TYPE_LENGTH.
#include <AppDefs.h>
#include <Autolock.h>
#include <Box.h>
#include <CheckBox.h>
#include <ListItem.h>
#include <ListView.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <Screen.h>
#include <StringView.h>
#include <TextControl.h>
#include <Window.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "TestEnvironment.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "AboutBox.h"
#include "BuddyList.h"
#include "BuddyListStatusView.h"
#include "ChatWindow.h"
#include "Globals.h"
#include "HTMLView.h"
#include "Locale.h"
#include "LoginBox.h"
#include "Prefs.h"
#include "PrefsViewInterface.h"
#include "PrefsWindow.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"
#include "ZaboVersion.h"

// fontconfig keeps a few allocations of its own past exit; LeakSanitizer
// reads this hook in sanitizer builds and takes no notice of them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

constexpr uint32 kUser = 320001;
constexpr uint32 kOtherUser = 320002;
constexpr uint32 kContact = 320009;

const auto* const kGui = testing::AddGlobalTestEnvironment([] {
    struct Gui : testing::Environment {
        void SetUp() override { zplatform::EnsureGuiApplication(); }
    };
    return new Gui;
}());

bool ProcessUntil(const std::function<bool()>& done, int limitMs = 8000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

void ProcessEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

std::string SettingsFolder() {
    return zabo::test::TestHome() + "/.config/Zabo-ICQ";
}

void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The widget that takes a view's keys.
QWidget* KeyTarget(BView* view) {
    QWidget* widget = view->NativeWidget();
    return widget && widget->focusProxy() ? widget->focusProxy() : widget;
}

void PressKey(QWidget* target, int key, const QString& text,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
    ProcessEvents();
}

// A visible window that shows this text: an alert.
QWidget* AlertShowing(const std::string& text) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) {
            continue;
        }
        for (QLabel* label : top->findChildren<QLabel*>()) {
            if (label->text().toStdString() == text) {
                return top;
            }
        }
    }
    return nullptr;
}

void Answer(QWidget* alert) {
    QList<QPushButton*> buttons = alert->findChildren<QPushButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    QPointer<QWidget> answered = alert;
    buttons.front()->click();
    ProcessUntil([&] { return !answered || !answered->isVisible(); });
}

void Check(BCheckBox* box, bool on) {
    box->SetValue(on ? B_CONTROL_ON : B_CONTROL_OFF);
}

bool IsChecked(BCheckBox* box) {
    return box->Value() == B_CONTROL_ON;
}

// A setting of one check box: where it is and what it reads as unset.
struct BoxSetting {
    int32 page;
    const char* key;
    bool defaultValue;
    bool global;
};

const BoxSetting kBoxSettings[] = {
    {0, "bl_aw", true, false},    {0, "gm_ps", true, false},  {0, "gm_id", true, false},
    {0, "gm_di", true, false},    {0, "gm_fl", true, false},  {0, "gm_nt", true, false},
    {1, "cw_aw", false, false},   {1, "cw_pu", false, false}, {1, "cw_lk", true, false},
    {1, "cw_p>", false, false},   {1, "cw_en", true, false},  {1, "cw_cs", false, false},
    {2, "reconnect", true, true},
};

class PrefsWindowTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(SettingsFolder());
        manager = new ZManager();
        prefs = manager->prefs;
        locale = manager->locale;
        windows = manager->windowManager;
        prefs->LoadUserFile(kUser);
    }
    void TearDown() override {
        while (QWidget* alert = AlertShowing(Text("text221"))) {
            Answer(alert);
        }
        windows->CloseAllGeneralWindows();
        windows->CloseAllIMWindows();
        ProcessEvents();
        if (BView* list = windows->BuddyListView(); list && list->Window()) {
            // The contact list view owns the manager: closing its window ends both.
            windows->CloseSignOnWindow(true);
            BWindow* window = list->Window();
            window->Lock();
            window->Quit();
            ProcessEvents();
        } else {
            windows->CloseSignOnWindow(true);
            ProcessEvents();
            delete manager;
        }
        ProcessEvents();
    }

    PrefsWindow* Open(bool loginMode = false, uint32 loginUin = 0) {
        windows->OpenPrefsWindow(loginMode, nullptr, loginUin);
        ProcessEvents();
        return static_cast<PrefsWindow*>(windows->PrefsWindowShown());
    }
    template <typename Page> static Page* PageOf(PrefsWindow* window, int32 index) {
        return static_cast<Page*>(window->Page(index)->GetView());
    }
    static BCheckBox* BoxOf(PrefsWindow* window, const BoxSetting& setting) {
        switch (setting.page) {
        case 0:
            return PageOf<GenPrefView>(window, 0)->Box(setting.key);
        case 1:
            return PageOf<ChatWindowPrefView>(window, 1)->Box(setting.key);
        default:
            return PageOf<ConnectionPrefView>(window, 2)->ReconnectBox();
        }
    }
    // Posts a command the way its button does and waits for the window to go.
    bool Close(PrefsWindow* window, uint32 what) {
        window->PostMessage(what);
        return ProcessUntil([&] { return windows->PrefsWindowShown() == nullptr; });
    }
    void ChooseEncoding(PrefsWindow* window, int32 encoding) {
        BMessage choice(CHAT_SET_ENCODING);
        choice.AddInt32("encoding", encoding);
        BMessenger(PageOf<GenPrefView>(window, 0)).SendMessage(&choice);
        ProcessEvents();
    }
    std::string Text(const char* key) { return locale->FindString(key); }
    bool Stored(const char* key, bool global) {
        // A key never written reads as either default; one written reads the same twice.
        return prefs->ReadBool(key, true, global) == prefs->ReadBool(key, false, global);
    }

    ZManager* manager = nullptr;
    ZPreferences* prefs = nullptr;
    Locale* locale = nullptr;
    WindowManager* windows = nullptr;
};

} // namespace

TEST_F(PrefsWindowTest, FourPagesInTheirBoxWithSaveAsDefaultButton) {
    PrefsWindow* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->Title(), "Zabo-ICQ Preferences");
    ASSERT_EQ(window->CountPages(), 4);
    const char* const rows[] = {"label90", "label91", "label92", "label93"};
    const char* const views[] = {"GenPrefsTab", "ChatPrefsTab", "ConPrefsTab", "LocalePrefsTab"};
    for (int32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(views[i]);
        EXPECT_EQ(Text(rows[i]), window->Page(i)->Text());
        EXPECT_STREQ(window->Page(i)->GetView()->Name(), views[i]);
        // Choosing a row in the list shows its page, and only it, in the box.
        window->PageList()->Select(i);
        ProcessEvents();
        EXPECT_EQ(window->Page(i)->GetView()->Parent(), window->PageBox());
        EXPECT_EQ(window->PageBox()->CountChildren(), 1);
        EXPECT_EQ(Text(rows[i]), window->PageBox()->Label());
    }
    auto* save = dynamic_cast<BButton*>(window->FindView("Save"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(window->DefaultButton(), save);
    EXPECT_EQ(Text("savebutton"), save->Label());
    // Every text of the pages fits: the window is wide enough for the longest.
    const float pageWidth = window->Page(0)->GetView()->Bounds().Width();
    for (const char* key : {"text141", "text143", "text132"}) {
        EXPECT_LE(be_plain_font->StringWidth(Text(key).c_str()) + 28, pageWidth) << key;
    }
}

TEST_F(PrefsWindowTest, EverySettingRoundTripsThroughSaveAndReopening) {
    // Twice: every box away from its default, then back to it.
    for (bool flipped : {true, false}) {
        SCOPED_TRACE(flipped ? "flipped" : "back");
        PrefsWindow* window = Open();
        ASSERT_NE(window, nullptr);
        {
            BAutolock lock(window);
            for (const BoxSetting& setting : kBoxSettings) {
                Check(BoxOf(window, setting), flipped != setting.defaultValue);
            }
            // The flash box counts only while the Deskbar box is on.
            Check(PageOf<GenPrefView>(window, 0)->Box("gm_di"), true);
            auto* connection = PageOf<ConnectionPrefView>(window, 2);
            connection->HostField()->SetText(flipped ? "  127.0.0.1 " : "login.example.org");
            connection->PortField()->SetText(flipped ? "6001" : "5190");
        }
        ChooseEncoding(window, flipped ? 17 : 14);
        ASSERT_TRUE(Close(window, PREFS_SAVE));

        for (const BoxSetting& setting : kBoxSettings) {
            const bool expected =
                std::string(setting.key) == "gm_di" ? true : flipped != setting.defaultValue;
            EXPECT_EQ(prefs->ReadBool(setting.key, !expected, setting.global), expected)
                << setting.key;
        }
        EXPECT_EQ(prefs->ReadInt32("def_encoding", 0, false), flipped ? 17 : 14);
        char host[255];
        prefs->ReadString("icq_host", host, "", sizeof host, true);
        EXPECT_STREQ(host, flipped ? "127.0.0.1" : "login.example.org");
        EXPECT_EQ(prefs->ReadInt32("icq_port", 0, true), flipped ? 6001 : 5190);

        // Reopened, the window shows what was stored.
        window = Open();
        ASSERT_NE(window, nullptr);
        for (const BoxSetting& setting : kBoxSettings) {
            const bool expected =
                std::string(setting.key) == "gm_di" ? true : flipped != setting.defaultValue;
            EXPECT_EQ(IsChecked(BoxOf(window, setting)), expected) << setting.key;
        }
        BMenuItem* marked = PageOf<GenPrefView>(window, 0)->EncodingField()->Menu()->FindMarked();
        ASSERT_NE(marked, nullptr);
        EXPECT_EQ(Text(flipped ? "menuitem114" : "menuitem121"), marked->Label());
        auto* connection = PageOf<ConnectionPrefView>(window, 2);
        EXPECT_STREQ(connection->HostField()->Text(), flipped ? "127.0.0.1" : "login.example.org");
        EXPECT_STREQ(connection->PortField()->Text(), flipped ? "6001" : "5190");
        ASSERT_TRUE(Close(window, PREFS_CANCEL));
    }
}

TEST_F(PrefsWindowTest, DeskbarBoxRulesTheFlashBox) {
    PrefsWindow* window = Open();
    ASSERT_NE(window, nullptr);
    auto* general = PageOf<GenPrefView>(window, 0);
    BCheckBox* deskbar = general->Box("gm_di");
    BCheckBox* flash = general->Box("gm_fl");
    ASSERT_TRUE(IsChecked(flash));
    // The user unticks the Deskbar box: the box tells its page.
    {
        BAutolock lock(window);
        Check(deskbar, false);
        deskbar->Invoke();
    }
    ProcessEvents();
    EXPECT_FALSE(IsChecked(flash));
    EXPECT_FALSE(flash->IsEnabled());
    {
        BAutolock lock(window);
        Check(deskbar, true);
        deskbar->Invoke();
    }
    ProcessEvents();
    EXPECT_TRUE(flash->IsEnabled());
    EXPECT_FALSE(IsChecked(flash)) << "turning the Deskbar box on again leaves flashing off";
    ASSERT_TRUE(Close(window, PREFS_SAVE));
    EXPECT_FALSE(prefs->ReadBool("gm_fl", true, false));
}

TEST_F(PrefsWindowTest, AnEncodingOutsideTheMenuIsKeptUnlessOneIsChosen) {
    prefs->WriteInt32("def_encoding", 7, false);
    PrefsWindow* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(PageOf<GenPrefView>(window, 0)->EncodingField()->Menu()->FindMarked(), nullptr);
    ASSERT_TRUE(Close(window, PREFS_SAVE));
    EXPECT_EQ(prefs->ReadInt32("def_encoding", 0, false), 7);
}

TEST_F(PrefsWindowTest, CancelAndEscapeStoreNothing) {
    struct Case {
        const char* name;
        std::function<void(PrefsWindow*)> close;
    };
    const Case cases[] = {
        {"Cancel button", [](PrefsWindow* window) { window->PostMessage(PREFS_CANCEL); }},
        {"Escape key",
         [](PrefsWindow* window) {
             auto* connection = PageOf<ConnectionPrefView>(window, 2);
             window->UpdateBBox(2);
             ProcessEvents();
             PressKey(KeyTarget(connection->HostField()), Qt::Key_Escape, "\x1b");
         }},
        {"close box", [](PrefsWindow* window) { window->PostMessage(B_QUIT_REQUESTED); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrefsWindow* window = Open();
        ASSERT_NE(window, nullptr);
        {
            BAutolock lock(window);
            for (const BoxSetting& setting : kBoxSettings) {
                Check(BoxOf(window, setting), !setting.defaultValue);
            }
            PageOf<ConnectionPrefView>(window, 2)->PortField()->SetText("6001");
            PageOf<ConnectionPrefView>(window, 2)->HostField()->SetText("elsewhere");
        }
        ChooseEncoding(window, 17);
        c.close(window);
        ASSERT_TRUE(ProcessUntil([&] { return windows->PrefsWindowShown() == nullptr; }));
        for (const char* key : {"bl_aw", "gm_ps", "gm_id", "gm_di", "gm_fl", "gm_nt", "cw_aw",
                                "cw_pu", "cw_lk", "cw_p>", "cw_en", "cw_cs"}) {
            EXPECT_FALSE(Stored(key, false)) << key;
        }
        EXPECT_FALSE(Stored("reconnect", true));
        EXPECT_EQ(prefs->ReadInt32("def_encoding", -1, false), -1);
        EXPECT_EQ(prefs->ReadInt32("icq_port", -1, true), -1);
        EXPECT_EQ(windows->CountGeneralWindows(), 0);
    }
}

// A port no socket can use, or no host, is refused with an alert; nothing
// of any page is stored and the window stays open on the Connection page.
TEST_F(PrefsWindowTest, BadPortOrEmptyHostShowsTheAlertAndStoresNothing) {
    struct Case {
        const char* host;
        const char* port;
        const char* alertKey;
    };
    const Case cases[] = {
        {"127.0.0.1", "0", "text221"},     {"127.0.0.1", "65536", "text221"},
        {"127.0.0.1", "99999", "text221"}, {"127.0.0.1", "-1", "text221"},
        {"127.0.0.1", "port", "text221"},  {"127.0.0.1", "", "text221"},
        {"", "5190", "text222"},           {"   ", "5190", "text222"},
    };
    PrefsWindow* window = Open();
    ASSERT_NE(window, nullptr);
    auto* connection = PageOf<ConnectionPrefView>(window, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("host '") + c.host + "', port '" + c.port + "'");
        {
            BAutolock lock(window);
            window->UpdateBBox(0);
            Check(PageOf<GenPrefView>(window, 0)->Box("gm_ps"), false);
            connection->HostField()->SetText(c.host);
            connection->PortField()->SetText(c.port);
        }
        window->PostMessage(PREFS_SAVE);
        QWidget* alert = nullptr;
        ASSERT_TRUE(ProcessUntil([&] { return (alert = AlertShowing(Text(c.alertKey))); }));
        Answer(alert);
        EXPECT_EQ(windows->PrefsWindowShown(), window);
        EXPECT_EQ(window->PageBox()->Label(), Text("label92"));
        EXPECT_EQ(prefs->ReadInt32("icq_port", -1, true), -1);
        char host[255];
        prefs->ReadString("icq_host", host, "unset", sizeof host, true);
        EXPECT_STREQ(host, "unset");
        EXPECT_FALSE(Stored("reconnect", true));
        EXPECT_FALSE(Stored("gm_ps", false)) << "another page was saved";
    }
    // Mended, it saves.
    {
        BAutolock lock(window);
        connection->HostField()->SetText("127.0.0.1");
        connection->PortField()->SetText("65535");
    }
    ASSERT_TRUE(Close(window, PREFS_SAVE));
    EXPECT_EQ(prefs->ReadInt32("icq_port", -1, true), 65535);
    EXPECT_FALSE(prefs->ReadBool("gm_ps", true, false));
}

TEST_F(PrefsWindowTest, StoredPortNoSocketCanUseIsShownAsTheDefault) {
    prefs->WriteInt32("icq_port", 99999, true);
    PrefsWindow* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(PageOf<ConnectionPrefView>(window, 2)->PortField()->Text(), "5190");
}

TEST_F(PrefsWindowTest, ASecondRequestBringsTheOpenWindowForward) {
    PrefsWindow* first = Open();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Open(), first);
    EXPECT_EQ(Open(true, kUser), first) << "the login window's Setup neither";
    EXPECT_EQ(windows->CountGeneralWindows(), 1);
    EXPECT_TRUE(first->IsActive());
    ASSERT_TRUE(Close(first, PREFS_CANCEL));
    PrefsWindow* second = Open();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(windows->CountGeneralWindows(), 1);
}

// Opened by the login window's Setup button: the per-user pages show the user
// picked there (not the last one the user menu loaded), greyed out, and Save
// stores only the connection and language settings.
TEST_F(PrefsWindowTest, LoginModeShowsTheChosenUserAndSavesOnlyGlobalPages) {
    prefs->LoadUserFile(kOtherUser);
    prefs->WriteBool("cw_aw", false, false);
    prefs->WriteBool("gm_ps", true, false);
    prefs->LoadUserFile(kUser);
    prefs->WriteBool("cw_aw", true, false);
    prefs->WriteBool("gm_ps", false, false);
    prefs->WriteInt32("lastlogin", static_cast<int32>(kUser), true);

    windows->OpenSignOnWindow();
    auto* login = static_cast<LoginWindow*>(windows->SignOnWindow());
    ASSERT_NE(login, nullptr);
    ProcessEvents();
    prefs->LoadUserFile(kOtherUser); // as the user menu may leave it
    ASSERT_EQ(login->View()->TypedUin(), kUser);
    login->PostMessage(BUDDY_OPEN_PREFS);
    PrefsWindow* window = nullptr;
    ASSERT_TRUE(ProcessUntil(
        [&] { return (window = static_cast<PrefsWindow*>(windows->PrefsWindowShown())); }));
    EXPECT_TRUE(window->LoginMode());
    EXPECT_TRUE(BScreen().Frame().Contains(window->Frame()));

    auto* general = PageOf<GenPrefView>(window, 0);
    auto* chat = PageOf<ChatWindowPrefView>(window, 1);
    EXPECT_TRUE(IsChecked(chat->Box("cw_aw")));
    EXPECT_FALSE(IsChecked(general->Box("gm_ps")));
    for (const BoxSetting& setting : kBoxSettings) {
        EXPECT_EQ(BoxOf(window, setting)->IsEnabled(), setting.page >= 2) << setting.key;
    }
    EXPECT_FALSE(general->EncodingField()->IsEnabled());
    auto* connection = PageOf<ConnectionPrefView>(window, 2);
    EXPECT_TRUE(connection->HostField()->IsEnabled());
    {
        BAutolock lock(window);
        Check(chat->Box("cw_aw"), false); // a box cannot be clicked, but even so
        connection->PortField()->SetText("6002");
        Check(connection->ReconnectBox(), false);
    }
    ASSERT_TRUE(Close(window, PREFS_SAVE));
    EXPECT_EQ(prefs->ReadInt32("icq_port", 0, true), 6002);
    EXPECT_FALSE(prefs->ReadBool("reconnect", true, true));
    prefs->LoadUserFile(kUser);
    EXPECT_TRUE(prefs->ReadBool("cw_aw", false, false));
    EXPECT_FALSE(prefs->ReadBool("gm_ps", true, false));
    EXPECT_FALSE(Stored("def_encoding", false));
    prefs->LoadUserFile(kOtherUser);
    EXPECT_FALSE(prefs->ReadBool("cw_aw", true, false));
}

// A UIN typed in the login window that has no settings file yet: the pages
// show the defaults, and no file is made for it.
TEST_F(PrefsWindowTest, LoginModeForANewUinShowsDefaultsAndMakesNoFile) {
    prefs->WriteBool("cw_aw", true, false); // the current user's, not the new one's
    constexpr uint32 kNewUin = 320077;
    PrefsWindow* window = Open(true, kNewUin);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsChecked(PageOf<ChatWindowPrefView>(window, 1)->Box("cw_aw")));
    EXPECT_FALSE(std::filesystem::exists(SettingsFolder() + "/user-" + std::to_string(kNewUin)));
    ASSERT_TRUE(Close(window, PREFS_SAVE));
    EXPECT_FALSE(std::filesystem::exists(SettingsFolder() + "/user-" + std::to_string(kNewUin)));
}

// Before any user has been chosen there is no user file to store in: the
// per-user pages are greyed out, and Save stores only the global pages.
TEST_F(PrefsWindowTest, WithoutACurrentUserThePerUserPagesCannotBeChanged) {
    delete manager;
    manager = new ZManager();
    prefs = manager->prefs;
    locale = manager->locale;
    windows = manager->windowManager;
    ASSERT_EQ(prefs->CurrentUser(), 0u);
    PrefsWindow* window = Open();
    ASSERT_NE(window, nullptr);
    for (const BoxSetting& setting : kBoxSettings) {
        EXPECT_EQ(BoxOf(window, setting)->IsEnabled(), setting.page >= 2) << setting.key;
    }
    {
        BAutolock lock(window);
        Check(PageOf<ConnectionPrefView>(window, 2)->ReconnectBox(), false);
    }
    ASSERT_TRUE(Close(window, PREFS_SAVE));
    EXPECT_FALSE(prefs->ReadBool("reconnect", true, true));
    EXPECT_EQ(prefs->CurrentUser(), 0u);
}

// Save tells every open chat window to read its settings again: with
// "cw_en" on Enter starts a new line, after turning it off Enter sends.
TEST_F(PrefsWindowTest, SavedSettingsReachAnOpenChatWindowAtOnce) {
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", static_cast<int32>(kContact));
    open.AddString("nick", "Pal");
    auto* chat = static_cast<ChatWindow*>(windows->OpenUserWindow(&open));
    ASSERT_NE(chat, nullptr);
    chat->ForcePopup();
    ProcessEvents();
    HTMLView* input = chat->InputView();
    QWidget* keys = KeyTarget(input);
    ASSERT_NE(keys, nullptr);
    PressKey(keys, 0, "a");
    PressKey(keys, Qt::Key_Return, "\r");
    EXPECT_EQ(std::string(input->Text()), "a\n");

    PrefsWindow* window = Open();
    ASSERT_NE(window, nullptr);
    {
        BAutolock lock(window);
        Check(PageOf<ChatWindowPrefView>(window, 1)->Box("cw_en"), false);
    }
    ASSERT_TRUE(Close(window, PREFS_SAVE));
    ProcessEvents();
    // A chat window sends only while signed on (else it keeps the text and
    // says why); the line goes to a session without a server.
    manager->loggedIn = true;
    PressKey(keys, Qt::Key_Return, "\r");
    EXPECT_TRUE(ProcessUntil([&] { return std::string(input->Text()).empty(); }))
        << "Enter did not send; the input holds \"" << input->Text() << "\"";
}

TEST_F(PrefsWindowTest, SavedSettingsReachTheContactListAtOnce) {
    windows->OpenBuddyList();
    auto* list = static_cast<BuddyList*>(windows->BuddyListView());
    ASSERT_NE(list, nullptr);
    ProcessEvents();
    windows->CloseSignOnWindow(true);
    ProcessEvents();
    // Auto-away stays off until the settings are read: saving reads them.
    ASSERT_FALSE(list->StatusView()->AutoAway());
    PrefsWindow* window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Close(window, PREFS_SAVE));
    EXPECT_TRUE(ProcessUntil([&] { return list->StatusView()->AutoAway(); }));

    window = Open();
    ASSERT_NE(window, nullptr);
    {
        BAutolock lock(window);
        Check(PageOf<GenPrefView>(window, 0)->Box("gm_id"), false);
    }
    ChooseEncoding(window, 16);
    ASSERT_TRUE(Close(window, PREFS_SAVE));
    EXPECT_TRUE(ProcessUntil([&] { return !list->StatusView()->AutoAway(); }));
    EXPECT_EQ(manager->defaultEncoding, 16u);
}

// The language page lists the files of the settings folder's "Locale" and
// of the program's own language folder; the choice is stored, the running
// program keeps its texts, and the next start reads the chosen file.
TEST_F(PrefsWindowTest, ChosenLanguageFileChangesTheTextsAtTheNextStart) {
    const std::string own = SettingsFolder() + "/Locale/Testish";
    WriteFile(own, "# a small language file\nmenuitem4: Einstellungen\nsavebutton:Sichern\n");
    WriteFile(SettingsFolder() + "/Locale/.hidden", "menuitem4:Hidden\n");
    // The installed folder is shared by every test of this program: a name of our own.
    const std::string installedName = "Installed-" + std::to_string(getpid());
    const std::string installed = InstalledLocaleFolder() + "/" + installedName;
    WriteFile(installed, "menuitem4:Pilihan\n");
    struct Cleanup {
        std::string path;
        ~Cleanup() { std::filesystem::remove(path); }
    } cleanup{installed};

    for (const auto& [choice, label] :
         {std::pair<std::string, std::string>{"Testish", "Einstellungen"},
          {installedName, "Pilihan"}}) {
        SCOPED_TRACE(choice);
        PrefsWindow* window = Open();
        ASSERT_NE(window, nullptr);
        auto* page = PageOf<LocalePrefView>(window, 3);
        BListView* languages = page->LanguageList();
        std::set<std::string> rows;
        int32 chosen = -1;
        for (int32 i = 0; i < languages->CountItems(); ++i) {
            const std::string row = static_cast<BStringItem*>(languages->ItemAt(i))->Text();
            rows.insert(row);
            chosen = row == choice ? i : chosen;
        }
        EXPECT_TRUE(rows.count("Testish"));
        EXPECT_TRUE(rows.count(installedName));
        EXPECT_FALSE(rows.count(".hidden"));
        auto* restart = dynamic_cast<BStringView*>(page->FindView("restart"));
        ASSERT_NE(restart, nullptr);
        EXPECT_EQ(Text("text232"), restart->Text());
        ASSERT_GE(chosen, 0);
        {
            BAutolock lock(window);
            languages->Select(chosen);
        }
        ASSERT_TRUE(Close(window, PREFS_SAVE));
        char stored[256];
        prefs->ReadString("locale_file", stored, "", sizeof stored, true);
        EXPECT_EQ(choice, stored);
        EXPECT_EQ(Text("menuitem4"), "Preferences") << "the running program changed its texts";

        // The next start: the language table built then reads the chosen file,
        // and the contact list's Preferences item reads differently.
        Locale next(prefs);
        EXPECT_STREQ(next.FindString("menuitem4"), label.c_str());
    }
}

TEST_F(PrefsWindowTest, NoLanguageChosenLeavesTheSettingAlone) {
    prefs->WriteString("locale_file", "Mine", true);
    PrefsWindow* window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Close(window, PREFS_SAVE));
    char stored[256];
    prefs->ReadString("locale_file", stored, "", sizeof stored, true);
    EXPECT_STREQ(stored, "Mine");
}

// ---- About box -----------------------------------------------------------------------

TEST_F(PrefsWindowTest, AboutBoxShowsTheBuildsVersionAndClosesEveryWay) {
    struct Case {
        const char* name;
        std::function<void(AboutBox*)> close;
    };
    const Case cases[] = {
        {"Close button", [](AboutBox* box) { box->CloseButton()->Invoke(); }},
        {"Enter",
         [](AboutBox* box) { PressKey(KeyTarget(box->CloseButton()), Qt::Key_Return, "\r"); }},
        {"Escape",
         [](AboutBox* box) { PressKey(KeyTarget(box->CloseButton()), Qt::Key_Escape, "\x1b"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows->DoAbout();
        ProcessEvents();
        auto* box = static_cast<AboutBox*>(windows->AboutBoxShown());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(Text("title1"), box->Title());
        auto* about = dynamic_cast<BStringView*>(box->FindView("about"));
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(Text("text1") + ": " + ZABO_VERSION, about->Text());
        EXPECT_GE(box->Bounds().Width(), about->StringWidth(about->Text()) + 17)
            << "the version line is cut";
        EXPECT_EQ(box->DefaultButton(), box->CloseButton());
        EXPECT_EQ(Text("closebutton"), box->CloseButton()->Label());
        c.close(box);
        EXPECT_TRUE(ProcessUntil([&] { return windows->AboutBoxShown() == nullptr; }));
        EXPECT_EQ(windows->CountGeneralWindows(), 0);
    }
}

// Each request opens a box of its own; a closed one is never handed out.
TEST_F(PrefsWindowTest, EachAboutRequestOpensAFreshBox) {
    windows->DoAbout();
    ProcessEvents();
    BWindow* first = windows->AboutBoxShown();
    windows->DoAbout();
    ProcessEvents();
    BWindow* second = windows->AboutBoxShown();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(windows->CountGeneralWindows(), 2);
    second->PostMessage(B_CANCEL);
    ASSERT_TRUE(ProcessUntil([&] { return windows->CountGeneralWindows() == 1; }));
    EXPECT_EQ(windows->AboutBoxShown(), nullptr);
    windows->DoAbout();
    ProcessEvents();
    EXPECT_NE(windows->AboutBoxShown(), nullptr);
    EXPECT_EQ(windows->CountGeneralWindows(), 2);
}

// ---- Where dialogs land --------------------------------------------------------------

// Every dialog the contact list opens lands on the screen next to the
// contact list window, wherever that window is; a request that opens no
// window here yet is passed over.
TEST_F(PrefsWindowTest, DialogsFromTheContactListLandOnTheScreenNextToIt) {
    windows->OpenBuddyList();
    auto* list = static_cast<BuddyList*>(windows->BuddyListView());
    ASSERT_NE(list, nullptr);
    BWindow* contacts = list->Window();
    windows->CloseSignOnWindow(true);
    ProcessEvents();
    const BRect screen = BScreen().Frame();
    const BPoint places[] = {BPoint(screen.right - 168, 29), BPoint(0, 0), BPoint(200, 120),
                             BPoint(screen.right - 60, screen.bottom - 60)};
    const uint32 requests[] = {BUDDY_OPEN_PREFS, BUDDY_ABOUT,           B_ABOUT_REQUESTED,
                               BUDDY_SEARCH,     BUDDY_CHANGE_PASSWORD, BUDDY_UPDATE_INFO};
    int opened = 0;
    for (const BPoint& place : places) {
        {
            BAutolock lock(contacts);
            contacts->MoveTo(place);
        }
        ProcessEvents();
        const BPoint corner = contacts->Frame().LeftTop();
        for (uint32 what : requests) {
            SCOPED_TRACE(testing::Message() << "request " << std::hex << what << " at " << corner.x
                                            << ", " << corner.y);
            ASSERT_EQ(windows->CountGeneralWindows(), 0);
            BMessenger(list).SendMessage(what);
            if (!ProcessUntil([&] { return windows->CountGeneralWindows() > 0; }, 1000)) {
                continue;
            }
            ++opened;
            BWindow* dialog = windows->GeneralWindowAt(0);
            const BRect placed = dialog->Frame();
            EXPECT_TRUE(screen.Contains(placed)) << "at " << placed.left << ", " << placed.top
                                                 << " to " << placed.right << ", " << placed.bottom;
            const BRect next = placed.OffsetToCopy(corner.x + 20, corner.y + 40);
            if (screen.Contains(next)) {
                EXPECT_EQ(placed, next);
            } else {
                // Moved in from the edge it would cross, still by the contact list.
                EXPECT_LE(std::abs(placed.left - corner.x), placed.Width());
                EXPECT_LE(std::abs(placed.top - corner.y), placed.Height() + 40);
            }
            windows->CloseAllGeneralWindows();
            ProcessEvents();
        }
    }
    EXPECT_GE(opened, 3 * 4) << "the preferences window and the about box open every time";
}

TEST_F(PrefsWindowTest, WithoutAContactListDialogsAreCentred) {
    const BRect screen = BScreen().Frame();
    windows->DoAbout();
    PrefsWindow* window = Open();
    ProcessEvents();
    BWindow* box = windows->AboutBoxShown();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(window, nullptr);
    for (BWindow* dialog : {box, static_cast<BWindow*>(window)}) {
        const BRect frame = dialog->Frame();
        // Windows sit on whole pixels.
        EXPECT_NEAR(frame.left, (screen.Width() - frame.Width()) * 0.5f, 0.5f);
        EXPECT_NEAR(frame.top, (screen.Height() - frame.Height()) * 0.5f, 0.5f);
    }
}
