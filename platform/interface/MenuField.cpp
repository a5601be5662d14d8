/*
 * Shows a label beside a push button whose drop-down is filled from a BMenu. FieldItem is the
 * menu's super item and the source of the button's text: a relabel goes through its SetLabel to
 * ItemLabelChanged, which updates the button and, on the GUI thread, lays the field out again. The
 * native widgets are found by the object names "label" and "menu", so those names must match those
 * set in CreateNativeWidget. Before the native widget exists, setters only store their values,
 * which CreateNativeWidget and Layout apply later.
 */
#include "MenuField.h"

#include <Autolock.h>

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "InterfacePrivate.h"
#include "Menu.h"
#include "MenuBar.h"
#include "MenuItem.h"
#include "Window.h"

// The menu's super item: tells the field when its label changes (the menu
// relabels it when an item is marked).
class BMenuField::FieldItem : public BMenuItem {
public:
    FieldItem(BMenuField* field, BMenu* menu) : BMenuItem(menu), fField(field) {}
    // The label is stored first because ItemLabelChanged reads it back through ButtonLabel().
    void SetLabel(const char* label) override {
        BMenuItem::SetLabel(label);
        fField->ItemLabelChanged();
    }

private:
    BMenuField* fField;
};

namespace {
// Room for the button's frame and its drop-down arrow beside the label text.
constexpr float kButtonChrome = 30;
} // namespace

BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
                       uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags | B_FRAME_EVENTS) {
    Init(label, menu, true);
}

BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
                       bool fixedSize, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags | B_FRAME_EVENTS) {
    Init(label, menu, fixedSize);
}

void BMenuField::Init(const char* label, BMenu* menu, bool fixedSize) {
    SetViewColor(216, 216, 216);
    fLabel = label ? label : "";
    fFixedSize = fixedSize;
    // The label gets 6 pixels of space after it: a text 40.3 wide gives ceil(46.3) = 47. Without a
    // label the button starts at the left edge.
    fDivider = fLabel.empty() ? 0 : std::ceil(StringWidth(fLabel.c_str()) + 6);
    fMenu = menu ? menu : new BMenu("");
    fMenu->fOwnerView = this;
    fItem = new FieldItem(this, fMenu);
    // A menu built with its marked item already set shows that item.
    if (fMenu->IsLabelFromMarked()) {
        if (BMenuItem* marked = fMenu->FindMarked()) {
            // The qualified call skips FieldItem's override, as there is no button to update
            // during construction.
            fItem->BMenuItem::SetLabel(marked->Label());
        }
    }
}

BMenuField::~BMenuField() {
    // The menu is destroyed with the item below, so its pointer back to this half-destroyed field
    // is cleared first.
    fMenu->fOwnerView = nullptr;
    delete fItem; // deletes the menu with it
}

const char* BMenuField::ButtonLabel() const {
    return fItem->Label();
}

// Null until the native widget exists, so callers check the result.
QPushButton* BMenuField::Button() const {
    return NativeWidget() ? NativeWidget()->findChild<QPushButton*>("menu") : nullptr;
}

void BMenuField::SetLabel(const char* label) {
    fLabel = label ? label : "";
    if (NativeWidget()) {
        if (auto* text = NativeWidget()->findChild<QLabel*>("label")) {
            text->setText(QString::fromUtf8(fLabel.c_str()));
        }
    }
}

void BMenuField::SetDivider(float divider) {
    fDivider = std::max(0.0f, divider);
    Layout();
}

void BMenuField::SetEnabled(bool enabled) {
    fEnabled = enabled;
    if (NativeWidget()) {
        NativeWidget()->setEnabled(enabled);
    }
}

void BMenuField::AttachedToWindow() {
    if (Parent()) {
        SetViewColor(Parent()->ViewColor());
    }
    BView::AttachedToWindow();
}

void BMenuField::FrameResized(float, float) {
    Layout();
}

// With a divider of 47 and a button text 60.2 wide, the width is 47 + 61 + 30 = 138.
void BMenuField::GetPreferredSize(float* width, float* height) {
    font_height fh;
    GetFontHeight(&fh);
    if (width) {
        *width = fDivider + std::ceil(StringWidth(ButtonLabel())) + kButtonChrome;
    }
    if (height) {
        *height = std::ceil(fh.ascent + fh.descent + 10);
    }
}

void BMenuField::MakeFocus(bool focus) {
    BView::MakeFocus(focus);
    // The native widget is only a container, so keyboard focus is handed on to the button inside
    // it.
    if (focus && Button()) {
        Button()->setFocus(Qt::OtherFocusReason);
    }
}

void BMenuField::ItemLabelChanged() {
    // The label may change from a thread holding the window's lock; the
    // button is touched on the GUI thread only.
    if (!NativeWidget()) {
        return;
    }
    const QString text = QString::fromUtf8(ButtonLabel());
    if (zplatform::IsGuiThread()) {
        if (QPushButton* button = Button()) {
            button->setText(text);
        }
        Layout();
        return;
    }
    // The QPointer turns null if the button is destroyed before the GUI thread runs the call.
    QPointer<QPushButton> button = Button();
    zplatform::RunOnGuiThread([button, text] {
        if (button) {
            button->setText(text);
        }
    });
}

QWidget* BMenuField::CreateNativeWidget(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* label = new QLabel(QString::fromUtf8(fLabel.c_str()), box);
    label->setObjectName("label");
    auto* button = new QPushButton(QString::fromUtf8(ButtonLabel()), box);
    button->setObjectName("menu");
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    // The lambdas hold a weak pointer and test it before they use the field, since the Qt menu can
    // still emit signals while the field is being destroyed.
    std::weak_ptr<bool> alive = fAlive;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu, alive] {
        BAutolock lock(zplatform::InterfaceLock());
        if (alive.expired()) {
            return;
        }
        if (Window()) {
            Window()->MenusBeginning();
        }
        fMenu->FillQMenu(menu);
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [this, alive] {
        BAutolock lock(zplatform::InterfaceLock());
        if (!alive.expired() && Window()) {
            Window()->MenusEnded();
        }
    });
    // QMenu also emits this signal for actions chosen in its submenus, so one connection serves
    // nested items too.
    QObject::connect(menu, &QMenu::triggered, menu, [alive](QAction* action) {
        if (!alive.expired()) {
            BMenuBar::ItemChosen(action); // the items live as long as the field
        }
    });
    box->setEnabled(fEnabled);
    return box;
}

void BMenuField::NativeWidgetCreated(QWidget*) {
    Layout();
}

void BMenuField::Layout() {
    QWidget* box = NativeWidget();
    if (!box) {
        return;
    }
    // A BRect's right and bottom edges are inclusive, so a Width() of 199 covers 200 pixels.
    const int width = qRound(Frame().Width()) + 1;
    const int height = qRound(Frame().Height()) + 1;
    const int divider = std::min(qRound(fDivider), width);
    if (auto* label = box->findChild<QLabel*>("label")) {
        label->setGeometry(0, 0, divider, height);
        label->setVisible(divider > 0);
    }
    if (QPushButton* button = Button()) {
        // With 200 pixels and a divider of 47, the button may take 153. If the size is not fixed
        // and the text needs 91, it takes 91. The minimum of 1 holds even when the divider fills
        // the field.
        int buttonWidth = std::max(1, width - divider);
        if (!fFixedSize) {
            const int wanted = qRound(std::ceil(StringWidth(ButtonLabel())) + kButtonChrome);
            buttonWidth = std::min(buttonWidth, wanted);
        }
        button->setGeometry(divider, 0, buttonWidth, height);
    }
}
