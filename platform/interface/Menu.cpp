/*
 * Holds a tree of menu items and submenus and writes it into Qt menus on request. Adding an item
 * links it to its menu and links any submenu back to its parent; those parent links then serve
 * enabling, which a disabled ancestor overrides, and the search for the owning window. Lookups and
 * retargeting go down through submenus instead. Changes to the items, marks or enabled state
 * report through ItemsChanged(), which subclasses may override.
 */
#include "Menu.h"

#include <Autolock.h>
#include <Window.h>

#include <QMenu>

#include <algorithm>
#include <cstring>

#include "InterfacePrivate.h"
#include "MenuItem.h"

BMenu::BMenu(const char* title, menu_layout layout)
    : BView(BRect(0, 0, 10, 10), title, B_FOLLOW_NONE, B_WILL_DRAW), fLayout(layout) {}

// The menu owns the items it still holds. Each back link is cleared before the delete, so a dying
// item no longer refers to the menu whose list is being walked.
BMenu::~BMenu() {
    for (BMenuItem* item : fItems) {
        item->fMenu = nullptr;
        delete item;
    }
}

bool BMenu::AddItem(BMenuItem* item) {
    return AddItem(item, CountItems());
}

// An item can belong to one menu at a time, so one that already has a menu is refused and stays
// with the caller.
bool BMenu::AddItem(BMenuItem* item, int32 index) {
    if (!item || item->fMenu || index < 0 || index > CountItems()) {
        return false;
    }
    fItems.insert(fItems.begin() + index, item);
    item->fMenu = this;
    if (item->fSubmenu) {
        item->fSubmenu->fSuper = this;
    }
    // An item that arrives marked goes through the same path as one marked later, so radio mode
    // unmarks the others.
    if (item->IsMarked()) {
        ItemMarked(item);
    }
    ItemsChanged();
    return true;
}

bool BMenu::AddItem(BMenu* submenu) {
    return AddItem(submenu, CountItems());
}

bool BMenu::AddItem(BMenu* submenu, int32 index) {
    if (!submenu) {
        return false;
    }
    auto* item = new BMenuItem(submenu);
    if (!AddItem(item, index)) {
        // The wrapper item was made here and must go, but the submenu is still the caller's. It is
        // detached first so that deleting the item leaves it alone.
        item->fSubmenu = nullptr;
        delete item;
        return false;
    }
    return true;
}

bool BMenu::AddSeparatorItem() {
    return AddItem(new BSeparatorItem);
}

// Hands the item back without deleting it; the caller owns it from here on.
bool BMenu::RemoveItem(BMenuItem* item) {
    auto it = std::find(fItems.begin(), fItems.end(), item);
    if (it == fItems.end()) {
        return false;
    }
    fItems.erase(it);
    item->fMenu = nullptr;
    ItemsChanged();
    return true;
}

BMenuItem* BMenu::RemoveItem(int32 index) {
    BMenuItem* item = ItemAt(index);
    if (item) {
        RemoveItem(item);
    }
    return item;
}

bool BMenu::RemoveItems(int32 index, int32 count, bool deleteItems) {
    if (index < 0 || count < 0 || index + count > CountItems()) {
        return false;
    }
    for (int32 i = 0; i < count; ++i) {
        // The same index is used each time because later items move down. Removing 2 from index 1
        // of A, B, C, D takes B, then C, and leaves A, D.
        BMenuItem* item = RemoveItem(index);
        if (deleteItems) {
            delete item;
        }
    }
    return true;
}

BMenuItem* BMenu::ItemAt(int32 index) const {
    if (index < 0 || index >= CountItems()) {
        return nullptr;
    }
    return fItems[static_cast<size_t>(index)];
}

BMenu* BMenu::SubmenuAt(int32 index) const {
    BMenuItem* item = ItemAt(index);
    return item ? item->Submenu() : nullptr;
}

int32 BMenu::IndexOf(BMenuItem* item) const {
    auto it = std::find(fItems.begin(), fItems.end(), item);
    return it == fItems.end() ? -1 : static_cast<int32>(it - fItems.begin());
}

