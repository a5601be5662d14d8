#pragma once
// NotesEditor: the user's private notes about one contact, kept on this
// machine only. The notes live in the signed-on user's folder "notes-<own
// UIN>", one file "notes-<contact UIN>" per contact, as plain UTF-8 text. The
// editor loads the file when it opens and replaces it at once (atomically)
// when Save is pressed; a save that fails says so and keeps the window open.
// A stored note the editor could not give back byte for byte (too long, not
// UTF-8) is shown read-only and never saved over.

#include <Window.h>

#include <string>

class BTextView;
class ZButton;
class ZManager;

class NotesEditor : public BWindow {
public:
    NotesEditor(BRect frame, uint32 uin, const char* nick, ZManager* manager);
    // Also a window quit without QuitRequested leaves the general windows.
    ~NotesEditor() override;

    static constexpr int32 kMaxBytes = 16384;

    bool QuitRequested() override;
    void DispatchMessage(BMessage* message, BHandler* target) override;
    void MessageReceived(BMessage* message) override;

    // Where this contact's notes are kept: the subfolder and the file name
    // (both empty while nobody is signed on).
    std::string Folder() const;
    std::string FileName() const;
    // True when the notes were written; otherwise the user has been told why.
    bool Save();
    bool IsReadOnly() const { return readOnly; }
    BTextView* NotesView() const { return notes; }

private:
    void BuildViews(const char* nick);
    void LoadNotes();
    void MakeReadOnly();
    const char* Text(const char* key) const;
    void ShowAlert(const std::string& text);

    uint32 uin;
    uint32 ownUin;
    ZManager* manager;
    BTextView* notes = nullptr;
    ZButton* saveButton = nullptr;
    ZButton* cancelButton = nullptr;
    bool readOnly = false;
};
