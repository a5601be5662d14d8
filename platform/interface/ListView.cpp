/*
 * Keeps an ordered row of items and turns their heights into cumulative tops, which hit testing,
 * drawing and scrolling all read. A change to the rows marks the layout stale, invalidates the
 * view and queues one message to the list itself. The next accessor that needs the rows calls
 * Settle(), which first applies pending rows and then lays out; the queued message brings the
 * scroll bar up to date. Selection edits raise a version number, and an operation compares it with
 * the value it started from to decide whether to run the hook and send the selection message.
 */
#include "ListView.h"

#include <AppDefs.h>
#include <Debug.h>
#include <OS.h>

#include <algorithm>

#include "ScrollBar.h"
#include "Window.h"

namespace {
// Posted by a list to itself: lay out, update the scroll bar, run late hooks.
constexpr uint32 kFollowUp = 'LVfu';
} // namespace

BListView::BListView(BRect frame, const char* name, list_view_type type, uint32 resizingMode,
                     uint32 flags)
    : BView(frame, name, resizingMode, flags), fListType(type) {
    // fTops holds one entry more than there are rows, so fTops.back() is valid and reads as height
    // 0 even for an empty list.
    fTops.push_back(0);
}

// Clears the owner link of the items still held, so that those which outlive the list don't point
// at a destroyed one. The selection message belongs to the list and goes with it.
BListView::~BListView() {
    for (BListItem* item : fItems) {
        if (Owns(item)) {
            Release(item);
        }
    }
    delete fSelectionMessage;
}

// ---- Items ---------------------------------------------------------------------

bool BListView::AddItem(BListItem* item) {
    return AddItem(item, CountItems());
}

// Refuses an item this list already owns, because an item stores a single row number and can't
// stand in two places. CountItems() settles pending rows first, so atIndex is checked against the
// current rows.
bool BListView::AddItem(BListItem* item, int32 atIndex) {
    if (!item || atIndex < 0 || atIndex > CountItems() || Owns(item)) {
        return false;
    }
    UpdateItem(item);
    Adopt(item);
    fItems.insert(fItems.begin() + atIndex, item);
    ItemsChanged();
    return true;
}

bool BListView::AddList(BList* items) {
    return AddList(items, CountItems());
}

bool BListView::AddList(BList* items, int32 atIndex) {
    if (!items || atIndex < 0 || atIndex > CountItems()) {
        return false;
    }
    // Gathers and checks the entries before touching the list, so a null or already owned entry
    // makes the call fail with nothing added.
    std::vector<BListItem*> adding;
    for (int32 i = 0; i < items->CountItems(); ++i) {
        auto* item = static_cast<BListItem*>(items->ItemAt(i));
        if (!item || Owns(item)) {
            return false;
        }
        adding.push_back(item);
    }
    for (BListItem* item : adding) {
        UpdateItem(item);
        Adopt(item);
    }
    fItems.insert(fItems.begin() + atIndex, adding.begin(), adding.end());
    ItemsChanged();
    return true;
}

bool BListView::RemoveItem(BListItem* item) {
    return RemoveItem(IndexOf(item)) != nullptr;
}

BListItem* BListView::RemoveItem(int32 index) {
    BListItem* item = ItemAt(index);
    if (!item) {
        return nullptr;
    }
    RemoveItems(index, 1);
    return item;
}

bool BListView::RemoveItems(int32 index, int32 count) {
    if (index < 0 || count <= 0 || index >= CountItems()) {
        return false;
    }
    const int32 end = std::min(CountItems(), index + count);
    // The version is taken before the items are forgotten, since deselecting them there may raise
    // it. The notification waits until the rows are erased, so SelectionChanged() and the
    // message's indexes reflect the shortened list.
    const uint64 before = SelectionVersion();
    for (int32 i = index; i < end; ++i) {
        ForgetItem(fItems[static_cast<size_t>(i)]);
        Release(fItems[static_cast<size_t>(i)]);
    }
    fItems.erase(fItems.begin() + index, fItems.begin() + end);
    ItemsChanged();
    NotifyIfChanged(before);
    return true;
}

void BListView::MakeEmpty() {
    if (IsEmpty()) {
        return;
    }
    RemoveItems(0, CountItems());
}

int32 BListView::CountItems() const {
    Settle();
    return static_cast<int32>(fItems.size());
}

