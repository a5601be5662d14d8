/*
 * Holds the state of a menu item, sends its message when chosen and builds the QAction that shows
 * it. Changes to label, enabling and mark are passed to the owning menu, if there is one, so that
 * it can refresh. MakeAction copies the item's state into a new action and stores the item's
 * pointer there for the handler of the choice. Since Qt draws the menu, a DrawContent override is
 * run once into an image, and what it paints left of the label becomes the icon.
 */
#include "MenuItem.h"

#include <Looper.h>
#include <OS.h>

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>

#include <cmath>

#include "Menu.h"
#include "Window.h"

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : BInvoker(message, nullptr), fLabel(label ? label : ""), fShortcut(shortcut),
      fModifiers(modifiers) {}

BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
    : BInvoker(message, nullptr), fSubmenu(submenu) {
    if (submenu) {
        fLabel = submenu->Name() ? submenu->Name() : "";
        // The link back makes this item the submenu's super item; the item also owns the submenu
        // and deletes it in its destructor.
        submenu->fSuperitem = this;
    }
}

BMenuItem::~BMenuItem() {
    // The item leaves its menu first, so the menu keeps no pointer to a deleted item.
    if (fMenu) {
        fMenu->RemoveItem(this);
    }
    delete fSubmenu;
}

void BMenuItem::SetLabel(const char* label) {
    fLabel = label ? label : "";
    if (fMenu) {
        fMenu->ItemsChanged();
    }
}

void BMenuItem::SetEnabled(bool enabled) {
    fEnabled = enabled;
    if (fMenu) {
        fMenu->ItemsChanged();
    }
}

// A disabled menu disables its items without changing their own flags, so they get their former
// state back when the menu is enabled again.
bool BMenuItem::IsEnabled() const {
    if (!fEnabled) {
        return false;
    }
    return fMenu ? fMenu->IsEnabled() : true;
}

void BMenuItem::SetMarked(bool marked) {
    fMarked = marked;
    if (fMenu && marked) {
        fMenu->ItemMarked(this);
    } else if (fMenu) {
        fMenu->ItemsChanged();
    }
}

void BMenuItem::SetShortcut(char shortcut, uint32 modifiers) {
    fShortcut = shortcut;
    fModifiers = modifiers;
}

char BMenuItem::Shortcut(uint32* modifiers) const {
    // Command is implied by a shortcut: 'S' stored with B_SHIFT_KEY reports Shift and Command,
    // while an item without a shortcut reports just its stored modifiers.
    if (modifiers) {
        *modifiers = fModifiers | (fShortcut ? uint32(B_COMMAND_KEY) : 0u);
    }
    return fShortcut;
}

status_t BMenuItem::Invoke(BMessage* message) {
    BMessage* source = message ? message : Message();
    if (!source) {
        return B_BAD_VALUE;
    }
    // The fields are added to a copy, so repeated calls do not pile up "when", "source" and
    // "index" in the item's own message. The index is -1 for an item outside a menu.
    BMessage copy(*source);
    copy.AddInt64("when", system_time());
    copy.AddPointer("source", this);
    copy.AddInt32("index", fMenu ? fMenu->IndexOf(this) : -1);
    if (!Target() && fMenu && fMenu->OwnerWindow()) {
        // Items without a target send to their menu's window.
        return fMenu->OwnerWindow()->PostMessage(&copy);
    }
    return BInvoker::Invoke(&copy);
}

BPoint BMenuItem::ContentLocation() const {
    return fFrame.LeftTop();
}

void BMenuItem::GetContentSize(float* width, float* height) {
    BFont font;
    if (fMenu) {
        fMenu->GetFont(&font);
    }
    font_height fh;
    font.GetHeight(&fh);
    if (width) {
        *width = font.StringWidth(Label());
    }
    if (height) {
        *height = std::ceil(fh.ascent + fh.descent);
    }
}

