#pragma once
// BMenu: a list of BMenuItems shown as a Qt menu. The Qt menu is rebuilt from
// the items each time it opens (after the window's MenusBeginning()), so marks,
// enabling and labels are always those of the items.

#include <vector>

#include "View.h"

class BMenuItem;
class QMenu;

enum menu_layout { B_ITEMS_IN_ROW = 0, B_ITEMS_IN_COLUMN, B_ITEMS_IN_MATRIX };

class BMenu : public BView {
public:
    explicit BMenu(const char* title, menu_layout layout = B_ITEMS_IN_COLUMN);
    virtual ~BMenu();

    bool AddItem(BMenuItem* item);
    bool AddItem(BMenuItem* item, int32 index);
    bool AddItem(BMenu* submenu);
    bool AddItem(BMenu* submenu, int32 index);
    bool AddSeparatorItem();
    bool RemoveItem(BMenuItem* item);
    BMenuItem* RemoveItem(int32 index);
    bool RemoveItems(int32 index, int32 count, bool deleteItems = false);
    int32 CountItems() const { return static_cast<int32>(fItems.size()); }
    BMenuItem* ItemAt(int32 index) const;
    BMenu* SubmenuAt(int32 index) const;
    int32 IndexOf(BMenuItem* item) const;
    int32 IndexOf(BMenu* submenu) const;
    BMenuItem* FindItem(const char* label) const;
    BMenuItem* FindItem(uint32 command) const;
    BMenuItem* FindMarked() const;
    int32 FindMarkedIndex() const;

    // Targets every item (and those of submenus).
    status_t SetTargetForItems(BHandler* target);
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const;
    // In radio mode marking an item unmarks the others.
    virtual void SetRadioMode(bool on);
    bool IsRadioMode() const { return fRadioMode; }
    virtual void SetLabelFromMarked(bool on);
    bool IsLabelFromMarked() const { return fLabelFromMarked; }
    menu_layout Layout() const { return fLayout; }

    BMenu* Supermenu() const { return fSuper; }
    BMenuItem* Superitem() const { return fSuperitem; }

    // Builds a Qt menu holding the items (owned by the caller).
    QMenu* BuildQMenu(QWidget* parent);
    // Fills an existing Qt menu with the items.
    void FillQMenu(QMenu* menu);

protected:
    // Items or their state changed (the menu bar rebuilds itself).
    virtual void ItemsChanged() {}

private:
    friend class BMenuItem;
    friend class BMenuField;
    void ItemMarked(BMenuItem* item);
    BWindow* OwnerWindow() const;

    std::vector<BMenuItem*> fItems;
    menu_layout fLayout;
    bool fEnabled = true;
    bool fRadioMode = false;
    bool fLabelFromMarked = false;
    BMenu* fSuper = nullptr;
    BMenuItem* fSuperitem = nullptr;
    // The view that shows this menu when it is no view of a window itself
    // (a menu field): its window receives the items' messages.
    BView* fOwnerView = nullptr;
};