BListItem* BListView::ItemAt(int32 index) const {
    if (index < 0 || index >= CountItems()) {
        return nullptr;
    }
    return fItems[static_cast<size_t>(index)];
}

// Looks the row up in constant time through the number LayOut() stored in the item. That number
// may be stale or come from another list, so it counts only if the slot it names holds this very
// item.
int32 BListView::IndexOf(const BListItem* item) const {
    if (!item) {
        return -1;
    }
    Settle();
    const int32 row = item->fRow;
    if (row >= 0 && row < static_cast<int32>(fItems.size()) &&
        fItems[static_cast<size_t>(row)] == item) {
        return row;
    }
    return -1;
}

int32 BListView::IndexOf(BPoint point) const {
    Settle();
    if (point.y < 0 || point.y >= fTops.back()) {
        return -1;
    }
    // The last row whose top is not below the point.
    const auto it = std::upper_bound(fTops.begin(), fTops.end() - 1, point.y);
    // The end entry is left out of the search. With heights 20 and 30 fTops is 0, 20, 50: y = 20
    // finds no greater top among 0 and 20, so the iterator stands at 2 and the result is row 1.
    return static_cast<int32>(it - fTops.begin()) - 1;
}

// Must run while the item is still in the list's care: it drops the selection, which counts as a
// selection change, and the pointer that double-click detection would otherwise compare later.
void BListView::ForgetItem(BListItem* item) {
    SetSelected(item, false);
    if (fLastClicked == item) {
        fLastClicked = nullptr;
    }
}

void BListView::UpdateItem(BListItem* item) {
    BFont font;
    GetFont(&font);
    item->Update(this, &font);
}

void BListView::ItemsChanged() {
    fLayoutDirty = true;
    Invalidate();
    ScheduleFollowUp();
}

// Unlike ItemsChanged(), this also makes Settle() call SettleItems() before the layout, for
// subclasses that put off working out which rows are on show.
void BListView::RowsPending() {
    fRowsPending = true;
    fLayoutDirty = true;
    Invalidate();
    ScheduleFollowUp();
}

// Reading the rows settles them: the const accessors see the list as every
// change so far has left it.
void BListView::Settle() const {
    // The accessors are const but may have to finish postponed work, hence the cast. The flag is
    // cleared before SettleItems() so that an accessor called from inside it doesn't start it
    // again.
    auto* self = const_cast<BListView*>(this);
    if (self->fRowsPending) {
        self->fRowsPending = false;
        const uint64 before = fSelectionVersion;
        self->SettleItems();
        // A selection change made here can surface inside a plain read such as CountItems(). The
        // hooks are therefore put off to FollowUp() instead of running in the middle of the
        // caller's work.
        if (fSelectionVersion != before) {
            self->fLateSelectionChange = true;
            self->ScheduleFollowUp();
        }
    }
    if (self->fLayoutDirty) {
        self->LayOut();
    }
}

// Rebuilds the tops as running sums and renumbers the items, which IndexOf() relies on. An anchor
// past the last row is dropped, so a later shift-click can't extend from a row that is gone.
void BListView::LayOut() {
    fLayoutDirty = false;
    fTops.assign(1, 0.0f);
    fTops.reserve(fItems.size() + 1);
    int32 row = 0;
    for (BListItem* item : fItems) {
        item->fRow = row++;
        fTops.push_back(fTops.back() + item->Height());
    }
    if (fAnchor >= static_cast<int32>(fItems.size())) {
        fAnchor = -1;
    }
}

// Without a window there is no scroll bar to follow: attaching lays out again.
void BListView::ScheduleFollowUp() {
    BWindow* window = Window();
    if (fFollowUpQueued || !window) {
        return;
    }
    // The flag is set only if the message was posted, so after a failure the next change tries
    // again. While it is set, further changes share the queued message.
    fFollowUpQueued = window->PostMessage(kFollowUp, this) == B_OK;
}

void BListView::FollowUp() {
    // Cleared first, so that changes made by the work below can queue another round.
    fFollowUpQueued = false;
    Settle();
    UpdateScrollBar();
    PRINT(("BListView::FollowUp %s: %d rows\n", Name() ? Name() : "", CountItems()));
    if (fLateSelectionChange && !fNotifying) {
        fLateSelectionChange = false;
        fNotifying = true;
        SelectionChanged();
        if (fSelectionMessage) {
            Invoke(fSelectionMessage);
        }
        fNotifying = false;
    }
}

