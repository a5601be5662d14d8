/*
 * Keeps a push button's default state in step between fIsDefault, the QPushButton and the window's
 * DefaultButton(). Label, enabled state and message live in BControl; CreateNativeWidget copies
 * the current state into a new widget, and MakeDefault and LabelChanged push later changes to it.
 */
#include "Button.h"

#include <QPushButton>

#include <cmath>

#include "Window.h"

ZPLATFORM_REGISTER_ARCHIVABLE(BButton);

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {}

BButton::BButton(BMessage* archive) : BControl(archive) {}

BButton::~BButton() {
    // The window would otherwise keep a pointer to a destroyed button.
    if (fIsDefault && Window() && Window()->DefaultButton() == this) {
        Window()->SetDefaultButton(nullptr);
    }
}

BArchivable* BButton::Instantiate(BMessage* archive) {
    if (!validate_instantiation(archive, "BButton")) {
        return nullptr;
    }
    return new BButton(archive);
}

status_t BButton::Archive(BMessage* archive, bool deep) const {
    return BControl::Archive(archive, deep);
}

void BButton::AttachedToWindow() {
    BControl::AttachedToWindow();
}

void BButton::GetPreferredSize(float* width, float* height) {
    BFont font;
    GetFont(&font);
    font_height fh;
    font.GetHeight(&fh);
    // Short labels get 75 pixels: a 40-pixel label gives max(60, 75) = 75, while one of 80.3
    // pixels rounds 100.3 up to 101.
    if (width) {
        *width = std::ceil(std::max(font.StringWidth(Label()) + 20.0f, 75.0f));
    }
    if (height) {
        *height = std::ceil(fh.ascent + fh.descent + 12.0f);
    }
}

void BButton::MakeDefault(bool isDefault) {
    if (isDefault == fIsDefault) {
        return;
    }
    // Stored before the window is told, so a call back into MakeDefault with the same value
    // returns at once.
    fIsDefault = isDefault;
    if (auto* button = qobject_cast<QPushButton*>(NativeWidget())) {
        button->setDefault(isDefault);
    }
    if (Window()) {
        if (isDefault && Window()->DefaultButton() != this) {
            Window()->SetDefaultButton(this);
        } else if (!isDefault && Window()->DefaultButton() == this) {
            Window()->SetDefaultButton(nullptr);
        }
    }
}

QWidget* BButton::CreateNativeWidget(QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(Label()), parent);
    button->setEnabled(IsEnabled());
    button->setDefault(fIsDefault);
    // Without this, Qt could treat a focused button in a dialog as the default, whatever
    // fIsDefault says.
    button->setAutoDefault(false);
    button->setFocusPolicy((Flags() & B_NAVIGABLE) ? Qt::StrongFocus : Qt::NoFocus);
    QObject::connect(button, &QPushButton::clicked, [this] { Invoke(); });
    return button;
}

void BButton::LabelChanged() {
    if (auto* button = qobject_cast<QPushButton*>(NativeWidget())) {
        button->setText(QString::fromUtf8(Label()));
    }
}
