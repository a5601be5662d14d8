/*
 * Builds a new QMenu from the menu's items for each call and shows it at a point, then maps the
 * triggered QAction back to its BMenuItem through the pointer kept in the action's data. Both Go
 * overloads end in the longer one, which ignores openAnyway and the rectangle. The blocking path
 * owns the QMenu until the call returns, while the asynchronous path lets it delete itself on
 * close and handles the choice in a signal handler.
 */
#include "PopUpMenu.h"

#include <Autolock.h>

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "InterfacePrivate.h"
#include "MenuBar.h"
#include "MenuItem.h"

BPopUpMenu::BPopUpMenu(const char* name, bool radioMode, bool labelFromMarked, menu_layout layout)
    : BMenu(name, layout) {
    SetRadioMode(radioMode);
    SetLabelFromMarked(radioMode && labelFromMarked);
}

BPopUpMenu::~BPopUpMenu() = default;

BMenuItem* BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway, bool async) {
    return Go(where, deliversMessage, openAnyway, BRect(), async);
}

BMenuItem* BPopUpMenu::Go(BPoint where, bool deliversMessage, bool, BRect, bool async) {
    zplatform::EnsureGuiApplication();
    if (!zplatform::IsGuiThread() || CountItems() == 0) {
        return nullptr;
    }
    const QPoint at(qRound(where.x), qRound(where.y));
    if (async) {
        QMenu* menu = BuildQMenu(nullptr);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const bool destruct = fAutoDestruct;
        QObject::connect(menu, &QMenu::triggered, menu, [this, deliversMessage](QAction* action) {
            auto* item = static_cast<BMenuItem*>(action->data().value<void*>());
            BAutolock lock(zplatform::InterfaceLock());
            if (item && IsRadioMode()) {
                item->SetMarked(true);
            }
            if (item && deliversMessage) {
                item->Invoke();
            }
        });
        // The object deletes itself once the QMenu is gone, so with this flag on it must come from
        // new and the caller must not use it after the menu closes.
        if (destruct) {
            QObject::connect(menu, &QObject::destroyed, [this] { delete this; });
        }
        menu->popup(at);
        return nullptr;
    }
    std::unique_ptr<QMenu> menu(BuildQMenu(nullptr));
    QAction* chosen = menu->exec(at);
    auto* item = chosen ? static_cast<BMenuItem*>(chosen->data().value<void*>()) : nullptr;
    if (item && IndexOf(item) < 0 && !FindItem(item->Label())) {
        item = nullptr;
    }
    if (item && IsRadioMode()) {
        item->SetMarked(true);
    }
    if (item && deliversMessage) {
        item->Invoke();
    }
    return item;
}
