/*
 * Shows a list of page names beside a box that holds the chosen page, with Save and Cancel below.
 * Each PrefsItem row ties a name to a PrefsView, and the constructor builds the pages up front, so
 * UpdateBBox() merely moves views in and out of the box and edits survive a change of page.
 * Messages drive the rest: a selection in the list leads to UpdateBBox(), while Save, Cancel and
 * Escape lead to the same closing steps. FrameFor() is for use before construction, as the layout
 * is worked out from the frame passed in.
 */
#include "PrefsWindow.h"

// Before the storage kit: both kits name B_MIME_TYPE_LENGTH.
#include <AppDefs.h>
#include <Autolock.h>
#include <Box.h>
#include <Button.h>
#include <File.h>
#include <ListView.h>
#include <Message.h>
#include <Screen.h>
#include <ScrollView.h>

#include <algorithm>
#include <cmath>

#include "Globals.h"
#include "Locale.h"
#include "MiscStuff.h"
#include "Prefs.h"
#include "PrefsViewInterface.h"
#include "WindowManager.h"
#include "ZManager.h"

namespace {

const rgb_color kWindowGrey = {216, 216, 216, 255};
constexpr const char* kTitle = "Zabo-ICQ Preferences";
constexpr float kEdge = 10;
constexpr float kListRight = 110;
constexpr float kListGap = 25;
constexpr float kButtonsHeight = 20;
constexpr float kSaveWidth = 80;
constexpr float kCancelWidth = 60;
constexpr float kButtonGap = 7;

std::string Text(ZManager* manager, const char* key) {
    return manager && manager->locale ? manager->locale->FindString(key) : "";
}

} // namespace

// ---- PrefsItem -------------------------------------------------------------------------

PrefsItem::PrefsItem(const char* text, PrefsView* view) : BStringItem(text), fView(view) {}

// A page shown in the box goes with the window's views; the others are ours.
PrefsItem::~PrefsItem() {
    if (fView && !fView->Parent()) {
        delete fView;
    }
}

void PrefsItem::Show() {
    // A page outside the box has no window, and the call then does nothing. Views may be changed
    // only with their window locked, so the lock lets other threads call this too.
    BWindow* window = fView->Window();
    if (window && window->Lock()) {
        fView->Show();
        window->Unlock();
    }
}

void PrefsItem::Hide() {
    BWindow* window = fView->Window();
    if (window && window->Lock()) {
        fView->Hide();
        window->Unlock();
    }
}

void PrefsItem::Save() {
    fView->Save();
}

// ---- PrefsWindow -----------------------------------------------------------------------

BRect PrefsWindow::FrameFor(ZManager* manager, BRect frame) {
    // Texts longer than the frame was made for (the platform's font, a
    // translation) widen the window rather than being cut, up to the screen.
    const float pageWidth = frame.Width() - (kListRight + kListGap + kEdge + 6);
    // The 151 pixels taken off above are the list, its gap, the right edge and the page's inset of
    // 3 on both sides. A frame 400 wide leaves 249, so pages that need 300 give an extra of 51.
    // When the screen has less room the smaller value counts, and a negative one changes nothing.
    const float room = BScreen().Frame().Width() - 2 * kEdge - frame.Width();
    const float extra = std::min(PrefsPagesWidth(manager) - pageWidth, room);
    if (extra > 0) {
        frame.right += std::ceil(extra);
    }
    // The box's label and frame take 18 pixels of its height.
    const float pageHeight = frame.Height() - (kEdge + 40 + 18);
    // Unlike the width, the height is not held to the screen. A frame 200 high leaves 200 - 68 =
    // 132, so pages that need 152 make it 20 higher.
    if (PrefsPagesHeight() > pageHeight) {
        frame.bottom += std::ceil(PrefsPagesHeight() - pageHeight);
    }
    return frame;
}

