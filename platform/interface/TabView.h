#pragma once
// BTabView and BTab: tabs across the top of the view and, below them, a
// container view (ContainerView()) holding each tab's target view.
//
// A tab's label is its target view's name (SetLabel renames the view), as in
// Be. Target views are added to the container with their own frames, which
// are in the container's coordinates. Every target view stays in the
// container and attached to the window; only the selected tab's view is
// shown (the others are hidden), so what the user typed on a page that is not
// in front is kept. The first tab added is selected. Clicking a tab, or the
// left and right arrow keys while the tab view has the focus, select tabs.

#include <Archivable.h>

#include <vector>

#include "View.h"

class BTabView;

enum tab_position { B_TAB_FIRST = 999, B_TAB_FRONT, B_TAB_ANY };

class BTab : public BArchivable {
public:
    explicit BTab(BView* target = nullptr);
    // Deletes the target view (after removing it from its parent).
    virtual ~BTab();

    const char* Label() const;
    // Renames the target view; does nothing without one.
    virtual void SetLabel(const char* label);
    bool IsSelected() const { return fSelected; }
    // Shows (Select) or hides (Deselect) the target view inside owner's
    // container; normally called by BTabView::Select.
    virtual void Select(BView* owner);
    virtual void Deselect();
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    // Replaces the target view; the old one is deleted.
    void SetView(BView* target);
    BView* View() const { return fView; }

    // Drawing hooks, called from the tab view's Draw().
    virtual void DrawTab(BView* owner, BRect frame, tab_position position, bool full = true);
    virtual void DrawLabel(BView* owner, BRect frame);

private:
    friend class BTabView;
    BView* fView = nullptr;
    BTabView* fOwner = nullptr;
    bool fSelected = false;
    bool fEnabled = true;
};

class BTabView : public BView {
public:
    BTabView(BRect frame, const char* name, button_width width = B_WIDTH_AS_USUAL,
             uint32 resizingMode = B_FOLLOW_ALL,
             uint32 flags = B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_NAVIGABLE_JUMP |
                            B_FRAME_EVENTS | B_NAVIGABLE);
    virtual ~BTabView();

    // Adds a tab for target (a new BTab when tab is null; its label is then
    // the target's name). The tab view owns the tab and the target.
    virtual void AddTab(BView* target, BTab* tab = nullptr);
    // Takes the tab out (its view leaves the container with it); the caller
    // owns the returned tab. Null for a bad index.
    virtual BTab* RemoveTab(int32 index);
    BTab* TabAt(int32 index) const;
    int32 CountTabs() const { return static_cast<int32>(fTabs.size()); }
    int32 IndexOf(const BTab* tab) const;
    BView* ViewForTab(int32 index) const;

    // Selects the tab at index (ignored for a bad index or a disabled tab).
    virtual void Select(int32 index);
    int32 Selection() const { return fSelection; }
    virtual void SetFocusTab(int32 index, bool focus);
    int32 FocusTab() const { return fFocusTab; }

    virtual BRect TabFrame(int32 index) const;
    virtual void SetTabWidth(button_width width);
    button_width TabWidth() const { return fTabWidth; }
    virtual void SetTabHeight(float height);
    float TabHeight() const { return fTabHeight; }
    BView* ContainerView() const { return fContainer; }

    void Draw(BRect updateRect) override;
    virtual BRect DrawTabs();
    virtual void DrawBox(BRect selectedTabFrame);
    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void SetViewColor(rgb_color color) override;
    using BView::SetViewColor;

private:
    BRect ContainerFrame() const;

    std::vector<BTab*> fTabs;
    BView* fContainer = nullptr;
    button_width fTabWidth;
    float fTabHeight;
    int32 fSelection = -1;
    int32 fFocusTab = -1;
};
