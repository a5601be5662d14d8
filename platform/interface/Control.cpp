/*
 * Carries the label, value, enabled flag and message that subclasses present through a native
 * widget. The setters store new state first and then call a hook (LabelChanged, ValueChanged or
 * EnabledChanged), so overrides can read it back. Invoke sends a copy of the message with details
 * of the moment added.
 */
#include "Control.h"

#include <Looper.h>
#include <OS.h>

#include <QWidget>

#include "Window.h"

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
                   uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), BInvoker(message, nullptr),
      fLabel(label ? label : "") {
    SetViewColor(216, 216, 216);
}

BControl::BControl(BMessage* archive) : BView(archive) {
    if (!archive) {
        return;
    }
    const char* label = nullptr;
    if (archive->FindString("_label", &label) == B_OK && label) {
        fLabel = label;
    }
    archive->FindInt32("_val", &fValue);
    bool disabled = false;
    if (archive->FindBool("_disable", &disabled) == B_OK) {
        fEnabled = !disabled;
    }
    BMessage message;
    if (archive->FindMessage("_msg", &message) == B_OK) {
        SetMessage(new BMessage(message));
    }
}

BControl::~BControl() = default;

status_t BControl::Archive(BMessage* archive, bool deep) const {
    status_t status = BView::Archive(archive, deep);
    if (status != B_OK) {
        return status;
    }
    archive->AddString("_label", fLabel.c_str());
    archive->AddInt32("_val", fValue);
    // Written only for a disabled control; when the field is missing, the archive constructor
    // leaves fEnabled at its default.
    if (!fEnabled) {
        archive->AddBool("_disable", true);
    }
    if (Message()) {
        archive->AddMessage("_msg", Message());
    }
    return B_OK;
}

void BControl::AttachedToWindow() {
    // Be controls aim at their window unless told otherwise.
    if (!Target() && Window()) {
        SetTarget(Window());
    }
    // and draw on their parent's colour.
    if (Parent()) {
        SetViewColor(Parent()->ViewColor());
        SetLowColor(Parent()->ViewColor());
    }
    BView::AttachedToWindow();
}

void BControl::SetLabel(const char* label) {
    fLabel = label ? label : "";
    LabelChanged();
}

void BControl::SetValue(int32 value) {
    // ValueChanged runs only on a real change; code that must refresh the widget regardless has to
    // call it directly, as BRadioButton's click handler does.
    if (value == fValue) {
        return;
    }
    fValue = value;
    ValueChanged();
}

void BControl::SetEnabled(bool enabled) {
    if (enabled == fEnabled) {
        return;
    }
    fEnabled = enabled;
    EnabledChanged();
}

void BControl::EnabledChanged() {
    if (NativeWidget()) {
        NativeWidget()->setEnabled(fEnabled);
    }
}

status_t BControl::Invoke(BMessage* message) {
    BMessage* source = message ? message : Message();
    if (!source) {
        return B_BAD_VALUE;
    }
    // Fields go into a copy, so the stored message does not gather another "when" and "source" on
    // each call. "be:value" is the value at this moment, so a caller must set it before invoking.
    BMessage copy(*source);
    copy.AddInt64("when", system_time());
    copy.AddPointer("source", this);
    copy.AddInt32("be:value", fValue);
    return BInvoker::Invoke(&copy);
}
