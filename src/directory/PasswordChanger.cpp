/*
 * Asks for a new password twice and carries one change at a time through the session. Save()
 * compares the fields, posts the request with this window as the reply target and raises
 * `waiting`; the answer comes back through MessageReceived() to TakeResult(), which lowers it and
 * either re-enables Save or closes the window. Save() refuses to run while `waiting` is set, and
 * TakeResult() ignores an answer when it is not. Escape and the Cancel button both arrive as
 * B_CANCEL.
 */
#include "PasswordChanger.h"

#include "MiscStuff.h"

#include <Alert.h>
#include <Box.h>
#include <Font.h>
#include <Message.h>
#include <TextControl.h>

#include "Globals.h"
#include "Locale.h"
#include "Prefs.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"
#include "protoICQ.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32 kSave = 0; // the Save button's message
constexpr float kMargin = 8;
constexpr float kDivider = 90;
constexpr float kButtonWidth = 75;
constexpr float kButtonHeight = 24;

} // namespace

PasswordChanger::PasswordChanger(BRect frame, ZManager* manager)
    : BWindow(frame, "Change Password", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
              B_CURRENT_WORKSPACE),
      manager(manager) {
    const BRect bounds = Bounds();
    auto* back = new BView(bounds, "windowBack", B_FOLLOW_ALL, B_WILL_DRAW);
    back->SetViewColor(216, 216, 216);
    AddChild(back);

    BFont font(be_bold_font);
    font.SetSize(11);
    // Builds one labelled row at the given height and returns its control. The rows start at 8 and
    // 32, so with controls 19 high the second begins 5 below the first.
    auto field = [&](float top, const char* name, const char* key) {
        std::string label = Text(key);
        label += ":";
        auto* control =
            new BTextControl(BRect(kMargin, top, bounds.right - kMargin, top + 19), name,
                             label.c_str(), "", nullptr, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
        control->SetFont(&font);
        // A longer label (another language, a larger font) widens its column.
        control->SetDivider(std::max(kDivider, control->StringWidth(label.c_str()) + 8));
        control->SetHideTyping(true);
        back->AddChild(control);
        return control;
    };
    password = field(kMargin, "nick", "label70");
    retyped = field(kMargin + 24, "first", "label71");

    const float buttonTop = bounds.bottom - kMargin - kButtonHeight;
    back->AddChild(new BBox(BRect(kMargin, buttonTop - 8, bounds.right - kMargin, buttonTop - 7),
                            "divider", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM));
    const float right = bounds.right - kMargin;
    auto* cancel = new ZButton(
        BRect(right - kButtonWidth, buttonTop, right, buttonTop + kButtonHeight), "cancel",
        Text("cancelbutton"), new BMessage(B_CANCEL), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    back->AddChild(cancel);
    // Save is placed from Cancel's left edge, so Cancel is resized first and its frame read again
    // afterwards; counting from the planned width of 75 would ignore the resize.
    cancel->ResizeLeft(cancel->Frame());
    const float saveRight = cancel->Frame().left - 10;
    saveButton = new ZButton(
        BRect(saveRight - kButtonWidth, buttonTop, saveRight, buttonTop + kButtonHeight), "save",
        Text("savebutton"), new BMessage(kSave), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    back->AddChild(saveButton);
    saveButton->ResizeLeft(saveButton->Frame());
    SetDefaultButton(saveButton);
    password->MakeFocus(true);
}

const char* PasswordChanger::Text(const char* key) const {
    return manager && manager->locale ? manager->locale->FindString(key) : "";
}

bool PasswordChanger::Save() {
    if (waiting) {
        return false;
    }
    const char* typed = password->Text();
    // Two empty fields compare equal and pass this test, so emptiness is checked separately below;
    // "abc" against "" stops here.
    if (std::strcmp(typed, retyped->Text()) != 0) {
        // The default table's "label120" is the word "UIN": the sentence is "text120".
        ShowAlert(Text("text120"));
        password->MakeFocus(true);
        return false;
    }
    if (*typed == '\0') {
        ShowAlert(Text("text217"));
        password->MakeFocus(true);
        return false;
    }
    if (!manager || !manager->icq) {
        return false;
    }
    BMessage change(ICQ_CHANGE_PASSWORD);
    change.AddString("PASSWORD", typed);
    // A messenger can outlive its window: sending the answer after a close merely fails, so the
    // user may cancel while waiting.
    change.AddMessenger("reply", BMessenger(this));
    manager->icq->PostMessage(&change);
    // When the Save button led here, the window's thread is still busy with that message, so even
    // a quick answer is handled after the flag is set.
    waiting = true;
    saveButton->SetEnabled(false);
    return true;
}

void PasswordChanger::TakeResult(BMessage* result) {
    if (!waiting) {
        return;
    }
    waiting = false;
    // A reply without SUCCESS counts as a failure. The fields keep their text, so the user can
    // correct it and press Save again.
    if (!result->GetBool("SUCCESS", false)) {
        ShowAlert(Text("text214"));
        saveButton->SetEnabled(true);
        return;
    }
    // A kept password is replaced, so that the next automatic sign-on works.
    ZPreferences* prefs = manager ? manager->prefs : nullptr;
    if (prefs && prefs->ReadBool("savepassword", false, false)) {
        prefs->WriteString("password", password->Text(), false);
    }
    ShowAlert(Text("text213"));
    PostMessage(B_QUIT_REQUESTED);
}

void PasswordChanger::ShowAlert(const char* text) {
    auto* alert = new BAlert("", text, "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    // With a null invoker Go() returns at once and the alert later disposes of itself, so
    // TakeResult() can go on to close this window while the alert is showing.
    alert->Go(nullptr);
}

PasswordChanger::~PasswordChanger() {
    if (manager && manager->windowManager) {
        manager->windowManager->CloseGeneralWindow(this, false);
    }
}

bool PasswordChanger::QuitRequested() {
    if (manager && manager->windowManager) {
        manager->windowManager->CloseGeneralWindow(this, false);
    }
    return true;
}

void PasswordChanger::DispatchMessage(BMessage* message, BHandler* target) {
    if (IsEscapeKeyDown(message)) {
        // Caught before the focused field sees the key, and not passed on.
        PostMessage(B_CANCEL);
        return;
    }
    BWindow::DispatchMessage(message, target);
}

void PasswordChanger::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kSave:
        Save(); // the window closes once the server has taken the password
        break;
    case B_CANCEL:
        PostMessage(B_QUIT_REQUESTED);
        break;
    case ICQ_INFO_UPDATE_RESULT:
        TakeResult(message);
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}