void BListView::MessageReceived(BMessage* message) {
    if (message->what == kFollowUp) {
        FollowUp();
        return;
    }
    BView::MessageReceived(message);
}

// ---- Selection -------------------------------------------------------------------

void BListView::SetSelected(BListItem* item, bool selected) {
    if (item->IsSelected() == selected) {
        return;
    }
    selected ? item->Select() : item->Deselect();
    ++fSelectionVersion;
}

std::vector<int32> BListView::SelectedIndexes() const {
    Settle();
    std::vector<int32> selected;
    for (size_t i = 0; i < fItems.size(); ++i) {
        if (fItems[i]->IsSelected()) {
            selected.push_back(static_cast<int32>(i));
        }
    }
    return selected;
}

void BListView::NotifyIfChanged(uint64 versionBefore) {
    // fNotifying stops recursion: a SelectionChanged() that selects something else changes the
    // rows without being called again for it.
    if (fNotifying || fSelectionVersion == versionBefore) {
        return;
    }
    fNotifying = true;
    SelectionChanged();
    // The test matters because Invoke() with a null message falls back to the invocation message,
    // which would turn a mere selection into an invocation.
    if (fSelectionMessage) {
        Invoke(fSelectionMessage);
    }
    fNotifying = false;
}

void BListView::Select(int32 index, bool extend) {
    Select(index, index, extend);
}

// An end past the last row is clamped: Select(2, 9) on five rows covers 2 to 4. A start outside
// the list does nothing.
void BListView::Select(int32 from, int32 to, bool extend) {
    if (from < 0 || to < from || from >= CountItems()) {
        return;
    }
    const uint64 before = SelectionVersion();
    SelectRange(from, std::min(to, CountItems() - 1), extend);
    NotifyIfChanged(before);
}

// Changes the selection without notifying, so callers can finish their own state first and then
// call NotifyIfChanged(). A single-selection list keeps just the end of the range, and rows
// outside it stay selected only when extending.
void BListView::SelectRange(int32 from, int32 to, bool extend) {
    if (fListType == B_SINGLE_SELECTION_LIST) {
        from = to;
        extend = false;
    }
    for (int32 i = 0; i < CountItems(); ++i) {
        BListItem* item = fItems[static_cast<size_t>(i)];
        const bool inside = i >= from && i <= to;
        const bool wanted = inside || (extend && item->IsSelected());
        if (wanted != item->IsSelected()) {
            SetSelected(item, wanted);
            InvalidateItem(i);
        }
    }
    fAnchor = from;
}

void BListView::Deselect(int32 index) {
    BListItem* item = ItemAt(index);
    if (!item || !item->IsSelected()) {
        return;
    }
    const uint64 before = SelectionVersion();
    SetSelected(item, false);
    InvalidateItem(index);
    NotifyIfChanged(before);
}

void BListView::DeselectAll() {
    // With the bounds -1 and -2 every row index is greater than exceptTo, so no row is spared.
    DeselectExcept(-1, -2);
}

void BListView::DeselectExcept(int32 exceptFrom, int32 exceptTo) {
    const uint64 before = SelectionVersion();
    for (int32 i = 0; i < CountItems(); ++i) {
        BListItem* item = fItems[static_cast<size_t>(i)];
        if ((i < exceptFrom || i > exceptTo) && item->IsSelected()) {
            SetSelected(item, false);
            InvalidateItem(i);
        }
    }
    NotifyIfChanged(before);
}

bool BListView::IsItemSelected(int32 index) const {
    const BListItem* item = ItemAt(index);
    return item && item->IsSelected();
}

int32 BListView::CurrentSelection(int32 n) const {
    Settle();
    for (size_t i = 0; i < fItems.size(); ++i) {
        // n counts down on selected rows alone, as the short-circuit skips the decrement for
        // others. With rows 2 and 5 selected, n = 1 becomes 0 at row 2 and matches at row 5.
        if (fItems[i]->IsSelected() && n-- == 0) {
            return static_cast<int32>(i);
        }
    }
    return -1;
}

void BListView::SetListType(list_view_type type) {
    fListType = type;
    if (type == B_SINGLE_SELECTION_LIST) {
        // A single-selection list may hold one selected row at most, so the first is kept and the
        // others are dropped.
        const int32 first = CurrentSelection(0);
        if (first >= 0) {
            DeselectExcept(first, first);
        }
    }
}

