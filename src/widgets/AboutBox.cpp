/*
 * Shows the version line and a Close button in a window of fixed size. Because the window cannot
 * be resized later, a caller that wants the line to fit passes its frame through FrameFor before
 * constructing the box. The button and Escape both lead to B_CANCEL, which becomes
 * B_QUIT_REQUESTED, so closing runs through QuitRequested and the window manager is told.
 */
#include "AboutBox.h"

#include "MiscStuff.h"

#include <Font.h>
#include <Message.h>
#include <StringView.h>

#include <cmath>
#include <string>

#include "Locale.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"
#include "ZaboVersion.h"

namespace {

const rgb_color kGrey = {216, 216, 216, 255};
constexpr float kTextInset = 17;

std::string Text(ZManager* manager, const char* key) {
    return manager && manager->locale ? manager->locale->FindString(key) : "";
}

} // namespace

std::string AboutBox::VersionLine(ZManager* manager) {
    return Text(manager, "text1") + ": " + Version();
}

// The frame is only ever widened, and only to the right. With text 300 wide, needed is 17 + 300 +
// 17 = 334, so a frame 250 wide gets right = left + 334 and one 400 wide comes back unchanged.
BRect AboutBox::FrameFor(ZManager* manager, BRect frame) {
    // A translation, or a longer version, may need more room than the
    // frame gives: the box grows so the line is read whole.
    const float needed =
        kTextInset +
        (be_plain_font ? be_plain_font->StringWidth(VersionLine(manager).c_str()) : 0) + kTextInset;
    if (needed > frame.Width()) {
        frame.right = frame.left + std::ceil(needed);
    }
    return frame;
}

const char* AboutBox::Version() {
    return ZABO_VERSION;
}

AboutBox::AboutBox(BRect frame, ZManager* manager)
    : BWindow(frame, Text(manager, "title1").c_str(), B_TITLED_WINDOW,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE),
      fManager(manager) {
    auto* gray = new BView(Bounds(), "gray", B_FOLLOW_ALL, B_WILL_DRAW);
    gray->SetViewColor(kGrey);
    AddChild(gray);

    const std::string line = VersionLine(fManager);
    const BRect bounds = gray->Bounds();
    auto* about = new BStringView(BRect(kTextInset, kTextInset, bounds.right, 37), "about",
                                  line.c_str(), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    gray->AddChild(about);

    // ZButton refits its width around the centre here, so a longer label grows equally to both
    // sides of bounds.right - 75.
    fClose = new ZButton(
        BRect(bounds.right - 95, bounds.bottom - 30, bounds.right - 55, bounds.bottom - 15),
        "buttonRun", Text(fManager, "closebutton").c_str(), new BMessage(B_CANCEL),
        B_FOLLOW_H_CENTER | B_FOLLOW_BOTTOM);
    gray->AddChild(fClose);
    fClose->SetTarget(this);
    SetDefaultButton(fClose);
}

void AboutBox::DispatchMessage(BMessage* message, BHandler* target) {
    // Caught before dispatch, so Escape works whichever child has the focus.
    if (IsEscapeKeyDown(message)) {
        PostMessage(B_CANCEL);
        return;
    }
    BWindow::DispatchMessage(message, target);
}

void AboutBox::MessageReceived(BMessage* message) {
    if (message->what == B_CANCEL) {
        PostMessage(B_QUIT_REQUESTED);
        return;
    }
    BWindow::MessageReceived(message);
}

bool AboutBox::QuitRequested() {
    if (fManager && fManager->windowManager) {
        fManager->windowManager->CloseGeneralWindow(this, false);
    }
    return true;
}
