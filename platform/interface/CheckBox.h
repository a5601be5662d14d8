/*
 * Both classes leave label, value and message to BControl and override its hooks to build a Qt
 * widget and keep it matching that state.
 */
#pragma once
// BCheckBox and BRadioButton: two-state controls (QCheckBox, QRadioButton).
// Turning a radio button on turns off the radio buttons among its siblings.

#include "Control.h"

class BCheckBox : public BControl {
public:
    BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
              uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
              uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    virtual ~BCheckBox();
    void GetPreferredSize(float* width, float* height) override;

protected:
    QWidget* CreateNativeWidget(QWidget* parent) override;
    void LabelChanged() override;
    // Called by BControl::SetValue after the new value is stored, so it reads Value() and takes no
    // argument.
    void ValueChanged() override;
};

class BRadioButton : public BControl {
public:
    BRadioButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                 uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    virtual ~BRadioButton();
    // Overridden to apply the sibling rule and reduce the value to on or off; BCheckBox stores
    // what it is given.
    void SetValue(int32 value) override;
    void GetPreferredSize(float* width, float* height) override;

protected:
    QWidget* CreateNativeWidget(QWidget* parent) override;
    void LabelChanged() override;
    void ValueChanged() override;
};
