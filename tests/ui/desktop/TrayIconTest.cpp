// The tray icon and its helper. Alone: installed through the helper into a
// tray facility of the test's own (the offscreen platform has no system
// tray), told things, drawn and archived without its pictures. Inside the
// whole program (the application object and its message loop, signed on to
// the loopback test server): the icon follows "gm_di", flashes for an unread
// message and stops when the chat window is activated, its Events popup opens
// the sender's chat window, its Status popup changes the status, and closing
// the contact list hides it to the tray.
#include "protoICQ.h"

#include "Zabo-ICQ.h"

#include "InterfacePrivate.h"
#include <Bitmap.h>
#include <MenuItem.h>
#include <Messenger.h>
#include <PopUpMenu.h>
#include <TrayFacility.h>
#include <Window.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "BuddyList.h"
#include "BuddyListStatusView.h"
#include "ChatWindow.h"
#include "Globals.h"
#include "KDeskbar.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "TestServer.h"
#include "TrayIcon.h"
#include "WindowManager.h"
#include "ZManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

using zplatform::TrayFacility;

namespace {

constexpr uint32 kUser = 320001;
constexpr uint32 kBob = 320002;

bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

TrayIcon* HostedIcon(TrayFacility& tray) {
    return dynamic_cast<TrayIcon*>(tray.ReplicantView(kViewName));
}

// The labels of the popup that is open now, or none.
std::vector<std::string> OpenPopupLabels() {
    std::vector<std::string> labels;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                labels.push_back(action->text().toStdString());
            }
        }
    }
    return labels;
}

// Chooses the item labelled `label` in the open popup, as a user does.
bool ChooseInOpenPopup(const std::string& label) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) {
        return false;
    }
    for (QAction* action : menu->actions()) {
        if (action->text().toStdString() == label) {
            menu->setActiveAction(action);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &press);
            return true;
        }
    }
    menu->close();
    return false;
}

// ---- The icon and the helper alone --------------------------------------------------------

class TrayHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        zplatform::EnsureGuiApplication();
        tray = std::make_unique<TrayFacility>(TrayFacility::kNoTrayIcon);
        TrayFacility::SetInstance(tray.get());
    }
    void TearDown() override {
        TrayFacility::SetInstance(nullptr);
        tray.reset();
        Settle();
    }
    static BBitmap* Square(uint8 red) {
        auto* bitmap = new BBitmap(BRect(0, 0, 15, 15), B_RGBA32);
        auto* bits = static_cast<uint8*>(bitmap->Bits());
        for (int32 i = 0; i < bitmap->BitsLength(); i += 4) {
            bits[i] = 0;       // blue
            bits[i + 1] = 0;   // green
            bits[i + 2] = red; // red
            bits[i + 3] = 255;
        }
        return bitmap;
    }
    static BMessage Wrapped(uint32 what2) {
        BMessage message(B_SET_PROPERTY);
        message.AddInt32("what2", static_cast<int32>(what2));
        return message;
    }
    std::unique_ptr<TrayFacility> tray;
};

