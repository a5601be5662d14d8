#pragma once
// BTextControl: a label and a one-line text field (QLineEdit). The label takes
// the first Divider() pixels. Its message is sent when the user ends an edit
// that changed the text (Enter or leaving the field).

#include <memory>
#include <string>

#include "Control.h"

class QLineEdit;

class BTextControl : public BControl {
public:
    BTextControl(BRect frame, const char* name, const char* label, const char* text,
                 BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                 uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    virtual ~BTextControl();

    virtual void SetText(const char* text);
    const char* Text() const;
    void SetDivider(float divider);
    float Divider() const { return fDivider; }
    // Shows bullets instead of the typed characters (a password field).
    void SetHideTyping(bool hide);
    bool IsTypingHidden() const { return fHidden; }
    void SetMaxBytes(int32 maxBytes);
    // A number field: the user can only leave decimal digits in it, with a
    // value of at most `maximum` (typing and pasting alike). Text set by the
    // program is taken as it is.
    void SetDigitsOnly(uint32 maximum);
    void MakeFocus(bool focus = true) override;
    // Selects the bytes start..end of the text (start == end places the
    // caret there). Be reaches this through TextView()->Select(); the field
    // here is no BTextView. Before the field has a widget it is remembered.
    void Select(int32 startOffset, int32 endOffset);
    void GetPreferredSize(float* width, float* height) override;
    void MessageReceived(BMessage* message) override;
    void FrameResized(float width, float height) override;

protected:
    QWidget* CreateNativeWidget(QWidget* parent) override;
    void NativeWidgetCreated(QWidget* widget) override;
    void LabelChanged() override;
    bool WantsEnterKey() const override { return false; }

private:
    QLineEdit* Edit() const;
    void Layout();
    void ApplySelection();

    mutable std::string fText;
    std::string fEditStart;
    float fDivider;
    bool fHidden = false;
    int32 fMaxBytes = 32767;
    bool fDigitsOnly = false;
    uint32 fDigitsMaximum = 0;
    int32 fSelectStart = -1; // a selection waiting for the widget, or -1
    int32 fSelectEnd = -1;
    // Expires as the control is destroyed, before its widget goes: the
    // widget's signals (a focus-out while it is hidden) then reach nothing.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};
