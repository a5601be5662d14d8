#pragma once
// BMenuBar: a menu whose items lie in a row across its window (a QMenuBar).
// The first menu bar added to a window becomes its key menu bar, whose item
// shortcuts the window handles.

#include "Menu.h"

class QAction;
class QMenuBar;

class BMenuBar : public BMenu {
public:
    BMenuBar(BRect frame, const char* name,
             uint32 resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
             menu_layout layout = B_ITEMS_IN_ROW, bool resizeToFit = true);
    virtual ~BMenuBar();

    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void GetPreferredSize(float* width, float* height) override;

    // Runs the chosen item: marks it in radio menus and invokes it.
    static void ItemChosen(QAction* action);

protected:
    QWidget* CreateNativeWidget(QWidget* parent) override;
    void NativeWidgetCreated(QWidget* widget) override;
    void ItemsChanged() override;

private:
    // Builds the Qt menus from the items the bar holds now.
    void Rebuild();
    void AddSubmenu(QMenuBar* bar, BMenuItem* item, BMenu* submenu);
    bool fRebuildQueued = false;
};
