#pragma once
// BMenuItem: one item of a BMenu: label, message (sent to its target when
// chosen), Command shortcut, check mark, enabling, or a submenu.

#include <Invoker.h>
#include <Rect.h>

#include <string>

#include "InterfaceDefs.h"

class BMenu;
class QAction;
class QImage;
class QMenu;

class BMenuItem : public BInvoker {
public:
    BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
    explicit BMenuItem(BMenu* submenu, BMessage* message = nullptr);
    virtual ~BMenuItem();

    virtual void SetLabel(const char* label);
    const char* Label() const { return fLabel.c_str(); }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const;
    virtual void SetMarked(bool marked);
    bool IsMarked() const { return fMarked; }
    virtual void SetShortcut(char shortcut, uint32 modifiers);
    char Shortcut(uint32* modifiers = nullptr) const;
    BMenu* Submenu() const { return fSubmenu; }
    BMenu* Menu() const { return fMenu; }
    BRect Frame() const { return fFrame; }
    bool IsSelected() const { return false; }

    // Sends a copy of the message with "when", "source" and "index" added.
    status_t Invoke(BMessage* message = nullptr) override;

protected:
    // Draws the item's content (the label) at ContentLocation() in Menu().
    // An override may draw more (an icon) and then call the base.
    virtual void DrawContent();
    virtual void GetContentSize(float* width, float* height);
    BPoint ContentLocation() const;

private:
    friend class BMenu;
    // The Qt action standing for this item; a DrawContent override's drawing
    // left of the label becomes the action's icon.
    QAction* MakeAction(QMenu* menu);
    QImage RenderCustomContent(float* labelStart);

    std::string fLabel;
    BMenu* fSubmenu = nullptr;
    BMenu* fMenu = nullptr;
    char fShortcut = 0;
    uint32 fModifiers = 0;
    bool fMarked = false;
    bool fEnabled = true;
    BRect fFrame;
    float fLabelStart = -1;
    bool fProbing = false;
};

class BSeparatorItem : public BMenuItem {
public:
    BSeparatorItem();
    virtual ~BSeparatorItem();
    void SetEnabled(bool) override {}
};
