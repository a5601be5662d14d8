/*
 * Runs the sign-on window: a form for UIN and password, a countdown strip before an automatic
 * sign-on, and a progress panel that takes the form's place while the sign-on is under way. Login,
 * or the end of the countdown, leads to DoLogin, which saves the settings and posts ICQ_LOGIN;
 * results come back as messages to MessageReceived, which returns to the form on failure. The
 * countdown's timer has a thread of its own, which touches no view and just sends ticks to the
 * window.
 */
#include "LoginBox.h"

#include <Debug.h>

#include <Alert.h>
#include <Autolock.h>
#include <Box.h>
#include <Button.h>
#include <CheckBox.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <TextControl.h>

#include <charconv>
#include <cstring>
#include <string>

#include "BitmapView.h"
#include "Globals.h"
#include "Locale.h"
#include "LoginServer.h"
#include "MiscStuff.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "ResourceBitmaps.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"
#include "classSoundMaster.h"
#include "icq2000/constants.h"
#include "protoICQ.h"

namespace {

const rgb_color kWindowGrey = {216, 216, 216, 255};
// Heights count pixel rows and a BRect includes its last row, so a view ends at top + height - 1:
// the banner fills rows 0 to 77 and the view under it starts at 78.
constexpr float kBannerHeight = 78;
constexpr float kProgressHeight = 72;
constexpr float kCountdownHeight = 31;
// Both text fields use this divider, so their entry parts start at the same x.
constexpr float kLabelWidth = 75;
constexpr int kPasswordBufferSize = 50;
constexpr int32 kFailureSound = 8;
// In microseconds, as snooze takes it: one tick a second.
constexpr bigtime_t kCountdownStep = 1000000;
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// Without a locale the text is empty. The result is a temporary, so a c_str() taken from it is
// good only within the same statement.
std::string Text(Locale* locale, const char* key) {
    return locale ? locale->FindString(key) : "";
}

std::string Labelled(Locale* locale, const char* key) {
    return Text(locale, key) + ":";
}

ZPreferences* PrefsOf(ZManager* manager) {
    return manager ? manager->prefs : nullptr;
}

} // namespace

// ---- LoginView --------------------------------------------------------------------

