#pragma once
// BButton: a push button (a QPushButton) that invokes its message when clicked,
// or, as its window's default button, when the user presses Enter.

#include "Control.h"

class BButton : public BControl {
public:
    BButton(BRect frame, const char* name, const char* label, BMessage* message,
            uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    explicit BButton(BMessage* archive);
    virtual ~BButton();

    static BArchivable* Instantiate(BMessage* archive);
    status_t Archive(BMessage* archive, bool deep = true) const override;

    void AttachedToWindow() override;
    // The label's width plus Be's margins, and a height that fits the font.
    void GetPreferredSize(float* width, float* height) override;
    virtual void MakeDefault(bool isDefault);
    bool IsDefault() const { return fIsDefault; }

protected:
    QWidget* CreateNativeWidget(QWidget* parent) override;
    void LabelChanged() override;

private:
    bool fIsDefault = false;
};