TEST_F(TrayHelperTest, InstallsOnceRemovesEveryCopyAndTalksWithoutTouchingTheCallersMessage) {
    KDeskbar* deskbar = KDeskbar::Instance();
    EXPECT_EQ(deskbar, KDeskbar::Instance());
    {
        TrayIcon icon(BRect(0, 0, 15, 15), Square(200), Square(90));
        EXPECT_EQ(deskbar->AddReplicant(&icon, false), B_OK);
        EXPECT_EQ(deskbar->AddReplicant(&icon, false), B_ERROR) << "already installed";
        EXPECT_EQ(deskbar->CountReplicant(kViewName), 1);
        EXPECT_EQ(deskbar->AddReplicant(&icon, true), B_OK);
        EXPECT_EQ(deskbar->CountReplicant(kViewName), 2);
    }
    EXPECT_EQ(deskbar->AddReplicant(nullptr, false), B_ERROR);

    BMessage flash(TRAY_FLASH_ON);
    flash.AddInt32("UIN", 77);
    flash.AddString("nick", "ann");
    EXPECT_EQ(deskbar->TalkToReplicant(&flash), B_OK);
    EXPECT_EQ(flash.what, static_cast<uint32>(TRAY_FLASH_ON)) << "the caller's message is kept";
    EXPECT_FALSE(flash.HasSpecifiers());
    EXPECT_FALSE(flash.HasInt32("what2"));
    Settle();
    TrayIcon* hosted = HostedIcon(*tray);
    ASSERT_NE(hosted, nullptr);
    ASSERT_EQ(hosted->CountSenders(), 1);
    EXPECT_STREQ(hosted->SenderAt(0)->nick.String(), "ann");
    EXPECT_TRUE(hosted->IsFlashing());

    EXPECT_EQ(deskbar->RemoveReplicant(kViewName), B_OK);
    EXPECT_EQ(deskbar->CountReplicant(kViewName), 0) << "every copy goes";
    EXPECT_EQ(deskbar->RemoveReplicant(kViewName), B_NAME_NOT_FOUND);
    EXPECT_NE(deskbar->TalkToReplicant(&flash), B_OK) << "nobody to tell";

    TrayFacility::SetInstance(nullptr); // no tray at all
    TrayIcon icon(BRect(0, 0, 15, 15), nullptr, nullptr);
    EXPECT_EQ(deskbar->AddReplicant(&icon, false), B_ERROR);
    EXPECT_EQ(deskbar->CountReplicant(kViewName), 0);
    EXPECT_NE(deskbar->TalkToReplicant(&flash), B_OK);
}

// The flash bookkeeping: one entry per sender with its count, flashing until
// the last pending sender has been seen, and the flash setting.
TEST_F(TrayHelperTest, FlashesWhileSendersArePendingAndDrawsEachPhase) {
    {
        TrayIcon icon(BRect(0, 0, 15, 15), Square(200), Square(90));
        ASSERT_EQ(KDeskbar::Instance()->AddReplicant(&icon, false), B_OK);
    }
    TrayIcon* icon = HostedIcon(*tray);
    ASSERT_NE(icon, nullptr);
    auto flashOn = [&](int32 uin, const char* nick) {
        BMessage on = Wrapped(TRAY_FLASH_ON);
        on.AddInt32("UIN", uin);
        on.AddString("nick", nick);
        icon->SetFlash(&on);
    };
    auto flashOff = [&](int32 uin) {
        BMessage off = Wrapped(TRAY_FLASH_OFF);
        off.AddInt32("UIN", uin);
        icon->SetFlash(&off);
    };
    flashOff(0); // what the contact list sends right after installing
    EXPECT_FALSE(icon->IsFlashing());
    flashOn(1, "ann");
    flashOn(1, "ann");
    flashOn(2, "bob");
    ASSERT_EQ(icon->CountSenders(), 2);
    EXPECT_EQ(icon->SenderAt(0)->messages, 2);
    EXPECT_STREQ(TrayIcon::SenderLabel(BMessage(), *icon->SenderAt(0)).String(),
                 "2 messages from ann");
    EXPECT_STREQ(TrayIcon::SenderLabel(BMessage(), *icon->SenderAt(1)).String(),
                 "Message from bob");
    flashOff(1);
    EXPECT_TRUE(icon->IsFlashing()) << "bob is still waiting";
    flashOff(99);
    EXPECT_TRUE(icon->IsFlashing());
    icon->SetFlash(nullptr);
    flashOff(2);
    EXPECT_FALSE(icon->IsFlashing());
    EXPECT_EQ(icon->CountSenders(), 0);

    // The three pictures: the icon, the grey phase and the second picture.
    flashOn(3, "cy");
    auto centre = [&] { return tray->RenderReplicant(kViewName).pixelColor(8, 8); };
    const bool phase = icon->Phase();
    const QColor first = centre();
    icon->Flash();
    const QColor second = centre();
    const QColor grey(189, 186, 189);
    const QColor flashPicture(90, 0, 0);
    EXPECT_EQ(phase ? first : second, flashPicture);
    EXPECT_EQ(phase ? second : first, grey);
    BMessage off = Wrapped(TRAY_FLASH_ENABLE);
    off.AddBool("enabled", false);
    icon->MessageReceived(&off);
    EXPECT_EQ(centre(), QColor(200, 0, 0)) << "flashing off: the icon itself";
}

