/*
 * Puts one contact's authorization request on screen and turns the answer into a message for
 * another part of the program. The constructor builds the texts and buttons once, and the window
 * keeps no copy of the request: the UIN is packed into the messages of the buttons that need it. A
 * click or Escape comes back through MessageReceived, which forwards a grant to the session,
 * forwards a details request to the contact list, or just closes. The manager pointer is the one
 * piece of shared state and may be null, so each use is checked.
 */
#include "AuthorizationWindow.h"

#include "MiscStuff.h"

#include <Message.h>
#include <String.h>
#include <StringView.h>
#include <View.h>

#include "Globals.h"
#include "Locale.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"
#include "protoICQ.h"

namespace {

constexpr float kMargin = 7;
constexpr float kButtonGap = 10;
constexpr float kButtonWidth = 75;
constexpr float kButtonHeight = 24;

} // namespace

AuthorizationWindow::AuthorizationWindow(const char* nick, uint32 uin, const char* reason,
                                         ZManager* manager)
    : BWindow(BRect(50, 50, 400, 200), "", B_MODAL_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_ALL_WORKSPACES),
      manager(manager) {
    // The title is set here and not in the BWindow initializer because Text reads the manager
    // member, which is initialized after the base class.
    SetTitle(Text("title2"));
    BuildViews(nick ? nick : "", uin, reason ? reason : "");
}

AuthorizationWindow::~AuthorizationWindow() {
    // Quit deletes the window, so Yes, No and Escape all sign it off at the window manager through
    // this one place.
    if (manager && manager->windowManager) {
        manager->windowManager->CloseGeneralWindow(this, false);
    }
}

const char* AuthorizationWindow::Text(const char* key) {
    return manager && manager->locale ? manager->locale->FindString(key) : "";
}

void AuthorizationWindow::BuildViews(const char* nick, uint32 uin, const char* reason) {
    BView* content = new BView(Bounds(), "view", B_FOLLOW_ALL, B_WILL_DRAW);
    content->SetViewColor(216, 216, 216);
    AddChild(content);
    const float width = Bounds().Width();

    BString heading(Text("text2"));
    heading << ":";
    auto* title = new BStringView(BRect(0, 0, width, 24), "heading", heading.String(),
                                  B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    title->SetAlignment(B_ALIGN_CENTER);
    content->AddChild(title);

    BString who(nick);
    who << "(UIN ";
    who << BString().SetToFormat("%u", uin) << ") " << Text("text3");
    content->AddChild(new BStringView(BRect(kMargin, 25, width - kMargin, 44), "requester",
                                      who.String(), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP));

    BString why(Text("text4"));
    why << ":  " << reason;
    content->AddChild(new BStringView(BRect(kMargin, 45, width - kMargin, 84), "reason",
                                      why.String(), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP));
    AddButtons(content, uin);
}

void AuthorizationWindow::AddButtons(BView* content, uint32 uin) {
    // The buttons are laid out from the bottom right corner. With bounds of 350 by 150 the row
    // spans 119 to 143, Yes spans 268 to 343, No 183 to 258 and User Info 7 to 82.
    const BRect bounds = Bounds();
    const float bottom = bounds.bottom - kMargin;
    const float top = bottom - kButtonHeight;

    auto* grant = new BMessage(ICQ_GRANT_AUTH);
    // The unsigned UIN is stored with its bit pattern as int32, so 3000000000 travels as
    // -1294967296 and a reader has to cast it back.
    grant->AddInt32("UIN", static_cast<int32>(uin));
    auto* yes = new ZButton(
        BRect(bounds.right - kMargin - kButtonWidth, top, bounds.right - kMargin, bottom),
        "yes_button", Text("yesbutton"), grant, B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    content->AddChild(yes);

    const float noRight = yes->Frame().left - kButtonGap;
    content->AddChild(new ZButton(BRect(noRight - kButtonWidth, top, noRight, bottom), "no_button",
                                  Text("nobutton"), new BMessage(AUTH_DENY),
                                  B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM));

    auto* info = new BMessage(WINDOW_OPEN_USER);
    info->AddInt32("UIN", static_cast<int32>(uin));
    info->AddInt32("wtype", WTYPE_INFO);
    info->AddMessenger("poswindow", BMessenger(this));
    content->AddChild(new ZButton(BRect(kMargin, top, kMargin + kButtonWidth, bottom),
                                  "userinfo_button", Text("userinfobutton"), info,
                                  B_FOLLOW_LEFT | B_FOLLOW_BOTTOM));
}

// Escape dismisses the request like No.
void AuthorizationWindow::DispatchMessage(BMessage* message, BHandler* target) {
    if (IsEscapeKeyDown(message)) {
        // The key is swallowed and a cancel is queued instead, so the focused button does not see
        // Escape and the window closes from MessageReceived.
        PostMessage(B_CANCEL);
        return;
    }
    BWindow::DispatchMessage(message, target);
}

void AuthorizationWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case ICQ_GRANT_AUTH:
        // The grant has to be posted before Quit, which destroys the window and does not return
        // when called from the window's own thread.
        if (manager && manager->icq) {
            manager->icq->PostMessage(message);
        }
        Lock();
        Quit();
        break;
    case AUTH_DENY:
    case B_CANCEL:
        // The session hears nothing of a refusal. Quit requires the window to be locked.
        Lock();
        Quit();
        break;
    case WINDOW_OPEN_USER:
        if (manager && manager->windowManager) {
            manager->windowManager->SendBuddyListMessage(message);
        }
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}
