/*
 * Draws a row of tabs above a box and keeps at most one tab's view showing in the container inside
 * that box. Clicks, arrow keys, adding and removing all change the selection through
 * BTabView::Select, which deselects the old tab before selecting the new one. fSelection in the
 * tab view and fSelected in each tab describe the same state and must change together. A tab's
 * fOwner is set only while it is in a tab view, and its methods use it to decide whether to touch
 * the container or ask for a redraw.
 */
#include "TabView.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kFirstTabLeft = 6;
constexpr float kUsualTabWidth = 100;
constexpr float kLabelPadding = 20;
// The box around the container is two pixels deep on every side.
constexpr float kBoxInset = 2;

const rgb_color kLight = {255, 255, 255, 255};
const rgb_color kShadow = {152, 152, 152, 255};
const rgb_color kDark = {96, 96, 96, 255};
const rgb_color kText = {0, 0, 0, 255};
const rgb_color kDisabledText = {140, 140, 140, 255};

} // namespace

// ---- BTab --------------------------------------------------------------------------

BTab::BTab(BView* target) : fView(target) {}

// Leaves the tab view first, while the target still exists, because RemoveTab hides, detaches and
// shows that view and may select a neighbour. RemoveTab also clears fOwner.
BTab::~BTab() {
    if (fOwner) {
        fOwner->RemoveTab(fOwner->IndexOf(this));
    }
    if (fView) {
        fView->RemoveSelf();
        delete fView;
    }
}

const char* BTab::Label() const {
    return fView ? fView->Name() : nullptr;
}

void BTab::SetLabel(const char* label) {
    if (!fView) {
        return;
    }
    fView->SetName(label);
    if (fOwner) {
        fOwner->Invalidate();
    }
}

void BTab::Select(BView*) {
    // Keeps Show and Hide in pairs: AddTab hides the view once, a selection shows it once and a
    // deselection hides it once. A second call in a row must not add another.
    if (fSelected) {
        return;
    }
    fSelected = true;
    if (fView && fOwner) {
        fView->Show();
    }
}

void BTab::Deselect() {
    if (!fSelected) {
        return;
    }
    fSelected = false;
    if (fView && fOwner) {
        fView->Hide();
    }
}

void BTab::SetEnabled(bool enabled) {
    fEnabled = enabled;
    if (fOwner) {
        fOwner->Invalidate();
    }
}

void BTab::SetView(BView* target) {
    if (target == fView) {
        return;
    }
    if (fView) {
        fView->RemoveSelf();
        delete fView;
    }
    fView = target;
    if (fView && fOwner) {
        // Hidden before it joins the container, so the view of a tab at the back does not appear
        // over the selected page.
        if (!fSelected) {
            fView->Hide();
        }
        fOwner->ContainerView()->AddChild(fView);
        fOwner->Invalidate();
    }
}

void BTab::DrawTab(BView* owner, BRect frame, tab_position position, bool) {
    const bool front = position == B_TAB_FRONT;
    owner->PushState();
    if (front) {
        owner->SetHighColor(owner->ViewColor());
        // Reaches one pixel below the tab, onto the row of the box's top line, so the front tab
        // and the page look joined. DrawBox leaves a gap in its line there.
        owner->FillRect(BRect(frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom + 1));
    }
    owner->BeginLineArray(4);
    // The side lines start two pixels down and the top line stops two pixels short at both ends,
    // which cuts the corners.
    owner->AddLine(BPoint(frame.left, frame.bottom), BPoint(frame.left, frame.top + 2), kLight);
    owner->AddLine(BPoint(frame.left + 2, frame.top), BPoint(frame.right - 2, frame.top), kLight);
    owner->AddLine(BPoint(frame.right, frame.top + 2), BPoint(frame.right, frame.bottom), kDark);
    owner->AddLine(BPoint(frame.right - 1, frame.top + 2), BPoint(frame.right - 1, frame.bottom),
                   kShadow);
    owner->EndLineArray();
    owner->PopState();
    DrawLabel(owner, frame);
}

void BTab::DrawLabel(BView* owner, BRect frame) {
    const char* label = Label();
    if (!label || !*label) {
        return;
    }
    font_height fh;
    owner->GetFontHeight(&fh);
    const float width = owner->StringWidth(label);
    const float x = frame.left + std::floor((frame.Width() - width) / 2);
    // Centres the text by its ascent and descent. With a frame height of 20, an ascent of 9 and a
    // descent of 3 the baseline is 13 down, leaving 4 above the text and 4 below.
    const float y = frame.top + std::ceil((frame.Height() + fh.ascent - fh.descent) / 2);
    owner->PushState();
    owner->SetHighColor(fEnabled ? kText : kDisabledText);
    owner->SetLowColor(owner->ViewColor());
    owner->DrawString(label, BPoint(x, y));
    owner->PopState();
}

// ---- BTabView ----------------------------------------------------------------------