// An icon without its pictures (a damaged archive, say) draws nothing,
// archives and comes back, and still flashes its bookkeeping.
TEST_F(TrayHelperTest, MissingPicturesDrawNothingAndDoNotCrash) {
    {
        TrayIcon icon(BRect(0, 0, 15, 15), nullptr, nullptr);
        BMessage archive(B_ARCHIVED_OBJECT);
        ASSERT_EQ(icon.Archive(&archive, true), B_OK);
        EXPECT_FALSE(archive.HasMessage("ActiveIcon"));
        ASSERT_EQ(KDeskbar::Instance()->AddReplicant(&icon, false), B_OK);
    }
    TrayIcon* icon = HostedIcon(*tray);
    ASSERT_NE(icon, nullptr);
    BMessage on = Wrapped(TRAY_FLASH_ON);
    on.AddInt32("UIN", 5);
    icon->SetFlash(&on);
    for (int phase = 0; phase < 2; ++phase) {
        const QImage image = tray->RenderReplicant(kViewName);
        ASSERT_FALSE(image.isNull());
        if (icon->Phase()) {
            EXPECT_EQ(image.pixelColor(8, 8).alpha(), 0) << "no second picture: nothing";
        }
        icon->Flash();
    }
    icon->SetFlash(nullptr);
    BMessage off = Wrapped(TRAY_FLASH_OFF);
    off.AddInt32("UIN", 5);
    icon->SetFlash(&off);
    EXPECT_EQ(tray->RenderReplicant(kViewName).pixelColor(8, 8).alpha(), 0);
}

// Texts come from a language file anyone can edit: they are filled in, never
// used as formats.
TEST(TrayIconLabels, LanguageTextsAreFilledInNotUsedAsFormats) {
    struct Case {
        const char* one;
        const char* many;
        int32 messages;
        const char* expected;
    };
    const Case cases[] = {
        {"Nachricht von %s", "%d Nachrichten von %s", 1, "Nachricht von Zoë"},
        {"Nachricht von %s", "%d Nachrichten von %s", 3, "3 Nachrichten von Zoë"},
        {"%n%n%s%s", "%s%n%d%x", 1, "%n%nZoë%s"},
        {"%n%n%s%s", "%s%n%d%x", 4, "Zoë%n4%x"},
        {"no marker", "none here", 2, "none here"},
    };
    flashItem sender;
    sender.nick = "Zoë";
    for (const Case& c : cases) {
        BMessage labels;
        labels.AddString(TrayIcon::kLabelOneMessage, c.one);
        labels.AddString(TrayIcon::kLabelMessages, c.many);
        sender.messages = c.messages;
        EXPECT_STREQ(TrayIcon::SenderLabel(labels, sender).String(), c.expected) << c.many;
    }
}

// ---- Inside the whole program --------------------------------------------------------------

class TrayProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [uin, nick] : {std::pair{kUser, "Tray"}, std::pair{kBob, "Bob"}}) {
            icqtest::Account account;
            account.uin = uin;
            account.password = "pw";
            account.nick = nick;
            server.AddAccount(account);
        }
        ASSERT_TRUE(server.Start(0));
    }
    void TearDown() override { server.Stop(); }

    // Builds the program, gives it a tray, signs on and runs `body` in the
    // program's message loop; then quits the program as the icon's Quit does.
    void RunSignedOn(const std::function<void()>& body) {
        auto* application = new ZApplication();
        manager = application->manager;
        view = static_cast<BuddyList*>(manager->windowManager->BuddyListView());
        window = view->Window();
        auto facility = std::make_unique<TrayFacility>(TrayFacility::kNoTrayIcon);
        tray = facility.get();
        TrayFacility::SetInstance(tray);
        manager->prefs->WriteString("icq_host", "127.0.0.1", true);
        manager->prefs->WriteInt32("icq_port", server.Port(), true);
        QTimer::singleShot(0, [&] {
            manager->windowManager->CloseSignOnWindow(true);
            manager->protocolManager->SetProgramUser(kUser);
            BMessage login(ICQ_LOGIN);
            login.AddInt32("UIN", static_cast<int32>(kUser));
            login.AddString("PASSWORD", "pw");
            login.AddInt32("STATUS", 0);
            login.AddString("HOST", "127.0.0.1");
            login.AddInt32("PORT", server.Port());
            manager->icq->PostMessage(&login);
            signedOn = RunUntil([&] { return manager->loggedIn && server.IsOnline(kUser); });
            // Bob is a contact: a stranger's chat window would pop up in front.
            BMessage add(BUDDY_ADD_CONTACT);
            add.AddInt32("UIN", static_cast<int32>(kBob));
            add.AddString("NICKNAME", "Bob");
            window->PostMessage(&add, view);
            signedOn = signedOn && RunUntil([&] { return manager->people->HasPerson(kBob); });
            if (signedOn) {
                body();
            }
            if (quitAsked) {
                // The body asked the program to quit; if it does not, the
                // test does it after a while and says so.
                QTimer::singleShot(10000, [&] {
                    quitByTest = true;
                    BMessenger(APP_SIGNATURE).SendMessage(B_QUIT_REQUESTED);
                });
                return;
            }
            // Chat windows go first: quitting the program while they are
            // open is not this test's business.
            manager->windowManager->CloseAllIMWindows();
            Settle();
            BMessage quit(B_QUIT_REQUESTED);
            BMessenger(APP_SIGNATURE).SendMessage(&quit);
        });
        application->Run();
        delete application;
        TrayFacility::SetInstance(nullptr);
        facility.reset();
        EXPECT_TRUE(signedOn);
    }

    TrayIcon* Icon() { return HostedIcon(*tray); }
    ChatWindow* ChatWith(uint32 uin) {
        return static_cast<ChatWindow*>(manager->windowManager->FindUserWindow(uin, WTYPE_CHAT));
    }
    // Clicks the icon and waits for its popup.
    std::vector<std::string> ClickForPopup(uint32 buttons) {
        tray->ClickReplicant(kViewName, buttons);
        RunUntil([] { return QApplication::activePopupWidget() != nullptr; });
        return OpenPopupLabels();
    }

    icqtest::TestServer server;
    ZManager* manager = nullptr;
    BuddyList* view = nullptr;
    BWindow* window = nullptr;
    TrayFacility* tray = nullptr;
    bool signedOn = false;
    bool quitAsked = false;  // set by a body that quits the program itself
    bool quitByTest = false; // the program did not quit when asked
};