LoginView::LoginView(BRect frame, ZManager* manager)
    : BView(frame, "login_view", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW),
      fLocale(manager ? manager->locale : nullptr), fManager(manager) {
    SetViewColor(kWindowGrey);
    const float width = Bounds().Width();

    auto* divider =
        new BBox(BRect(10, 2, width - 10, 3), "divider", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    AddChild(divider);

    fUin = new BTextControl(BRect(10, 12, width - 56, 32), "screenname",
                            Labelled(fLocale, "label40").c_str(), "", nullptr);
    fUin->SetDivider(kLabelWidth);
    fUin->SetDigitsOnly(UINT32_MAX);
    AddChild(fUin);

    fUserMenu = new BPopUpMenu("", false, false);
    MakeUserList();
    fUserField = new BMenuField(BRect(width - 50, 12, width - 10, 32), nullptr, nullptr, fUserMenu,
                                B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    fUserField->SetDivider(0);
    AddChild(fUserField);

    fPassword = new BTextControl(BRect(10, 38, width - 10, 58), "password",
                                 Labelled(fLocale, "label41").c_str(), "", nullptr);
    fPassword->SetDivider(kLabelWidth);
    fPassword->SetHideTyping(true);
    AddChild(fPassword);

    fSavePassword = new BCheckBox(BRect(10, 64, 118, 82), "Save Password",
                                  Text(fLocale, "label42").c_str(), nullptr);
    AddChild(fSavePassword);
    fAutoLogin = new BCheckBox(BRect(122, 64, width - 10, 82), "autologin",
                               Text(fLocale, "label43").c_str(), nullptr);
    AddChild(fAutoLogin);

    fSetup = new ZButton(BRect(10, 92, 80, 116), "setupbutton", Text(fLocale, "button2").c_str(),
                         new BMessage(BUDDY_OPEN_PREFS), B_FOLLOW_LEFT | B_FOLLOW_TOP);
    AddChild(fSetup);
    fLogin = new ZButton(BRect(width - 80, 92, width - 10, 116), "loginbutton",
                         Text(fLocale, "button1").c_str(), new BMessage(LOGIN_SIGNON),
                         B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    AddChild(fLogin);
}

// A user is chosen by menu position: each item carries its own index in LOGIN_SELECT_USER, and
// LoadUserSettings reads the UIN back from the label at that index. Item 0 stands for an empty
// form and the separator takes index 1, so the first saved user gets index 2. Inserting an item
// ahead of the users afterwards would make the stored indices wrong.
void LoginView::MakeUserList() {
    fUserMenu->AddItem(new BMenuItem(Text(fLocale, "menuitem130").c_str(), [] {
        auto* message = new BMessage(LOGIN_SELECT_USER);
        message->AddInt32("index", 0);
        return message;
    }()));
    fUserMenu->AddSeparatorItem();
    ZPreferences* prefs = PrefsOf(fManager);
    if (!prefs) {
        return;
    }
    // Stepping through the users makes each current in turn: the last one
    // loaded stays current, as the sign-on's status read expects.
    uint32 uin = 0;
    for (bool rewind = true; prefs->GetNextUser(uin, rewind); rewind = false) {
        if (uin == 0) {
            continue;
        }
        auto* message = new BMessage(LOGIN_SELECT_USER);
        // Read before AddItem, so the count equals the index the new item is about to get.
        message->AddInt32("index", fUserMenu->CountItems());
        fUserMenu->AddItem(new BMenuItem(std::to_string(uin).c_str(), message));
    }
}

// The signed overload takes a menu index and the unsigned one a UIN, so the argument's type alone
// picks between them: a UIN passed as int32 would be looked up as a menu position. Index 0 empties
// the form, and an index without an item changes nothing.
void LoginView::LoadUserSettings(int32 index) {
    if (index == 0) {
        fSavePassword->SetValue(B_CONTROL_OFF);
        fAutoLogin->SetValue(B_CONTROL_OFF);
        fUin->SetText("");
        fPassword->SetText("");
        return;
    }
    BMenuItem* item = fUserMenu->ItemAt(index);
    if (!item) {
        return;
    }
    uint32 uin = 0;
    const char* label = item->Label();
    std::from_chars(label, label + std::strlen(label), uin);
    if (uin != 0) {
        LoadUserSettings(uin);
    }
}

void LoginView::LoadUserSettings(uint32 uin) {
    ZPreferences* prefs = PrefsOf(fManager);
    if (!prefs) {
        return;
    }
    char password[kPasswordBufferSize] = "";
    bool autoLogin = false;
    bool savePassword = false;
    prefs->GetUserLoginParameters(uin, password, sizeof password, autoLogin, savePassword);
    fSavePassword->SetValue(savePassword ? B_CONTROL_ON : B_CONTROL_OFF);
    fAutoLogin->SetValue(autoLogin ? B_CONTROL_ON : B_CONTROL_OFF);
    fUin->SetText(std::to_string(uin).c_str());
    if (savePassword) {
        fPassword->SetText(password);
    }
    std::memset(password, 0, sizeof password);
}

void LoginView::SaveUserSettings(uint32 uin) {
    ZPreferences* prefs = PrefsOf(fManager);
    if (uin == 0 || !prefs) {
        return;
    }
    // The writes below name no UIN, so this user's file has to be loaded before them.
    prefs->LoadUserFile(uin);
    // A password is kept only once the server has taken it: while this UIN is
    // signed on (the window closes on success). Before that, and after a
    // refusal, the one saved earlier stays as it is.
    const bool savePassword = fSavePassword->Value() == B_CONTROL_ON;
    const bool accepted = fManager && fManager->loggedIn && fManager->ownUin == uin;
    // There are three cases: box off blanks the stored password, box on with this UIN signed on
    // stores the typed one, and box on otherwise writes nothing. DoLogin saves before the server
    // has answered, so it is the later save in QuitRequested that can keep a new password.
    if (!savePassword) {
        prefs->WriteString("password", "", false);
    } else if (accepted) {
        prefs->WriteString("password", fPassword->Text(), false);
    }
    prefs->WriteBool("autologin", fAutoLogin->Value() == B_CONTROL_ON, false);
    prefs->WriteBool("savepassword", savePassword, false);
}

// The Login button is left out, so during a countdown the user can still press it and sign on at
// once.
void LoginView::EnableControls(bool enabled) {
    fSavePassword->SetEnabled(enabled);
    fAutoLogin->SetEnabled(enabled);
    fUin->SetEnabled(enabled);
    fPassword->SetEnabled(enabled);
    fUserField->SetEnabled(enabled);
    fSetup->SetEnabled(enabled);
}

// Zero means no usable UIN. from_chars fails on an empty field and on a number above 4294967295,
// and DoLogin and SaveLoginSettings then skip saving.
uint32 LoginView::TypedUin() const {
    const char* text = fUin->Text();
    uint32 uin = 0;
    auto [end, error] = std::from_chars(text, text + std::strlen(text), uin);
    return error == std::errc() ? uin : 0;
}

void LoginView::MakeUinFocus() {
    fUin->MakeFocus(true);
}

void LoginView::MakePasswordFocus() {
    fPassword->MakeFocus(true);
}

// ---- LoginProgressView ---------------------------------------------------------------

LoginProgressView::LoginProgressView(BRect frame, Locale* locale)
    : BView(frame, "progress_view", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW), fLocale(locale) {
    SetViewColor(kWindowGrey);
    const float width = Bounds().Width();
    fCaption = new BStringView(BRect(10, 8, width - 10, 28), "caption", "",
                               B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    fCaption->SetFontSize(12);
    fCaption->SetAlignment(B_ALIGN_CENTER);
    AddChild(fCaption);
    fCancel = new BButton(BRect(width / 2 - 40, 38, width / 2 + 40, 62), "cancel",
                          Text(fLocale, "cancelbutton").c_str(), new BMessage(LOGIN_CANCEL),
                          B_FOLLOW_H_CENTER | B_FOLLOW_TOP);
    AddChild(fCancel);
}

void LoginProgressView::AttachedToWindow() {
    BView::AttachedToWindow();
    // This is just the opening caption; DoLoginStep and LOGIN_STATUS_TEXT replace it as the
    // sign-on moves along.
    SetCaption((Text(fLocale, "text103") + kEllipsis).c_str());
}

void LoginProgressView::SetCaption(const char* text) {
    fCaption->SetText(text);
}

const char* LoginProgressView::Caption() const {
    return fCaption->Text();
}

// ---- LoginCountdownView ----------------------------------------------------------------

LoginCountdownView::LoginCountdownView(BRect frame, Locale* locale)
    : BView(frame, "count_view", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW),
      fShared(std::make_shared<Shared>()), fLocale(locale) {
    SetViewColor(kWindowGrey);
    const float width = Bounds().Width();
    const float height = Bounds().Height();
    auto* box = new BBox(Bounds(), "box", B_FOLLOW_ALL_SIDES);
    AddChild(box);
    fCancel = new BButton(BRect(width - 78, 3, width - 4, height - 3), "cancel",
                          Text(fLocale, "cancelbutton").c_str(),
                          new BMessage(LOGIN_COUNTDOWN_CANCEL), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    box->AddChild(fCancel);
    fCaption = new BStringView(BRect(6, 7, width - 82, height - 7), "caption",
                               (Text(fLocale, "text104") + kEllipsis).c_str(),
                               B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    fCaption->SetFontSize(10);
    box->AddChild(fCaption);
}

LoginCountdownView::~LoginCountdownView() {
    // The thread can outlive the view, since it sleeps a second between looks at the flag. It
    // holds its own reference to Shared and no pointer to the view, so nothing here has to wait
    // for it.
    BAutolock lock(fShared->lock);
    fShared->stop = true;
}

// The view must be attached to its window first, as the thread's messenger is made from Window().
// The Tick at the end shows 3 at once, the thread's ticks show 2 and then 1, and the one after
// about three seconds finds the count at 0 and signs on.
void LoginCountdownView::StartCountdown() {
    {
        BAutolock lock(fLock);
        fSecondsLeft = 3;
    }
    // A new flag for each countdown: a thread of an earlier one keeps its own
    // (set), so it can never tick into this one.
    {
        BAutolock lock(fShared->lock);
        fShared->stop = true;
    }
    fShared = std::make_shared<Shared>();
    fShared->window = BMessenger(Window());
    // A thread gets a single plain pointer, so the shared_ptr travels in a heap copy. The thread
    // copies it and deletes the carrier; when no thread could be made, the carrier is deleted
    // here.
    auto* handOver = new std::shared_ptr<Shared>(fShared);
    thread_id thread = spawn_thread(&LoginCountdownView::CountdownThread, "countdown_thread",
                                    B_LOW_PRIORITY, handOver);
    if (thread < 0 || resume_thread(thread) != B_OK) {
        if (thread < 0) {
            delete handOver;
        } else {
            kill_thread(thread);
        }
        auto* alert = new BAlert("", Text(fLocale, "text105").c_str(), "OK", nullptr, nullptr,
                                 B_WIDTH_AS_USUAL, B_INFO_ALERT);
        alert->Go(nullptr);
        return;
    }
    Tick();
}

int32 LoginCountdownView::CountdownThread(void* data) {
    std::shared_ptr<Shared> shared = *static_cast<std::shared_ptr<Shared>*>(data);
    delete static_cast<std::shared_ptr<Shared>*>(data);
    for (;;) {
        snooze(kCountdownStep);
        // The flag is read and the tick sent under one lock, so once whoever set `stop` has
        // released it, no further tick is sent. One that is already queued is dropped by the
        // fCountingDown test in MessageReceived.
        BAutolock lock(shared->lock);
        if (shared->stop) {
            return 0;
        }
        shared->window.SendMessage(LOGIN_COUNTDOWN_TICK);
    }
}

void LoginCountdownView::Tick() {
    // fLock is taken before the shared lock, here and in StopCountdown. Keep that order: taking
    // them the other way round in one place could deadlock.
    BAutolock lock(fLock);
    if (fSecondsLeft < 1) {
        {
            BAutolock sharedLock(fShared->lock);
            // The switch to the progress panel does not stop the thread, so it is told here,
            // before DoLogin; otherwise it would go on ticking through the sign-on.
            fShared->stop = true;
        }
        if (auto* window = dynamic_cast<LoginWindow*>(Window())) {
            window->DoLogin();
        }
    } else {
        std::string caption = Text(fLocale, "text106") + " " + std::to_string(fSecondsLeft) + " " +
                              Text(fLocale, fSecondsLeft == 1 ? "text107" : "text108");
        fCaption->SetText(caption.c_str());
    }
    --fSecondsLeft;
}

void LoginCountdownView::StopCountdown() {
    BAutolock lock(fLock);
    BAutolock sharedLock(fShared->lock);
    fShared->stop = true;
}

const char* LoginCountdownView::Caption() const {
    return fCaption->Text();
}

// ---- LoginWindow ----------------------------------------------------------------------------

LoginWindow::LoginWindow(BRect frame, ZManager* manager)
    : BWindow(frame, manager && manager->locale ? manager->locale->FindString("title4") : "",
              B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE),
      fLocale(manager ? manager->locale : nullptr), fManager(manager) {
    PRINT(("LoginWindow::LoginWindow\n"));
    BPoint corner = frame.LeftTop();
    if (ZPreferences* prefs = PrefsOf(manager)) {
        corner = prefs->ReadPoint("lgpoint", corner, true);
    }
    BRect placed = frame;
    placed.OffsetTo(corner);
    if (manager && manager->windowManager) {
        manager->windowManager->AdjustFrame(placed);
    }
    // Only the corner of `placed` is used, so the window keeps the size it was given whatever
    // AdjustFrame does to the rectangle.
    MoveTo(placed.LeftTop());

    // Noted before a countdown or the progress panel changes the size, because RestoreBuiltSize
    // returns to these bounds.
    fBuiltBounds = Bounds();
    const float width = fBuiltBounds.Width();
    BBitmap* banner = nullptr;
    // This call ends the program when the picture cannot be loaded, so `banner` is set when it
    // returns, and the BitmapView then owns it.
    GetBitmapFromResources(banner, kBannerBitmapId, fLocale);
    AddChild(new BitmapView(BRect(0, 0, width, kBannerHeight - 1), banner));

    fLoginView = new LoginView(
        BRect(kBannerHeight - kBannerHeight, kBannerHeight, width, fBuiltBounds.bottom), manager);
    AddChild(fLoginView);
    fBuiltLoginBounds = fLoginView->Bounds();

    fProgressView = new LoginProgressView(
        BRect(0, kBannerHeight, width, kBannerHeight + kProgressHeight - 1), fLocale);
    fProgressView->Hide();
    AddChild(fProgressView);

    // The strip starts one row below the login view's built bottom, so it lies outside its parent
    // until SetCountdownMode makes the parent taller by the strip's height.
    const float below = fBuiltLoginBounds.bottom + 1;
    fCountdownView = new LoginCountdownView(
        BRect(5, below, fBuiltLoginBounds.right - 5, below + kCountdownHeight - 1), fLocale);
    fCountdownView->Hide();
    fLoginView->AddChild(fCountdownView);

    SetDefaultButton(fLoginView->LoginButton());
    fLoginView->MakeUinFocus();
    // Has to come last: with a saved automatic sign-on it starts the countdown right here, which
    // resizes, shows and focuses the views built above.
    LoadLoginSettings();
}

LoginWindow::~LoginWindow() {
    // The child views are still there at this point, as BWindow's own destructor runs after this
    // body.
    fCountdownView->StopCountdown();
    if (fKnownToWindowManager && fManager && fManager->windowManager) {
        fManager->windowManager->SignOnWindowGone(this);
    }
}

void LoginWindow::LoadLoginSettings() {
    ZPreferences* prefs = PrefsOf(fManager);
    if (!prefs) {
        return;
    }
    // DoLogin stores the UIN cast to int32, and this cast undoes it: 3000000000 is kept as
    // -1294967296 and comes back as 3000000000.
    const uint32 last = static_cast<uint32>(prefs->ReadInt32("lastlogin", 0, true));
    if (last != 0) {
        fLoginView->LoadUserSettings(last);
    }
    // After two failed sign-ons in a row (an automatic one and its one
    // retry) the window waits for the user instead of counting down again.
    const bool mayRetry = !fManager || fManager->failedSignOns < 2;
    // The box shows what was just loaded for the last user. The countdown also needs a password in
    // the field and fewer than two failures: with failedSignOns at 1 it still starts, at 2 the
    // password field gets the focus instead.
    if (fLoginView->AutoLoginBox()->Value() == B_CONTROL_ON) {
        if (fLoginView->PasswordField()->Text()[0] != '\0' && mayRetry) {
            SetCountdownMode(true);
        } else {
            fLoginView->MakePasswordFocus();
        }
    }
}

void LoginWindow::SaveLoginSettings() {
    ZPreferences* prefs = PrefsOf(fManager);
    const uint32 uin = fLoginView->TypedUin();
    if (uin == 0 || !prefs) {
        return;
    }
    prefs->WriteInt32("lastlogin", static_cast<int32>(uin), true);
    fLoginView->SaveUserSettings(uin);
}

void LoginWindow::RestoreBuiltSize() {
    // The login view follows only the left and top edges, so it keeps its size when the window
    // changes and has to be resized on its own.
    fLoginView->ResizeTo(fBuiltLoginBounds.Width(), fBuiltLoginBounds.Height());
    ResizeTo(fBuiltBounds.Width(), fBuiltBounds.Height());
}

void LoginWindow::SetCountdownMode(bool on) {
    if (on) {
        // Set before the countdown starts, since MessageReceived ignores ticks while it is false.
        fCountingDown = true;
        fLoginView->ResizeBy(0, kCountdownHeight);
        ResizeBy(0, kCountdownHeight);
        fCountdownView->Show();
        fLoginView->EnableControls(false);
        fCountdownView->CancelButton()->MakeFocus(true);
        fCountdownView->StartCountdown();
        return;
    }
    // Switching off may happen with no countdown under way, as LOGIN_SIGNON does it on each press.
    // The stop flag is set either way, but the layout and focus are touched only if the strip was
    // really showing.
    fCountdownView->StopCountdown();
    if (!fCountingDown) {
        return;
    }
    fCountingDown = false;
    RestoreBuiltSize();
    fCountdownView->Hide();
    fLoginView->EnableControls(true);
    fLoginView->MakeUinFocus();
}

void LoginWindow::StopCountdown() {
    SetCountdownMode(false);
}

void LoginWindow::SetProgressMode(bool on) {
    if (on) {
        // When the countdown itself led here, the strip is hidden but the login view stays 31 rows
        // taller; RestoreBuiltSize evens that out on the way back to the form. Clearing the flag
        // also makes MessageReceived drop late ticks.
        if (fCountingDown) {
            fCountingDown = false;
            fCountdownView->Hide();
        }
        fSigningOn = true;
        fLoginView->Hide();
        fProgressView->Show();
        ResizeTo(fBuiltBounds.Width(), kBannerHeight + kProgressHeight - 1);
        fProgressView->CancelButton()->MakeFocus(true);
        // Enter has to act on the visible panel, so the default button moves to Cancel here and
        // back to Login with the form.
        SetDefaultButton(fProgressView->CancelButton());
        return;
    }
    fSigningOn = false;
    fLoginView->EnableControls(true);
    RestoreBuiltSize();
    fProgressView->Hide();
    if (fLoginView->IsHidden()) {
        fLoginView->Show();
    }
    fLoginView->MakeUinFocus();
    fLoginView->LoginButton()->SetEnabled(true);
    SetDefaultButton(fLoginView->LoginButton());
    if (fManager) {
        // SaveUserSettings stores a password only while this is set, so a refused one is not kept
        // when the window closes later.
        fManager->loggedIn = false;
    }
}

void LoginWindow::DoLoginStep(const char* text) {
    // The first step swaps in the progress panel; later ones change just the caption, leaving size
    // and focus alone.
    if (!fSigningOn) {
        SetProgressMode(true);
    }
    fProgressView->SetCaption(text);
}

void LoginWindow::DoLogin() {
    ZPreferences* prefs = PrefsOf(fManager);
    const uint32 uin = fLoginView->TypedUin();
    if (uin != 0 && prefs) {
        prefs->WriteInt32("lastlogin", static_cast<int32>(uin), true);
        fLoginView->SaveUserSettings(uin);
    }
    // The user is made current between the save above and the status read below, because that read
    // names no UIN.
    if (fManager && fManager->protocolManager) {
        fManager->protocolManager->SetProgramUser(uin);
    }
    // The saved status of the user signing on, read once that user is
    // current: an Invisible user is never seen online, not even while the
    // sign-on completes.
    const auto status = static_cast<ICQStatus>(prefs ? prefs->ReadInt32("status", 0, false) : 0);
    const std::string host = ReadLoginHost(prefs);
    const int32 port = ReadLoginPort(prefs);

    BMessage login(ICQ_LOGIN);
    login.AddInt32("UIN", static_cast<int32>(uin));
    // Taken from the field and not from the settings, where a newly typed password has not been
    // stored yet.
    login.AddString("PASSWORD", fLoginView->PasswordField()->Text());
    login.AddInt32("STATUS", static_cast<int32>(StatusB(status)));
    login.AddBool("INVISIBLE", StatusInvisible(status));
    login.AddString("HOST", host.c_str());
    login.AddInt32("PORT", port);
    if (fManager && fManager->icq) {
        fManager->icq->PostMessage(&login);
    }
    // Posting does not wait for a result, so the panel goes up now and a refusal arrives later as
    // a message of its own.
    DoLoginStep(Text(fLocale, "text102").c_str());
}

void LoginWindow::HideTrayIcon() {
    if (!fManager || !fManager->windowManager) {
        return;
    }
    BMessage hide(TRAY_SHOW_ICON);
    hide.AddBool("enabled", false);
    fManager->windowManager->SendBuddyListMessage(&hide);
}

void LoginWindow::SignOnFailed(const char* textKey) {
    HideTrayIcon();
    // The form is usable again before the alert appears, and Go with a null invoker returns at
    // once, so the window keeps handling messages while the alert is open.
    SetProgressMode(false);
    if (fManager && fManager->sounds) {
        fManager->sounds->PlaySound(kFailureSound);
    }
    auto* alert = new BAlert("", Text(fLocale, textKey).c_str(), "OK", nullptr, nullptr,
                             B_WIDTH_AS_USUAL, B_INFO_ALERT);
    alert->Go(nullptr);
}

void LoginWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case LOGIN_SIGNON:
        StopCountdown();
        // Stays disabled until SetProgressMode(false) enables it again, so that one press starts
        // one sign-on.
        fLoginView->LoginButton()->SetEnabled(false);
        DoLogin();
        break;
    case LOGIN_SELECT_USER:
        fLoginView->LoadUserSettings(message->GetInt32("index", 0));
        break;
    case BUDDY_OPEN_PREFS:
        if (fManager && fManager->windowManager) {
            BRect dialog(0, 0, 340, 200);
            fManager->windowManager->MakeDialogFrame(dialog, Frame().LeftTop());
            BPoint where = dialog.LeftTop();
            fManager->windowManager->OpenPrefsWindow(true, &where, fLoginView->TypedUin());
        }
        break;
    case LOGIN_COUNTDOWN_TICK:
        if (fCountingDown) {
            fCountdownView->Tick();
        }
        break;
    case LOGIN_COUNTDOWN_CANCEL:
    case LOGIN_SIGNON_STOP:
        StopCountdown();
        break;
    case LOGIN_CANCEL:
        if (fManager && fManager->icq) {
            fManager->icq->PostMessage(ICQ_LOGOUT);
        }
        SetProgressMode(false);
        break;
    case LOGIN_STATUS_TEXT: {
        const char* status = nullptr;
        // Both fields are needed: without a true update_text or a status string the caption stays
        // as it is.
        if (message->GetBool("update_text", false) &&
            message->FindString("status", &status) == B_OK) {
            fProgressView->SetCaption(status);
        }
        break;
    }
    case ICQ_BAD_PASSWORD:
        SignOnFailed("text100");
        break;
    case ICQ_LOGIN_ERROR:
        SignOnFailed("text101");
        break;
    case ICQ_LOGGED_OUT:
    case LOGIN_FAILED:
        HideTrayIcon();
        SetProgressMode(false);
        break;
    case LOGIN_SIGNON_SUCCESS:
        break;
    case B_CANCEL:
        // QuitRequested is called directly so that the position and settings are saved first. Quit
        // then ends the window, so nothing after it may use the members.
        if (QuitRequested()) {
            Quit();
        }
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

void LoginWindow::DispatchMessage(BMessage* message, BHandler* target) {
    // Handled before the focused control sees the key, so Escape closes the window from inside a
    // text field too.
    if (message->what == B_KEY_DOWN) {
        const char* bytes = nullptr;
        if (message->FindString("bytes", &bytes) == B_OK && bytes && bytes[0] == B_ESCAPE) {
            PostMessage(B_CANCEL);
            return;
        }
    }
    BWindow::DispatchMessage(message, target);
}

bool LoginWindow::QuitRequested() {
    // Stopped first, so that the timer does not send further ticks while the window is closing.
    fCountdownView->StopCountdown();
    if (fManager && fManager->windowManager) {
        fManager->windowManager->CloseSignOnWindow(false);
    }
    if (ZPreferences* prefs = PrefsOf(fManager)) {
        prefs->WritePoint("lgpoint", Frame().LeftTop(), true);
    }
    // After a successful sign-on this is the save that can store the password, provided loggedIn
    // is set and the typed UIN is still the one signed on.
    SaveLoginSettings();
    return true;
}