// ---- Messages ----------------------------------------------------------------------

void BListView::SetSelectionMessage(BMessage* message) {
    // The list takes ownership of the message. Passing the current one again must not delete it,
    // since it stays in use.
    if (message != fSelectionMessage) {
        delete fSelectionMessage;
        fSelectionMessage = message;
    }
}

void BListView::SetInvocationMessage(BMessage* message) {
    SetMessage(message);
}

uint32 BListView::SelectionCommand() const {
    return fSelectionMessage ? fSelectionMessage->what : 0;
}

status_t BListView::Invoke(BMessage* message) {
    if (!message) {
        message = Message();
    }
    if (!message) {
        return B_BAD_VALUE;
    }
    // The fields go into a copy, so the stored message stays as it was set and doesn't gather
    // another set of indexes at each send.
    BMessage copy(*message);
    copy.AddInt64("when", system_time());
    copy.AddPointer("source", this);
    for (int32 index : SelectedIndexes()) {
        copy.AddInt32("index", index);
    }
    return BInvoker::Invoke(&copy);
}

// ---- Geometry ---------------------------------------------------------------------------

BRect BListView::ItemFrame(int32 index) const {
    if (index < 0 || index >= CountItems()) {
        return BRect();
    }
    Settle();
    const BRect bounds = Bounds();
    // Rectangle edges are inclusive, so a row ends one unit before the next top. With tops 0, 20,
    // 50, row 1 spans 20 to 49.
    return BRect(bounds.left, fTops[static_cast<size_t>(index)], bounds.right,
                 fTops[static_cast<size_t>(index) + 1] - 1);
}

void BListView::InvalidateItem(int32 index) {
    if (index >= 0 && index < CountItems()) {
        Invalidate(ItemFrame(index));
    }
}

// Pending rows repaint the whole list once they are laid out.
void BListView::InvalidateItem(const BListItem* item) {
    // IndexOf() would settle the rows, so stale ones are left alone; the change that made them
    // stale has already invalidated the whole view.
    if (!fRowsPending && !fLayoutDirty) {
        InvalidateItem(IndexOf(item));
    }
}

void BListView::ScrollToSelection() {
    const int32 index = CurrentSelection(0);
    if (index < 0) {
        return;
    }
    const BRect frame = ItemFrame(index);
    const BRect bounds = Bounds();
    // Moves no further than needed. With bounds 0 to 99 and a row at 120 to 139, top becomes 139 -
    // 99 = 40, which puts the row at the lower edge.
    float top = bounds.top;
    if (frame.top < bounds.top) {
        top = frame.top;
    } else if (frame.bottom > bounds.bottom) {
        top = frame.bottom - bounds.Height();
    } else {
        return;
    }
    if (BScrollBar* bar = ScrollBar(B_VERTICAL)) {
        bar->SetValue(top);
        return;
    }
    ScrollTo(BPoint(bounds.left, top));
}

void BListView::UpdateScrollBar() {
    BScrollBar* bar = ScrollBar(B_VERTICAL);
    if (!bar) {
        return;
    }
    Settle();
    const float data = fTops.back();
    // The height of an inclusive rectangle is one less than the units it covers. For 500 of rows
    // and bounds 0 to 99, visible is 100, the range ends at 400 and the proportion is 0.2.
    const float visible = Bounds().Height() + 1;
    bar->SetRange(0, std::max(0.0f, data - visible));
    bar->SetProportion(data > 0 ? std::min(1.0f, visible / data) : 1.0f);
    const float step = fItems.empty() ? 20.0f : std::max(1.0f, fItems.front()->Height());
    bar->SetSteps(step, std::max(step, visible - step));
}

// ---- Hooks ---------------------------------------------------------------------------------

void BListView::SelectionChanged() {}

void BListView::DrawRow(int32 index, BRect frame) {
    fItems[static_cast<size_t>(index)]->DrawItem(this, frame, false);
}

