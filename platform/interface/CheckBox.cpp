/*
 * Links two-state controls to Qt widgets in both directions. A click takes the interface lock,
 * stores the value through SetValue and then invokes the message; a value set from code reaches
 * the widget through ValueChanged. Qt emits clicked for user clicks but not for setChecked, so
 * updating the widget from code sends no message.
 */
#include "CheckBox.h"

#include <Autolock.h>

#include <QCheckBox>
#include <QRadioButton>

#include <cmath>

#include "InterfacePrivate.h"

namespace {

// Either pointer may be null when the caller wants only one dimension. Fractions round up so that
// the text is not cut off.
void PreferredToggleSize(BView* view, const char* label, float* width, float* height) {
    font_height fh;
    view->GetFontHeight(&fh);
    if (width) {
        *width = std::ceil(view->StringWidth(label) + 24);
    }
    if (height) {
        *height = std::ceil(fh.ascent + fh.descent + 4);
    }
}

} // namespace

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
                     uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {}

BCheckBox::~BCheckBox() = default;

void BCheckBox::GetPreferredSize(float* width, float* height) {
    PreferredToggleSize(this, Label(), width, height);
}

QWidget* BCheckBox::CreateNativeWidget(QWidget* parent) {
    auto* box = new QCheckBox(QString::fromUtf8(Label()), parent);
    // The view colour fills the whole frame (Qt's buttons fill with the button colour).
    box->setBackgroundRole(QPalette::Window);
    box->setChecked(Value() != B_CONTROL_OFF);
    box->setEnabled(IsEnabled());
    box->setFocusPolicy((Flags() & B_NAVIGABLE) ? Qt::StrongFocus : Qt::NoFocus);
    QObject::connect(box, &QCheckBox::clicked, box, [this](bool checked) {
        BAutolock lock(zplatform::InterfaceLock());
        // The value must be stored before Invoke, which copies it into the message it sends.
        SetValue(checked ? B_CONTROL_ON : B_CONTROL_OFF);
        Invoke();
    });
    return box;
}

void BCheckBox::LabelChanged() {
    if (auto* box = qobject_cast<QCheckBox*>(NativeWidget())) {
        box->setText(QString::fromUtf8(Label()));
    }
}

void BCheckBox::ValueChanged() {
    if (auto* box = qobject_cast<QCheckBox*>(NativeWidget())) {
        box->setChecked(Value() != B_CONTROL_OFF);
    }
}

BRadioButton::BRadioButton(BRect frame, const char* name, const char* label, BMessage* message,
                           uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {}

BRadioButton::~BRadioButton() = default;

void BRadioButton::SetValue(int32 value) {
    // Any nonzero value is stored as B_CONTROL_ON, so the comparison in BControl::SetValue sees
    // just two states.
    BControl::SetValue(value ? B_CONTROL_ON : B_CONTROL_OFF);
    if (!value || !Parent()) {
        return;
    }
    // The group is the direct children of one parent; radio buttons inside a nested view are left
    // alone. Turning a button off returns above, so a group may have none on.
    for (int32 i = 0; i < Parent()->CountChildren(); ++i) {
        auto* other = dynamic_cast<BRadioButton*>(Parent()->ChildAt(i));
        if (other && other != this) {
            other->BControl::SetValue(B_CONTROL_OFF);
        }
    }
}

void BRadioButton::GetPreferredSize(float* width, float* height) {
    PreferredToggleSize(this, Label(), width, height);
}

QWidget* BRadioButton::CreateNativeWidget(QWidget* parent) {
    auto* button = new QRadioButton(QString::fromUtf8(Label()), parent);
    button->setBackgroundRole(QPalette::Window);
    // The siblings rule is ours: Qt's own exclusivity would group by widget parent only.
    button->setAutoExclusive(false);
    button->setChecked(Value() != B_CONTROL_OFF);
    button->setEnabled(IsEnabled());
    QObject::connect(button, &QRadioButton::clicked, button, [this](bool) {
        BAutolock lock(zplatform::InterfaceLock());
        SetValue(B_CONTROL_ON);
        // Clicking a button that is already on makes Qt uncheck it, as auto-exclusivity is off.
        // SetValue then sees no change and skips ValueChanged, so this direct call puts the mark
        // back.
        ValueChanged();
        Invoke();
    });
    return button;
}

void BRadioButton::LabelChanged() {
    if (auto* button = qobject_cast<QRadioButton*>(NativeWidget())) {
        button->setText(QString::fromUtf8(Label()));
    }
}

void BRadioButton::ValueChanged() {
    if (auto* button = qobject_cast<QRadioButton*>(NativeWidget())) {
        button->setChecked(Value() != B_CONTROL_OFF);
    }
}
