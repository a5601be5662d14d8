/*
 * Mirrors the items of a menu into a QMenuBar and leads a chosen Qt action back to its item.
 * ItemsChanged queues a Rebuild on the widget's event loop, and Rebuild replaces the Qt actions
 * and menus with ones made from the current items. The action of a plain item carries its
 * BMenuItem as a raw pointer, which ItemChosen casts back, so the item must outlive the action.
 * Opening a submenu and invoking an item both take the interface lock first.
 */
#include "MenuBar.h"

#include <Autolock.h>

#include <QMenu>
#include <QMenuBar>

#include <cmath>

#include "InterfacePrivate.h"
#include "MenuItem.h"
#include "Window.h"

BMenuBar::BMenuBar(BRect frame, const char* name, uint32 resizingMode, menu_layout layout,
                   bool resizeToFit)
    : BMenu(name, layout) {
    MoveTo(frame.LeftTop());
    ResizeTo(frame.Width(), frame.Height());
    SetResizingMode(resizingMode);
    SetFlags(B_WILL_DRAW | B_FRAME_EVENTS);
    SetViewColor(216, 216, 216);
    if (resizeToFit) {
        float width = 0;
        float height = 0;
        GetPreferredSize(&width, &height);
        // No items exist during construction, so the measured width is 0; the frame's width is
        // kept and only the height follows the font.
        ResizeTo(frame.Width(), height);
    }
}

BMenuBar::~BMenuBar() = default;

void BMenuBar::AttachedToWindow() {
    if (Window() && !Window()->KeyMenuBar()) {
        Window()->SetKeyMenuBar(this);
    }
    BMenu::AttachedToWindow();
}

void BMenuBar::DetachedFromWindow() {
    // Another bar may hold the key role, so only the holder clears it.
    if (Window() && Window()->KeyMenuBar() == this) {
        Window()->SetKeyMenuBar(nullptr);
    }
    BMenu::DetachedFromWindow();
}

void BMenuBar::GetPreferredSize(float* width, float* height) {
    font_height fh;
    GetFontHeight(&fh);
    if (width) {
        float total = 0;
        for (int32 i = 0; i < CountItems(); ++i) {
            total += StringWidth(ItemAt(i)->Label()) + 16;
        }
        *width = total;
    }
    if (height) {
        *height = std::ceil(fh.ascent + fh.descent) + 5;
    }
}

void BMenuBar::ItemChosen(QAction* action) {
    // An action without data gives a null item here and is ignored.
    auto* item = action ? static_cast<BMenuItem*>(action->data().value<void*>()) : nullptr;
    if (!item || item->Submenu()) {
        return;
    }
    BAutolock lock(zplatform::InterfaceLock());
    // Marking comes before Invoke, so the item is already marked when its message is sent.
    if (item->Menu() && item->Menu()->IsRadioMode()) {
        item->SetMarked(true);
    }
    item->Invoke();
}

QWidget* BMenuBar::CreateNativeWidget(QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    bar->setNativeMenuBar(false);
    QObject::connect(bar, &QMenuBar::triggered, bar, &BMenuBar::ItemChosen);
    return bar;
}

void BMenuBar::ItemsChanged() {
    if (!NativeWidget() || fRebuildQueued) {
        return;
    }
    // Several changes in a row rebuild the bar once.
    fRebuildQueued = true;
    // The widget is the context object: if it is destroyed first, Qt drops the queued call.
    QMetaObject::invokeMethod(
        NativeWidget(),
        [this] {
            fRebuildQueued = false;
            Rebuild();
        },
        Qt::QueuedConnection);
}

void BMenuBar::NativeWidgetCreated(QWidget* widget) {
    BMenu::NativeWidgetCreated(widget);
    // A bar is usually filled before it joins its window.
    Rebuild();
}

void BMenuBar::Rebuild() {
    auto* bar = qobject_cast<QMenuBar*>(NativeWidget());
    if (!bar) {
        return;
    }
    // clear() only drops the actions; the menus of the last build go too.
    const QList<QMenu*> previous = bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    // The old menus were listed before new ones are added, so the loop below deletes none of the
    // new ones.
    bar->clear();
    for (QMenu* menu : previous) {
        menu->deleteLater();
    }
    for (int32 i = 0; i < CountItems(); ++i) {
        BMenuItem* item = ItemAt(i);
        if (BMenu* submenu = item->Submenu()) {
            AddSubmenu(bar, item, submenu);
        } else {
            QAction* action = bar->addAction(QString::fromUtf8(item->Label()));
            action->setEnabled(item->IsEnabled());
            action->setData(QVariant::fromValue(static_cast<void*>(item)));
        }
    }
}

void BMenuBar::AddSubmenu(QMenuBar* bar, BMenuItem* item, BMenu* submenu) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(item->Label()));
    menu->setEnabled(item->IsEnabled() && submenu->IsEnabled());
    // The window is looked up when the menu opens: the bar may have been
    // built before it joined one.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, submenu, menu] {
        BAutolock lock(zplatform::InterfaceLock());
        BWindow* window = Window();
        if (window && zplatform::IsLiveWindow(window)) {
            window->MenusBeginning();
        }
        submenu->FillQMenu(menu);
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [this] {
        BWindow* window = Window();
        if (window && zplatform::IsLiveWindow(window)) {
            window->MenusEnded();
        }
    });
    submenu->FillQMenu(menu);
}
