/*
 * Builds a fixed-size window around one plain text view, fills it from a stored note and writes it
 * back on request. The constructor's order matters: the user's own number comes first, since the
 * Save button and both path names depend on it, then the views, then the load, which may lock them
 * again. Buttons and keys alike end as messages in MessageReceived, where the result of Save
 * decides whether a quit request follows. The readOnly flag, set while loading, keeps Save away
 * from a note the view could not reproduce.
 */
#include "NotesEditor.h"

#include <Alert.h>
#include <AtomicFileWriter.h>
#include <Box.h>
#include <File.h>
#include <Font.h>
#include <Message.h>
#include <Path.h>
#include <ScrollBar.h>
#include <ScrollView.h>
#include <StringView.h>
#include <TextView.h>

#include "Locale.h"
#include "MiscStuff.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"

#include <vector>

namespace {

constexpr uint32 kSave = 0; // the Save button's message
constexpr float kMargin = 8;
constexpr float kButtonWidth = 75;
constexpr float kButtonHeight = 24;

// Num Lock is a state bit, so with it on an otherwise unmodified key still arrives with a nonzero
// value. That one value is let through; Num Lock together with Shift is not.
bool NoModifiers(int32 modifiers) {
    return modifiers == 0 || modifiers == static_cast<int32>(B_NUM_LOCK);
}

std::string UinName(const char* prefix, uint32 uin) {
    char name[B_FILE_NAME_LENGTH];
    MakeFilenameFromUIN(name, uin, prefix);
    return name;
}

} // namespace

NotesEditor::NotesEditor(BRect frame, uint32 uin, const char* nick, ZManager* manager)
    : BWindow(frame, "Notes", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
              B_CURRENT_WORKSPACE),
      uin(uin), manager(manager) {
    // The session's number wins. When there is no protocol manager or it reports 0, the number
    // held by the manager is used, and if that is 0 too, nothing is loaded or saved.
    ownUin = manager && manager->protocolManager ? manager->protocolManager->GetUin() : 0;
    if (ownUin == 0 && manager) {
        ownUin = manager->ownUin;
    }
    BuildViews(nick ? nick : "");
    LoadNotes();
    notes->MakeFocus(true);
}

const char* NotesEditor::Text(const char* key) const {
    return manager && manager->locale ? manager->locale->FindString(key) : "";
}

