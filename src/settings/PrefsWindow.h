#pragma once
// The preferences window: a list of pages on the left, the chosen page in a
// box on the right, Save and Cancel below. Save stores every page (or, when
// a page refuses what it holds, nothing) and tells the contact list and every
// open per-contact window to read their settings again. Opened from the login
// window it is in login mode: the per-user pages show the user chosen there
// and cannot be changed, since nobody has signed on yet.

#include <ListItem.h>
#include <Window.h>

#include <string>

class BBox;
class BListView;
class PrefsView;
class ZManager;

// One row of the page list; it owns its page.
class PrefsItem : public BStringItem {
public:
    PrefsItem(const char* text, PrefsView* view);
    ~PrefsItem() override;

    PrefsView* GetView() const { return fView; }
    void Show();
    void Hide();
    void Save();

private:
    PrefsView* fView;
};

class PrefsWindow : public BWindow {
public:
    // loginUin: in login mode, the user chosen in the login window (0: none).
    PrefsWindow(BRect frame, ZManager* manager, bool loginMode, uint32 loginUin = 0);
    ~PrefsWindow() override;

    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* target) override;
    bool QuitRequested() override;

    // `frame`, widened where the pages' texts need more room.
    static BRect FrameFor(ZManager* manager, BRect frame);

    // Shows page `index` in the box; nothing for a negative index.
    void UpdateBBox(int32 index);

    bool LoginMode() const { return fLoginMode; }
    BListView* PageList() const { return fList; }
    BBox* PageBox() const { return fBox; }
    PrefsItem* Page(int32 index) const;
    int32 CountPages() const;

private:
    // Makes the login window's user current when it has a settings file;
    // false when there is none to show.
    bool PrepareLoginUser(uint32 uin);
    void SaveAndClose();

    BListView* fList = nullptr;
    BBox* fBox = nullptr;
    ZManager* fManager;
    bool fLoginMode;
};