PrefsWindow::PrefsWindow(BRect frame, ZManager* manager, bool loginMode, uint32 loginUin)
    : BWindow(frame, kTitle, B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
              B_CURRENT_WORKSPACE),
      fManager(manager), fLoginMode(loginMode) {
    auto* background = new BView(Bounds(), "PrefView", B_FOLLOW_ALL, B_WILL_DRAW);
    background->SetViewColor(kWindowGrey);
    AddChild(background);
    const BRect bounds = background->Bounds();
    const float listBottom = bounds.bottom - 40;

    fList = new BListView(BRect(kEdge, kEdge, kListRight, listBottom), "prefs_list",
                          B_SINGLE_SELECTION_LIST);
    background->AddChild(new BScrollView("prefs_list_scroll", fList));
    // The list adds the row number as "index" when it sends this message.
    auto* selected = new BMessage(PREFS_PAGE_SELECTED);
    fList->SetSelectionMessage(selected);
    fList->SetTarget(this);

    fBox = new BBox(BRect(kListRight + kListGap, kEdge, bounds.right - kEdge, listBottom),
                    "prefs_box");
    background->AddChild(fBox);

    // The buttons are placed from the right: with bounds.right at 400, Cancel starts at 330 and
    // Save at 330 - 7 - 80 = 243. Their top is 10 pixels below the list.
    const float buttonsTop = bounds.bottom - kEdge - kButtonsHeight;
    const float cancelLeft = bounds.right - kEdge - kCancelWidth;
    const float saveLeft = cancelLeft - kButtonGap - kSaveWidth;
    auto* save =
        new BButton(BRect(saveLeft, buttonsTop, saveLeft + kSaveWidth, buttonsTop + kButtonsHeight),
                    "Save", Text(fManager, "savebutton").c_str(), new BMessage(PREFS_SAVE));
    background->AddChild(save);
    auto* cancel = new BButton(
        BRect(cancelLeft, buttonsTop, cancelLeft + kCancelWidth, buttonsTop + kButtonsHeight),
        "Cancel", Text(fManager, "cancelbutton").c_str(), new BMessage(PREFS_CANCEL));
    background->AddChild(cancel);
    SetDefaultButton(save);

    // Without a current user (asked for before anyone was chosen) the per-user
    // pages could only pretend to store: they are shown greyed out, as from the
    // login window.
    ZPreferences* prefs = fManager ? fManager->prefs : nullptr;
    // This has to come before the pages are built, because PrepareLoginUser() loads the user's
    // file and the page constructors read their values at once.
    const bool hasUser =
        loginMode ? PrepareLoginUser(loginUin) : prefs && prefs->CurrentUser() != 0;
    const bool userPagesLocked = loginMode || !hasUser;
    // The box draws its label and border inside its own bounds, so the pages are set in.
    // FrameFor() counts on these same amounts.
    BRect page = fBox->Bounds();
    page.left += 3;
    page.right -= 3;
    page.bottom -= 3;
    page.top += 15;
    fList->AddItem(new PrefsItem(Text(fManager, "label90").c_str(),
                                 new GenPrefView(page, fManager, userPagesLocked, hasUser)));
    fList->AddItem(new PrefsItem(Text(fManager, "label91").c_str(),
                                 new ChatWindowPrefView(page, fManager, userPagesLocked, hasUser)));
    fList->AddItem(
        new PrefsItem(Text(fManager, "label92").c_str(), new ConnectionPrefView(page, fManager)));
    fList->AddItem(new PrefsItem(Text(fManager, "label93").c_str(),
                                 new LocalePrefView(page, fManager, InstalledLocaleFolder())));
    UpdateBBox(0);
}

PrefsWindow::~PrefsWindow() {
    // The page in the box would go with the views; every page goes with its row.
    for (int32 i = 0; i < CountPages(); ++i) {
        PrefsView* view = Page(i)->GetView();
        if (view->Parent()) {
            view->RemoveSelf();
        }
    }
    // No page has a parent by now, so deleting a row deletes its page as well. The list is still
    // alive here, as the window's views go after this body has run.
    while (BListItem* row = fList->RemoveItem(int32(0))) {
        delete row;
    }
}

