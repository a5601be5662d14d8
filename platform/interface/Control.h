#pragma once
// BControl: a view that the user sets (a value) and that invokes its message
// when that happens. Enabling and the value are kept in the view and shown by
// the native widget of the subclass.

#include <Invoker.h>

#include <string>

#include "View.h"

enum { B_CONTROL_OFF = 0, B_CONTROL_ON = 1 };

class BControl : public BView, public BInvoker {
public:
    BControl(BRect frame, const char* name, const char* label, BMessage* message,
             uint32 resizingMode, uint32 flags);
    explicit BControl(BMessage* archive);
    virtual ~BControl();

    status_t Archive(BMessage* archive, bool deep = true) const override;
    void AttachedToWindow() override;

    virtual void SetLabel(const char* label);
    const char* Label() const { return fLabel.c_str(); }
    virtual void SetValue(int32 value);
    int32 Value() const { return fValue; }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    // Sends a copy of the message with "when", "source" and "be:value" added.
    status_t Invoke(BMessage* message = nullptr) override;

protected:
    // Subclasses show a changed label, value or enabling in their widget.
    virtual void LabelChanged() {}
    virtual void ValueChanged() {}
    void EnabledChanged();

private:
    std::string fLabel;
    int32 fValue = 0;
    bool fEnabled = true;
};