int32 BMenu::IndexOf(BMenu* submenu) const {
    for (int32 i = 0; i < CountItems(); ++i) {
        if (fItems[static_cast<size_t>(i)]->Submenu() == submenu) {
            return i;
        }
    }
    return -1;
}

// Searches depth first: an item is compared before its submenu, and that submenu is searched
// before the next item, so the first match in display order wins.
BMenuItem* BMenu::FindItem(const char* label) const {
    if (!label) {
        return nullptr;
    }
    for (BMenuItem* item : fItems) {
        if (std::strcmp(item->Label(), label) == 0) {
            return item;
        }
        if (BMenuItem* found = item->Submenu() ? item->Submenu()->FindItem(label) : nullptr) {
            return found;
        }
    }
    return nullptr;
}

BMenuItem* BMenu::FindItem(uint32 command) const {
    for (BMenuItem* item : fItems) {
        if (item->Message() && item->Message()->what == command) {
            return item;
        }
        if (BMenuItem* found = item->Submenu() ? item->Submenu()->FindItem(command) : nullptr) {
            return found;
        }
    }
    return nullptr;
}

BMenuItem* BMenu::FindMarked() const {
    // With nothing marked the index is -1, which ItemAt() turns into null.
    return ItemAt(FindMarkedIndex());
}

int32 BMenu::FindMarkedIndex() const {
    for (int32 i = 0; i < CountItems(); ++i) {
        if (fItems[static_cast<size_t>(i)]->IsMarked()) {
            return i;
        }
    }
    return -1;
}

// Reaches the items present now, at every depth; items added later keep whatever target they have.
status_t BMenu::SetTargetForItems(BHandler* target) {
    for (BMenuItem* item : fItems) {
        item->SetTarget(target);
        if (item->Submenu()) {
            item->Submenu()->SetTargetForItems(target);
        }
    }
    return B_OK;
}

void BMenu::SetEnabled(bool enabled) {
    fEnabled = enabled;
    ItemsChanged();
    // The supermenu shows this menu's title, enabled or not.
    if (fSuper) {
        fSuper->ItemsChanged();
    }
}

bool BMenu::IsEnabled() const {
    if (!fEnabled) {
        return false;
    }
    // A menu counts as enabled only if it and its whole chain of supermenus are.
    return fSuper ? fSuper->IsEnabled() : true;
}

void BMenu::SetRadioMode(bool on) {
    fRadioMode = on;
    // Taking the label from the marked item needs a single mark, so leaving radio mode ends it,
    // and SetLabelFromMarked(true) turns radio mode on. Switching the label off leaves radio mode
    // as it is.
    if (!on) {
        fLabelFromMarked = false;
    }
}

void BMenu::SetLabelFromMarked(bool on) {
    fLabelFromMarked = on;
    if (on) {
        fRadioMode = true;
    }
}

void BMenu::ItemMarked(BMenuItem* item) {
    if (fRadioMode) {
        for (BMenuItem* other : fItems) {
            if (other != item && other->IsMarked()) {
                // Writes the field directly, so the whole switch of marks ends in the one
                // ItemsChanged() below.
                other->fMarked = false;
            }
        }
    }
    if (fLabelFromMarked && fSuperitem) {
        fSuperitem->SetLabel(item->Label());
    }
    ItemsChanged();
}

// Walks up from this menu, trying at each level its own window and then that of the view showing
// it. The nearest one wins; a menu not on show anywhere gives null.
BWindow* BMenu::OwnerWindow() const {
    for (const BMenu* menu = this; menu; menu = menu->fSuper) {
        if (menu->Window()) {
            return menu->Window();
        }
        if (menu->fOwnerView && menu->fOwnerView->Window()) {
            return menu->fOwnerView->Window();
        }
    }
    return nullptr;
}

QMenu* BMenu::BuildQMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    FillQMenu(menu);
    return menu;
}

void BMenu::FillQMenu(QMenu* menu) {
    // Cleared first, so that refilling the same Qt menu replaces its entries instead of adding to
    // them.
    menu->clear();
    menu->setTitle(QString::fromUtf8(Name() ? Name() : ""));
    menu->setEnabled(IsEnabled());
    for (BMenuItem* item : fItems) {
        item->MakeAction(menu);
    }
}