// Opening the file read-only serves as a test that it exists. Without one the result is false,
// nothing is loaded and the per-user pages show their defaults. A UIN of 0 stands for nobody
// chosen.
bool PrefsWindow::PrepareLoginUser(uint32 uin) {
    ZPreferences* prefs = fManager ? fManager->prefs : nullptr;
    if (!prefs || uin == 0) {
        return false;
    }
    char name[B_FILE_NAME_LENGTH];
    MakeFilenameFromUIN(name, uin, "user");
    BFile file;
    if (prefs->FindConfigFile(nullptr, name, &file, B_READ_ONLY) != B_OK) {
        return false;
    }
    prefs->LoadUserFile(uin);
    return true;
}

// The unchecked cast holds because the constructor adds nothing but PrefsItem rows. An index out
// of range gives null.
PrefsItem* PrefsWindow::Page(int32 index) const {
    return static_cast<PrefsItem*>(fList->ItemAt(index));
}

int32 PrefsWindow::CountPages() const {
    return fList->CountItems();
}

// Other pages are taken out before the new one goes in, so the box holds one at most. A page taken
// out stays alive in its row with its unsaved edits. The lock nests if the calling thread already
// holds it. A call for the page already shown leaves its view in place.
void PrefsWindow::UpdateBBox(int32 index) {
    PrefsItem* row = Page(index);
    if (index < 0 || !row) {
        return;
    }
    BAutolock lock(this);
    for (int32 i = 0; i < CountPages(); ++i) {
        PrefsView* view = Page(i)->GetView();
        if (view != row->GetView() && view->Parent()) {
            view->RemoveSelf();
        }
    }
    fList->Select(index, false);
    fBox->SetLabel(row->Text());
    if (!row->GetView()->Parent()) {
        fBox->AddChild(row->GetView());
    }
    fBox->Invalidate();
}

void PrefsWindow::SaveAndClose() {
    // The first refusal brings that page into the box and leaves the window open; the pages after
    // it are not asked.
    for (int32 i = 0; i < CountPages(); ++i) {
        if (!Page(i)->GetView()->CanSave()) {
            UpdateBBox(i);
            return;
        }
    }
    for (int32 i = CountPages() - 1; i >= 0; --i) {
        Page(i)->Save();
    }
    // Sent after the last Save(), so a receiver that rereads its settings finds the new values.
    if (fManager && fManager->windowManager) {
        BMessage reload(PREFS_RELOAD);
        fManager->windowManager->BroadcastMessage(&reload, true);
    }
    // Quit() does not call QuitRequested() itself, so it is called by hand to inform the window
    // manager. Quit() needs the window locked, and from the window's own thread it does not
    // return, so no work can be put after it.
    QuitRequested();
    Lock();
    Quit();
}

void PrefsWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case PREFS_PAGE_SELECTED:
        // An index of -1, from a missing field or an empty selection, is ignored by UpdateBBox(),
        // and the present page stays.
        UpdateBBox(message->GetInt32("index", -1));
        break;
    case PREFS_SAVE:
        SaveAndClose();
        break;
    case PREFS_CANCEL:
    case B_CANCEL:
        QuitRequested();
        Lock();
        Quit();
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

// Catches Escape before the view with the focus gets it. Posting B_CANCEL sends it down the same
// path as the Cancel button.
void PrefsWindow::DispatchMessage(BMessage* message, BHandler* target) {
    if (IsEscapeKeyDown(message)) {
        PostMessage(B_CANCEL);
        return;
    }
    BWindow::DispatchMessage(message, target);
}

// Also runs when the user closes the window by its tab. It agrees in every case, so unsaved edits
// are dropped without a question.
bool PrefsWindow::QuitRequested() {
    if (fManager && fManager->windowManager) {
        fManager->windowManager->CloseGeneralWindow(this, false);
    }
    return true;
}