TEST_F(TrayProgramTest, IconFollowsTheSettingAndSignOn) {
    RunSignedOn([&] {
        EXPECT_TRUE(manager->deskbarIconShown);
        EXPECT_EQ(tray->CountReplicants(kViewName), 1);

        manager->prefs->WriteBool("gm_di", false, false);
        BMessage reload(PREFS_RELOAD);
        window->PostMessage(&reload, view);
        EXPECT_TRUE(RunUntil([&] { return tray->CountReplicants(kViewName) == 0; }));
        EXPECT_FALSE(manager->deskbarIconShown);

        manager->prefs->WriteBool("gm_di", true, false);
        manager->prefs->WriteBool("gm_fl", false, false);
        window->PostMessage(&reload, view);
        EXPECT_TRUE(RunUntil([&] { return Icon() && !Icon()->FlashEnabled(); }));
        EXPECT_EQ(tray->CountReplicants(kViewName), 1);

        // Signing off takes the icon away; an install that finds no tray
        // leaves the flag off, and signing on again brings the icon back.
        window->PostMessage(BUDDY_LOGOUT, view);
        EXPECT_TRUE(RunUntil([&] { return !manager->loggedIn && tray->CountReplicants() == 0; }));
        TrayFacility::SetInstance(nullptr);
        window->PostMessage(&reload, view);
        Settle();
        EXPECT_FALSE(manager->deskbarIconShown) << "nothing was installed";
        TrayFacility::SetInstance(tray);
        manager->protocolManager->SetProgramUser(kUser);
        BMessage login(ICQ_LOGIN);
        login.AddInt32("UIN", static_cast<int32>(kUser));
        login.AddString("PASSWORD", "pw");
        login.AddInt32("STATUS", 0);
        login.AddString("HOST", "127.0.0.1");
        login.AddInt32("PORT", server.Port());
        manager->icq->PostMessage(&login);
        EXPECT_TRUE(RunUntil([&] { return manager->loggedIn && manager->deskbarIconShown; }));
        EXPECT_EQ(tray->CountReplicants(kViewName), 1);
    });
}

TEST_F(TrayProgramTest, UnreadMessageFlashesUntilTheEventsPopupOpensItsChatWindow) {
    RunSignedOn([&] {
        ASSERT_TRUE(RunUntil([&] { return Icon() != nullptr; }));
        ASSERT_TRUE(server.SendMessageAs(kBob, kUser, "hello"));
        ASSERT_TRUE(RunUntil([&] { return Icon() && Icon()->CountSenders() == 1; }));
        ASSERT_TRUE(server.SendMessageAs(kBob, kUser, "still there?"));
        ASSERT_TRUE(RunUntil(
            [&] { return Icon() && Icon()->SenderAt(0) && Icon()->SenderAt(0)->messages == 2; }));
        ASSERT_TRUE(Icon()->IsFlashing());
        ChatWindow* chat = ChatWith(kBob);
        ASSERT_NE(chat, nullptr);
        EXPECT_FALSE(chat->IsActive());

        const std::vector<std::string> labels = ClickForPopup(B_PRIMARY_MOUSE_BUTTON);
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0], "2 messages from Bob");
        ASSERT_TRUE(ChooseInOpenPopup(labels[0]));
        EXPECT_TRUE(RunUntil([&] { return chat->IsActive() && !chat->IsHidden(); }));
        ASSERT_TRUE(RunUntil([&] { return Icon() && !Icon()->IsFlashing(); }));
        EXPECT_EQ(Icon()->CountSenders(), 0);
    });
}

TEST_F(TrayProgramTest, StatusPopupChangesTheStatusAsTheContactListMenuDoes) {
    RunSignedOn([&] {
        ASSERT_TRUE(RunUntil([&] { return Icon() != nullptr; }));
        const std::vector<std::string> labels = ClickForPopup(B_SECONDARY_MOUSE_BUTTON);
        const std::vector<std::string> expected = {"Search for Contacts\xE2\x80\xA6",
                                                   "Update Info\xE2\x80\xA6",
                                                   "Preferences\xE2\x80\xA6",
                                                   "Available",
                                                   "Free For Chat",
                                                   "Away",
                                                   "Not Available",
                                                   "Occupied",
                                                   "Do Not Disturb",
                                                   "Invisible",
                                                   "Contact List",
                                                   "Quit"};
        EXPECT_EQ(labels, expected);
        ASSERT_TRUE(ChooseInOpenPopup("Occupied"));
        EXPECT_TRUE(RunUntil([&] { return view->StatusView()->status == 4; }));
        EXPECT_TRUE(RunUntil([&] { return Icon() && Icon()->Status() == 4; }));
        EXPECT_EQ(manager->prefs->ReadInt32("status", -1, false), 4);

        // The popup marks the status chosen in the contact list.
        BMessage doNotDisturb(BUDDY_MY_STATUS);
        doNotDisturb.AddInt32("status", 5);
        window->PostMessage(&doNotDisturb, view);
        ASSERT_TRUE(RunUntil([&] { return Icon() && Icon()->Status() == 5; }));
        std::unique_ptr<BPopUpMenu> menu(Icon()->BuildStatusMenu());
        BMenuItem* marked = menu->FindMarked();
        ASSERT_NE(marked, nullptr);
        EXPECT_STREQ(marked->Label(), "Do Not Disturb");
    });
}