void NotesEditor::BuildViews(const char* nick) {
    std::string title = Text("title5");
    title += ": ";
    title += nick;
    SetTitle(title.c_str());

    const BRect bounds = Bounds();
    auto* back = new BView(bounds, "windowBack", B_FOLLOW_ALL, B_WILL_DRAW);
    back->SetViewColor(216, 216, 216);
    AddChild(back);

    BFont captionFont(be_plain_font);
    captionFont.SetSize(12);
    auto* caption =
        new BStringView(BRect(kMargin, 4, bounds.right - kMargin, 20), "label2", Text("label60"));
    caption->SetFont(&captionFont);
    back->AddChild(caption);

    // The layout is worked out from the bottom up. With bounds.bottom at 300 the buttons start at
    // 300 - 8 - 24 = 268, the text ends at 256 and the divider lies between them at 261 to 262.
    const float buttonTop = bounds.bottom - kMargin - kButtonHeight;
    const BRect textFrame(kMargin, 24, bounds.right - kMargin - B_V_SCROLL_BAR_WIDTH - 2,
                          buttonTop - 12);
    BFont textFont(be_plain_font);
    textFont.SetSize(12);
    // The text rectangle is in the view's own coordinates, so the frame is moved to 0,0 before it
    // is inset by 3.
    notes = new BTextView(textFrame, "notes", textFrame.OffsetToCopy(0, 0).InsetByCopy(3, 3),
                          &textFont, nullptr, B_FOLLOW_ALL, B_WILL_DRAW | B_NAVIGABLE);
    notes->SetMaxBytes(kMaxBytes);
    notes->SetStylable(false);
    back->AddChild(new BScrollView("notes_scroll_view", notes, B_FOLLOW_ALL, 0, false, true));

    back->AddChild(new BBox(BRect(kMargin, buttonTop - 7, bounds.right - kMargin, buttonTop - 6),
                            "divider", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM));

    const float right = bounds.right - kMargin;
    cancelButton = new ZButton(
        BRect(right - kButtonWidth, buttonTop, right, buttonTop + kButtonHeight), "cancel",
        Text("cancelbutton"), new BMessage(B_CANCEL), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    back->AddChild(cancelButton);
    cancelButton->ResizeLeft(cancelButton->Frame());
    // Save is placed from Cancel's frame, so Cancel has to be added and resized first; otherwise
    // the gap of 10 could be measured from an edge that has since moved.
    const float saveRight = cancelButton->Frame().left - 10;
    saveButton = new ZButton(
        BRect(saveRight - kButtonWidth, buttonTop, saveRight, buttonTop + kButtonHeight), "save",
        Text("savebutton"), new BMessage(kSave), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    back->AddChild(saveButton);
    saveButton->ResizeLeft(saveButton->Frame());
    SetDefaultButton(saveButton);
    // Without a signed-on user there is no folder to keep notes in.
    saveButton->SetEnabled(ownUin != 0);
}

std::string NotesEditor::Folder() const {
    return ownUin ? UinName("notes", ownUin) : std::string();
}

std::string NotesEditor::FileName() const {
    return ownUin ? UinName("notes", uin) : std::string();
}

void NotesEditor::LoadNotes() {
    if (!manager || !manager->prefs || ownUin == 0) {
        return;
    }
    BFile file;
    if (manager->prefs->FindConfigFile(Folder().c_str(), FileName().c_str(), &file, B_READ_ONLY) !=
        B_OK) {
        return; // no notes yet
    }
    off_t size = 0;
    if (file.GetSize(&size) != B_OK || size < 0) {
        return;
    }
    std::vector<char> bytes(static_cast<size_t>(size));
    const ssize_t got = file.Read(bytes.data(), bytes.size());
    if (got < 0) {
        MakeReadOnly();
        return;
    }
    bytes.resize(static_cast<size_t>(got));
    // Built from the byte range and not as a C string, so a NUL inside the file survives and the
    // comparison below can notice it.
    const std::string stored(bytes.begin(), bytes.end());
    notes->SetText(stored.c_str(), static_cast<int32>(stored.size()));
    // A note the view cannot hold byte for byte (longer than the limit, not
    // UTF-8, a NUL in it) would be cut or changed by a save: it stays as stored.
    if (stored.size() > static_cast<size_t>(kMaxBytes) ||
        std::string(notes->Text(), static_cast<size_t>(notes->TextLength())) != stored) {
        MakeReadOnly();
    }
}

// Closes each way to a save: the flag stops Save itself, the view takes no more typing and the
// button no longer fires. It uses both the view and the button, so it may run only after
// BuildViews.
void NotesEditor::MakeReadOnly() {
    readOnly = true;
    notes->MakeEditable(false);
    saveButton->SetEnabled(false);
    ShowAlert(Text("text216"));
}

bool NotesEditor::Save() {
    if (readOnly || ownUin == 0 || !manager || !manager->prefs) {
        return false;
    }
    BFile existing;
    BPath path;
    // Finds (and makes) the folder; the file itself is made by the writer.
    manager->prefs->FindConfigFile(Folder().c_str(), FileName().c_str(), &existing, B_READ_ONLY,
                                   &path);
    existing.Unset();
    // Starts as an error, so a path that could not be resolved ends in the alert below like a
    // failed write.
    status_t status = B_ERROR;
    if (path.Path()) {
        zplatform::AtomicFileWriter writer(path.Path());
        status = writer.InitCheck();
        const size_t length = static_cast<size_t>(notes->TextLength());
        // An empty view is a valid note: the write is skipped and an empty file is committed,
        // which is how a note is cleared. A short write counts as a failure, so partial text never
        // reaches Commit.
        if (status == B_OK && length > 0 &&
            writer.Write(notes->Text(), length) != static_cast<ssize_t>(length)) {
            status = B_IO_ERROR;
        }
        if (status == B_OK) {
            status = writer.Commit();
        }
    }
    if (status != B_OK) {
        std::string text = Text("text215");
        text += "\n";
        text += path.Path() ? path.Path() : FileName();
        ShowAlert(text);
        return false;
    }
    return true;
}

void NotesEditor::ShowAlert(const std::string& text) {
    auto* alert =
        new BAlert("", text.c_str(), "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
    // Given a null invoker, Go returns at once, so the caller carries on while the alert is still
    // on screen.
    alert->Go(nullptr);
}

NotesEditor::~NotesEditor() {
    if (manager && manager->windowManager) {
        manager->windowManager->CloseGeneralWindow(this, false);
    }
}

// The destructor makes the same call for windows that do not pass through here, so after an
// ordinary quit the window manager is told twice.
bool NotesEditor::QuitRequested() {
    if (manager && manager->windowManager) {
        manager->windowManager->CloseGeneralWindow(this, false);
    }
    return true;
}

// Sees keys before the focused view does. In the switch, break hands the key on to the base class,
// while return means it has been dealt with.
void NotesEditor::DispatchMessage(BMessage* message, BHandler* target) {
    const char* bytes = nullptr;
    if (message->what != B_KEY_DOWN || message->FindString("bytes", &bytes) != B_OK || !bytes) {
        BWindow::DispatchMessage(message, target);
        return;
    }
    int32 modifiers = 0;
    message->FindInt32("modifiers", &modifiers);
    switch (bytes[0]) {
    case B_ENTER:
        if (modifiers & B_COMMAND_KEY) {
            // Handled as a plain Enter: the default button saves.
            message->RemoveName("modifiers");
            // The old value has to be removed first: AddInt32 appends under an existing name, and
            // a lookup would still find the earlier one.
            message->AddInt32("modifiers", 0);
            break;
        }
        // The line break is inserted by hand because Enter, if passed on, would trigger the
        // default button. In a read-only note the key is swallowed.
        if (notes->IsEditable()) {
            notes->Insert("\n");
            notes->ScrollToSelection();
        }
        return;
    case B_ESCAPE:
        PostMessage(B_CANCEL);
        return;
    case B_TAB:
        // Tab leaves the text for the Save button instead of typing a tab character. With other
        // modifiers, or from another view, it keeps its usual meaning.
        if (NoModifiers(modifiers) && CurrentFocus() == notes) {
            saveButton->MakeFocus(true);
            return;
        }
        break;
    default:
        break;
    }
    BWindow::DispatchMessage(message, target);
}

void NotesEditor::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kSave:
        // A failed save keeps the window and what was typed.
        if (Save()) {
            PostMessage(B_QUIT_REQUESTED);
        }
        break;
    case B_CANCEL:
        PostMessage(B_QUIT_REQUESTED);
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}
