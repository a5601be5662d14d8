#pragma once
// BMenuField: a label and a button that opens a menu (usually a BPopUpMenu
// in radio mode). The label takes the first Divider() pixels; the button
// shows the label of the menu's super item, which follows the marked item
// when the menu takes its label from the marked item, else is the menu's
// name. Choosing an item marks it in radio mode and invokes it; items
// without a target send to the field's window. The field owns its menu.

#include <memory>
#include <string>

#include "View.h"

class BMenu;
class BMenuItem;
class QPushButton;

class BMenuField : public BView {
public:
    BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
               uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
               uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    // fixedSize: the button keeps the field's width instead of fitting its label.
    BMenuField(BRect frame, const char* name, const char* label, BMenu* menu, bool fixedSize,
               uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
               uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    virtual ~BMenuField();

    BMenu* Menu() const { return fMenu; }
    // The super item of the menu: its label is what the button shows.
    BMenuItem* MenuItem() const { return fItem; }

    virtual void SetLabel(const char* label);
    const char* Label() const { return fLabel.empty() ? nullptr : fLabel.c_str(); }
    virtual void SetDivider(float divider);
    float Divider() const { return fDivider; }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    void SetAlignment(alignment label) { fAlignment = label; }
    alignment Alignment() const { return fAlignment; }

    void AttachedToWindow() override;
    void FrameResized(float width, float height) override;
    void GetPreferredSize(float* width, float* height) override;
    void MakeFocus(bool focus = true) override;

    // The text the button shows (the super item's label).
    const char* ButtonLabel() const;

protected:
    QWidget* CreateNativeWidget(QWidget* parent) override;
    void NativeWidgetCreated(QWidget* widget) override;

private:
    class FieldItem;
    friend class FieldItem;

    void Init(const char* label, BMenu* menu, bool fixedSize);
    void ItemLabelChanged();
    void Layout();
    QPushButton* Button() const;

    std::string fLabel;
    BMenu* fMenu = nullptr;
    BMenuItem* fItem = nullptr;
    float fDivider = 0;
    bool fEnabled = true;
    bool fFixedSize = true;
    alignment fAlignment = B_ALIGN_LEFT;
    // Expires as the field is destroyed, before its widget goes: an open
    // menu's signals then reach nothing.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};