void BListView::Draw(BRect updateRect) {
    Settle();
    // Begins at the row under the top of the update rectangle, not at row 0, and stops at the
    // first row below it. A lookup that finds no row gives -1, which is raised to 0.
    const int32 first = std::max<int32>(0, IndexOf(BPoint(0, std::max(0.0f, updateRect.top))));
    for (int32 i = first; i < CountItems(); ++i) {
        const BRect frame = ItemFrame(i);
        if (frame.top > updateRect.bottom) {
            break;
        }
        // Each row draws inside its own saved state, so a font or colour set by one item doesn't
        // carry over to the next.
        PushState();
        DrawRow(i, ItemContentFrame(i));
        PopState();
    }
}

void BListView::MouseDown(BPoint where) {
    int32 clicks = 1;
    int32 mods = 0;
    if (BMessage* message = Window() ? Window()->CurrentMessage() : nullptr) {
        message->FindInt32("clicks", &clicks);
        message->FindInt32("modifiers", &mods);
    }
    if ((Flags() & B_NAVIGABLE) && !IsFocus()) {
        MakeFocus(true);
    }
    const int32 index = IndexOf(where);
    BListItem* item = ItemAt(index);
    if (!item) {
        return;
    }
    // Comes before the selection logic, so a consumed click changes neither the selection nor the
    // last clicked item.
    if (RowClicked(index, where)) {
        return;
    }
    // The item must match the previous click and still be selected, so two quick clicks on
    // different rows don't invoke.
    if (clicks >= 2 && item == fLastClicked && item->IsSelected()) {
        Invoke();
        return;
    }
    fLastClicked = item;
    if (fListType == B_MULTIPLE_SELECTION_LIST && (mods & B_SHIFT_KEY) && fAnchor >= 0) {
        const uint64 before = SelectionVersion();
        // SelectRange() moves the anchor to the start of its range, so it is saved and put back.
        // With anchor 5, a shift-click on 2 selects 2 to 5, and another on 8 then selects 5 to 8.
        const int32 anchor = fAnchor;
        SelectRange(std::min(anchor, index), std::max(anchor, index), false);
        fAnchor = anchor;
        NotifyIfChanged(before);
    } else if (fListType == B_MULTIPLE_SELECTION_LIST && (mods & B_COMMAND_KEY)) {
        item->IsSelected() ? Deselect(index) : Select(index, true);
    } else {
        Select(index);
    }
}

void BListView::KeyDown(const char* bytes, int32 numBytes) {
    if (!bytes || numBytes < 1 || IsEmpty()) {
        BView::KeyDown(bytes, numBytes);
        return;
    }
    // Arrow keys move from the first selected row. With nothing selected, up starts at the last
    // row and down at the first; at either end the target stays put.
    const int32 current = CurrentSelection(0);
    int32 target = -1;
    switch (bytes[0]) {
    case B_UP_ARROW:
        target = current < 0 ? CountItems() - 1 : std::max(current - 1, 0);
        break;
    case B_DOWN_ARROW:
        target = current < 0 ? 0 : std::min(current + 1, CountItems() - 1);
        break;
    case B_HOME:
        target = 0;
        break;
    case B_END:
        target = CountItems() - 1;
        break;
    case B_ENTER:
    case B_SPACE:
        if (current >= 0) {
            Invoke();
        }
        return;
    default:
        BView::KeyDown(bytes, numBytes);
        return;
    }
    Select(target);
    ScrollToSelection();
}

void BListView::FrameResized(float newWidth, float newHeight) {
    BView::FrameResized(newWidth, newHeight);
    Settle();
    for (BListItem* item : fItems) {
        // Items learn the new width here; the scroll bar is updated at once because its range and
        // proportion depend on the visible height.
        item->SetWidth(newWidth);
    }
    UpdateScrollBar();
}

void BListView::AttachedToWindow() {
    BView::AttachedToWindow();
    // A target set before attaching is kept; otherwise messages go to the window.
    if (!Messenger().IsValid()) {
        SetTarget(Window());
    }
    Settle();
    for (BListItem* item : fItems) {
        UpdateItem(item);
    }
    // Changes made before there was a window could not queue a follow-up, so this one covers them.
    ItemsChanged();
}

void BListView::SetFont(const BFont* font, uint32 mask) {
    BView::SetFont(font, mask);
    if (IsPainting()) {
        return; // an item drawing in its own font: nothing to lay out again
    }
    // Settling first brings in pending rows, so they get the new font too. The items are updated
    // before the layout reads their heights again.
    Settle();
    for (BListItem* item : fItems) {
        UpdateItem(item);
    }
    ItemsChanged();
}