BTabView::BTabView(BRect frame, const char* name, button_width width, uint32 resizingMode,
                   uint32 flags)
    : BView(frame, name, resizingMode, flags), fTabWidth(width) {
    font_height fh;
    GetFontHeight(&fh);
    // Must be set before ContainerFrame is called below, which places the container under the tabs
    // by this height.
    fTabHeight = std::ceil(fh.ascent + fh.descent + fh.leading) + 8;
    BView::SetViewColor(216, 216, 216);
    SetLowColor(216, 216, 216);
    fContainer = new BView(ContainerFrame(), "view container", B_FOLLOW_ALL, B_FRAME_EVENTS);
    fContainer->SetViewColor(ViewColor());
    AddChild(fContainer);
}

BTabView::~BTabView() {
    std::vector<BTab*> tabs;
    // The list is emptied and each owner cleared before the delete, so that ~BTab does not call
    // RemoveTab, which would change the list during the loop and select one dying tab after
    // another.
    tabs.swap(fTabs);
    for (BTab* tab : tabs) {
        tab->fOwner = nullptr;
        delete tab;
    }
}

BRect BTabView::ContainerFrame() const {
    const BRect bounds = Bounds();
    return BRect(bounds.left + kBoxInset, bounds.top + fTabHeight + kBoxInset,
                 bounds.right - kBoxInset, bounds.bottom - kBoxInset);
}

void BTabView::AddTab(BView* target, BTab* tab) {
    if (tab && tab->fOwner) {
        return; // already in a tab view
    }
    if (!tab) {
        tab = new BTab(target);
    } else if (target) {
        // fOwner is still null here, so SetView only stores the view; hiding it and adding it to
        // the container happen once, below.
        tab->SetView(target);
    }
    tab->fOwner = this;
    tab->fSelected = false;
    fTabs.push_back(tab);
    if (BView* view = tab->View()) {
        view->Hide();
        fContainer->AddChild(view);
    }
    // Also true when the earlier tabs were all disabled, as Select refuses those. The first
    // enabled tab to arrive is then selected and its view shown.
    if (fSelection < 0) {
        Select(CountTabs() - 1);
    }
    Invalidate();
}

BTab* BTabView::RemoveTab(int32 index) {
    BTab* tab = TabAt(index);
    if (!tab) {
        return nullptr;
    }
    // Done while fOwner is still set, so that Deselect really hides the view. A selected and an
    // unselected tab then both reach the Show below with one Hide to undo.
    if (tab->IsSelected()) {
        tab->Deselect();
    }
    fTabs.erase(fTabs.begin() + index);
    if (BView* view = tab->View()) {
        view->RemoveSelf();
        view->Show(); // the hiding was the tab view's, not the view's own
    }
    tab->fOwner = nullptr;
    if (fSelection == index) {
        // Cleared before Select, which would otherwise take the neighbour that moved into this
        // index for the current selection and return early. Removing the selected B from A, B, C
        // selects C; removing a selected C selects B. If that neighbour is disabled, nothing stays
        // selected.
        fSelection = -1;
        if (CountTabs() > 0) {
            Select(std::min(index, CountTabs() - 1));
        }
    } else if (fSelection > index) {
        // The selected tab itself is unchanged; it has only moved one place to the left.
        --fSelection;
    }
    if (fFocusTab >= CountTabs()) {
        fFocusTab = CountTabs() - 1;
    }
    Invalidate();
    return tab;
}

BTab* BTabView::TabAt(int32 index) const {
    if (index < 0 || index >= CountTabs()) {
        return nullptr;
    }
    return fTabs[static_cast<size_t>(index)];
}

int32 BTabView::IndexOf(const BTab* tab) const {
    auto it = std::find(fTabs.begin(), fTabs.end(), tab);
    return it == fTabs.end() ? -1 : static_cast<int32>(it - fTabs.begin());
}

BView* BTabView::ViewForTab(int32 index) const {
    BTab* tab = TabAt(index);
    return tab ? tab->View() : nullptr;
}

void BTabView::Select(int32 index) {
    BTab* tab = TabAt(index);
    if (!tab || !tab->IsEnabled() || index == fSelection) {
        return;
    }
    if (BTab* old = TabAt(fSelection)) {
        old->Deselect();
    }
    fSelection = index;
    tab->Select(this);
    Invalidate();
}

void BTabView::SetFocusTab(int32 index, bool focus) {
    if (!focus) {
        // Clearing counts only for the tab that holds the mark, so a late call for another tab
        // does not remove it.
        if (index == fFocusTab) {
            fFocusTab = -1;
        }
    } else if (TabAt(index)) {
        fFocusTab = index;
    }
    Invalidate();
}