void BMenuItem::DrawContent() {
    if (!fMenu) {
        return;
    }
    // While probing, the pen's x at this point tells how far an override moved it before calling
    // the base.
    if (fProbing) {
        fLabelStart = fMenu->PenLocation().x;
    }
    font_height fh;
    fMenu->GetFontHeight(&fh);
    const BPoint pen = fMenu->PenLocation();
    fMenu->DrawString(Label(), BPoint(pen.x, pen.y + fh.ascent));
}

// Runs DrawContent into an image to find what an override draws before the
// label (an icon). Returns a null image when the content is the plain label.
QImage BMenuItem::RenderCustomContent(float* labelStart) {
    float width = 0;
    float height = 0;
    GetContentSize(&width, &height);
    // The extra 64 pixels leave room for an icon drawn before the label.
    const int w = std::max(1, static_cast<int>(std::ceil(width)) + 64);
    const int h = std::max(1, static_cast<int>(std::ceil(height)) + 2);
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The scope directs the menu's drawing to this painter; both end with the block, before
        // the image is copied.
        BView::PaintScope scope(fMenu, &painter);
        // ContentLocation() reads fFrame, so this places the content at the image's origin.
        fFrame = BRect(0, 0, w - 1, h - 1);
        fMenu->MovePenTo(0, 0);
        fProbing = true;
        // Stays -1 if an override never calls the base, and then no icon results. If the override
        // moves the pen to x = 20 first, the left 20 columns become the icon.
        fLabelStart = -1;
        DrawContent();
        fProbing = false;
    }
    *labelStart = fLabelStart;
    if (fLabelStart <= 0.5f) {
        return QImage();
    }
    return image.copy(0, 0, static_cast<int>(std::ceil(fLabelStart)), h);
}

QAction* BMenuItem::MakeAction(QMenu* menu) {
    // A separator's action gets no item pointer, so ItemChosen would ignore it.
    if (dynamic_cast<BSeparatorItem*>(this)) {
        return menu->addSeparator();
    }
    QAction* action = nullptr;
    if (fSubmenu) {
        QMenu* sub = menu->addMenu(QString::fromUtf8(Label()));
        BMenu* submenu = fSubmenu;
        QObject::connect(sub, &QMenu::aboutToShow, sub,
                         [submenu, sub] { submenu->FillQMenu(sub); });
        submenu->FillQMenu(sub);
        action = sub->menuAction();
    } else {
        action = menu->addAction(QString::fromUtf8(Label()));
    }
    action->setEnabled(IsEnabled());
    // Qt ignores setChecked on an action that is not checkable, so this must come first.
    action->setCheckable(fMarked || (fMenu && fMenu->IsRadioMode()));
    action->setChecked(fMarked);
    if (fShortcut) {
        QKeySequence::SequenceFormat format = QKeySequence::NativeText;
        // Qt's key codes for letters are those of the capitals, so 's' becomes Ctrl+S.
        int key = Qt::CTRL | static_cast<uint8>(std::toupper(static_cast<uint8>(fShortcut)));
        if (fModifiers & B_SHIFT_KEY) {
            key |= Qt::SHIFT;
        }
        if (fModifiers & B_OPTION_KEY) {
            key |= Qt::ALT;
        }
        // Shown only: the window handles the keys itself.
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WidgetShortcut);
        (void)format;
    }
    float labelStart = 0;
    const QImage icon = fSubmenu ? QImage() : RenderCustomContent(&labelStart);
    if (!icon.isNull()) {
        action->setIcon(QIcon(QPixmap::fromImage(icon)));
    }
    action->setData(QVariant::fromValue(static_cast<void*>(this)));
    return action;
}

BSeparatorItem::BSeparatorItem() : BMenuItem("", nullptr) {
    // The qualified call is needed because this class overrides SetEnabled to do nothing.
    BMenuItem::SetEnabled(false);
}

BSeparatorItem::~BSeparatorItem() = default;