TEST_F(TrayProgramTest, ClosingTheContactListHidesItToTheTrayAndTheIconBringsItBack) {
    RunSignedOn([&] {
        ASSERT_TRUE(RunUntil([&] { return Icon() != nullptr; }));
        window->PostMessage(B_QUIT_REQUESTED);
        ASSERT_TRUE(RunUntil([&] { return window->IsHidden(); }));
        EXPECT_TRUE(zplatform::IsLiveWindow(window));
        EXPECT_TRUE(manager->loggedIn) << "still signed on";

        tray->ClickReplicant(kViewName, B_PRIMARY_MOUSE_BUTTON); // nothing pending
        EXPECT_TRUE(RunUntil([&] { return !window->IsHidden() && !window->IsMinimized(); }));

        // Hidden again, and the icon goes (the setting is turned off): the
        // window comes back, as nothing else could bring it.
        window->PostMessage(B_QUIT_REQUESTED);
        ASSERT_TRUE(RunUntil([&] { return window->IsHidden(); }));
        manager->prefs->WriteBool("gm_di", false, false);
        BMessage reload(PREFS_RELOAD);
        window->PostMessage(&reload, view);
        EXPECT_TRUE(RunUntil([&] { return !window->IsHidden(); }));
    });
}

// Quit is in the contact list's menu (Command+Q) and in the icon's popup, and
// ends the program also while the contact list is hidden to the tray.
TEST_F(TrayProgramTest, QuitFromTheIconEndsTheProgramWithItsWindowHidden) {
    RunSignedOn([&] {
        BMenuItem* quit = view->ActionsMenu()->ItemAt(kMenuQuit);
        ASSERT_NE(quit, nullptr);
        EXPECT_STREQ(quit->Label(), "Quit");
        EXPECT_EQ(quit->Shortcut(), 'Q');
        EXPECT_EQ(quit->Message()->what, static_cast<uint32>(B_QUIT_REQUESTED));
        EXPECT_EQ(quit->Messenger(), BMessenger(APP_SIGNATURE));

        ASSERT_TRUE(RunUntil([&] { return Icon() != nullptr; }));
        window->PostMessage(B_QUIT_REQUESTED);
        ASSERT_TRUE(RunUntil([&] { return window->IsHidden(); }));
        ClickForPopup(B_SECONDARY_MOUSE_BUTTON);
        ASSERT_TRUE(ChooseInOpenPopup("Quit"));
        quitAsked = true;
    });
    EXPECT_FALSE(quitByTest) << "Quit did not end the program";
    for (int i = 0; i < 500 && server.IsOnline(kUser); i++) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_FALSE(server.IsOnline(kUser)) << "signed off on the way out";
}

// Without a tray, closing the contact list ends the program as before.
TEST(TrayProgramWithoutTray, ClosingTheContactListQuits) {
    auto* application = new ZApplication();
    ZManager* manager = application->manager;
    BWindow* window = manager->windowManager->BuddyListView()->Window();
    QTimer::singleShot(0, [&] {
        manager->windowManager->CloseSignOnWindow(true);
        manager->protocolManager->SetProgramUser(kUser);
        Settle();
        EXPECT_FALSE(manager->deskbarIconShown);
        window->PostMessage(B_QUIT_REQUESTED);
    });
    application->Run(); // returns only when the program has quit
    delete application;
}

} // namespace