// Adds up the widths of the tabs to the left, so frames touch without overlapping. With the usual
// width and labels 50 and 110 wide, the tabs are 100 and 130 wide (the second is 110 plus padding)
// and span 6 to 105 and 106 to 235, from a left bound of 0. A bad index gives a default BRect.
BRect BTabView::TabFrame(int32 index) const {
    if (index < 0 || index >= CountTabs()) {
        return BRect();
    }
    auto labelWidth = [this](int32 i) {
        const char* label = TabAt(i)->Label();
        return label ? std::ceil(StringWidth(label)) + kLabelPadding : kLabelPadding;
    };
    // Measured once per call and only in the mode that needs it, since it goes through every
    // label.
    float widest = 0;
    if (fTabWidth == B_WIDTH_FROM_WIDEST) {
        for (int32 i = 0; i < CountTabs(); ++i) {
            widest = std::max(widest, labelWidth(i));
        }
    }
    auto widthOf = [&](int32 i) {
        switch (fTabWidth) {
        case B_WIDTH_FROM_LABEL:
            return labelWidth(i);
        case B_WIDTH_FROM_WIDEST:
            return widest;
        default:
            return std::max(kUsualTabWidth, labelWidth(i));
        }
    };
    const BRect bounds = Bounds();
    float left = bounds.left + kFirstTabLeft;
    for (int32 i = 0; i < index; ++i) {
        left += widthOf(i);
    }
    return BRect(left, bounds.top, left + widthOf(index) - 1, bounds.top + fTabHeight - 1);
}

void BTabView::SetTabWidth(button_width width) {
    fTabWidth = width;
    Invalidate();
}

void BTabView::SetTabHeight(float height) {
    fTabHeight = std::max(0.0f, height);
    // ContainerFrame reads fTabHeight, so the new height has to be stored first.
    const BRect frame = ContainerFrame();
    fContainer->MoveTo(frame.LeftTop());
    fContainer->ResizeTo(frame.Width(), frame.Height());
    Invalidate();
}

void BTabView::SetViewColor(rgb_color color) {
    BView::SetViewColor(color);
    if (fContainer) {
        fContainer->SetViewColor(color);
    }
}

void BTabView::Draw(BRect) {
    DrawBox(DrawTabs());
}

// Returns the front tab's frame for DrawBox to leave open. Without a selection it returns a
// default BRect, which is not valid, and the box's top line is drawn unbroken.
BRect BTabView::DrawTabs() {
    BRect selected;
    for (int32 i = 0; i < CountTabs(); ++i) {
        const BRect frame = TabFrame(i);
        const bool front = i == fSelection;
        if (front) {
            selected = frame;
        }
        fTabs[static_cast<size_t>(i)]->DrawTab(this, frame, front ? B_TAB_FRONT : B_TAB_ANY, true);
        if (i == fFocusTab && IsFocus()) {
            PushState();
            SetHighColor(0, 0, 229);
            StrokeLine(BPoint(frame.left + 6, frame.bottom - 3),
                       BPoint(frame.right - 6, frame.bottom - 3));
            PopState();
        }
    }
    return selected;
}

void BTabView::DrawBox(BRect selectedTabFrame) {
    const BRect bounds = Bounds();
    const float top = bounds.top + fTabHeight;
    // Six is the largest number of lines used: two for a top edge split by the front tab, and four
    // for the other sides.
    BeginLineArray(6);
    if (selectedTabFrame.IsValid()) {
        // The front tab opens into the box: no top line under it.
        AddLine(BPoint(bounds.left, top), BPoint(selectedTabFrame.left, top), kLight);
        AddLine(BPoint(selectedTabFrame.right, top), BPoint(bounds.right, top), kLight);
    } else {
        AddLine(BPoint(bounds.left, top), BPoint(bounds.right, top), kLight);
    }
    AddLine(BPoint(bounds.left, top), BPoint(bounds.left, bounds.bottom), kLight);
    AddLine(BPoint(bounds.left + 1, bounds.bottom), BPoint(bounds.right, bounds.bottom), kDark);
    AddLine(BPoint(bounds.right, top + 1), BPoint(bounds.right, bounds.bottom), kDark);
    AddLine(BPoint(bounds.right - 1, top + 1), BPoint(bounds.right - 1, bounds.bottom - 1),
            kShadow);
    EndLineArray();
}

void BTabView::MouseDown(BPoint where) {
    for (int32 i = 0; i < CountTabs(); ++i) {
        if (TabFrame(i).Contains(where)) {
            Select(i);
            SetFocusTab(i, true);
            return;
        }
    }
    BView::MouseDown(where);
}

void BTabView::KeyDown(const char* bytes, int32 numBytes) {
    if (numBytes == 1 && (bytes[0] == B_LEFT_ARROW || bytes[0] == B_RIGHT_ARROW)) {
        const int32 step = bytes[0] == B_LEFT_ARROW ? -1 : 1;
        // Starts from the selection, steps over disabled tabs and does not wrap round. With tab 1
        // selected and tab 2 disabled, the right arrow selects tab 3. With no selection (-1) the
        // right arrow starts at tab 0 and the left arrow finds nothing.
        for (int32 i = fSelection + step; i >= 0 && i < CountTabs(); i += step) {
            if (TabAt(i)->IsEnabled()) {
                Select(i);
                SetFocusTab(i, true);
                break;
            }
        }
        // Arrow keys are used up even when no tab could be selected, so they do not reach
        // BView::KeyDown.
        return;
    }
    BView::KeyDown(bytes, numBytes);
}
