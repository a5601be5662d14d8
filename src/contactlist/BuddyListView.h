#pragma once
// The scrolling contact list in the middle of the contact list window: a
// per-contact popup menu on the secondary button, and web bookmarks dropped
// on a contact open a filled-in Send-URL window for it.

#include <OutlineListView.h>

#include <View.h>
#include <string>

class BMenuItem;
class BPopUpMenu;
class ZManager;

// Indexes of the contact popup's items.
enum : int32 {
    kPopupSendMessage = 0,
    kPopupSendURL = 1,
    kPopupUserInfo = 2,
    kPopupHistory = 3,
    kPopupAwayMessage = 4,
    kPopupAuthorize = 6,
    kPopupNotify = 7,
    kPopupRemove = 9,
};

// Whether a message is a web bookmark drag or drop; the drop itself also
// needs the URL of a bookmark dragged from a browser.
bool IsBookmarkMessage(const BMessage* message, bool requireURL);

class ClickableListView : public BOutlineListView {
public:
    ClickableListView(BRect frame, const char* name, list_view_type type, uint32 resizingMode,
                      ZManager* manager);
    ~ClickableListView() override;

    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void MessageReceived(BMessage* message) override;
    // A contact row's nickname, UIN and status.
    std::string ToolTipAt(BPoint where) override;

    BPopUpMenu* ContactPopup() const { return fPopup; }
    // Carries out popup item `index` for the contact row at `row`.
    void ActOnPopupItem(int32 index, int32 row);

private:
    void BuildPopup();
    void OpenSendURL(uint32 uin, const char* name, BMessage* drop);

    BPopUpMenu* fPopup = nullptr;
    BMenuItem* fNotifyItem = nullptr;
    BMenuItem* fAwayItem = nullptr;
    ZManager* fManager;
};

class BuddyListView : public BView {
public:
    BuddyListView(BRect frame, ZManager* manager);
    void Draw(BRect updateRect) override;

    ClickableListView* List() const { return fList; }

private:
    ClickableListView* fList;
};
