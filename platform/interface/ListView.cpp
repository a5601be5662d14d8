#include "ListView.h"

#include <AppDefs.h>
#include <OS.h>

#include <algorithm>

#include "ScrollBar.h"
#include "Window.h"

BListView::BListView(BRect frame, const char* name, list_view_type type, uint32 resizingMode,
                     uint32 flags)
    : BView(frame, name, resizingMode, flags), fListType(type) {
    fTops.push_back(0);
}

BListView::~BListView() {
    delete fSelectionMessage;
}

// ---- Items ---------------------------------------------------------------------

bool BListView::AddItem(BListItem* item) {
    return AddItem(item, CountItems());
}

bool BListView::AddItem(BListItem* item, int32 atIndex) {
    if (!item || atIndex < 0 || atIndex > CountItems() || HasItem(item)) {
        return false;
    }
    UpdateItem(item);
    const std::vector<BListItem*> before = SelectedItems();
    fItems.insert(fItems.begin() + atIndex, item);
    ItemsChanged();
    NotifyIfChanged(before);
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
    const std::vector<BListItem*> before = SelectedItems();
    for (int32 i = index; i < end; ++i) {
        ForgetItem(fItems[static_cast<size_t>(i)]);
    }
    fItems.erase(fItems.begin() + index, fItems.begin() + end);
    ItemsChanged();
    NotifyIfChanged(before);
    return true;
}

void BListView::MakeEmpty() {
    if (fItems.empty()) {
        return;
    }
    RemoveItems(0, CountItems());
}

BListItem* BListView::ItemAt(int32 index) const {
    if (index < 0 || index >= CountItems()) {
        return nullptr;
    }
    return fItems[static_cast<size_t>(index)];
}

int32 BListView::IndexOf(const BListItem* item) const {
    const auto it = std::find(fItems.begin(), fItems.end(), item);
    return it == fItems.end() ? -1 : static_cast<int32>(it - fItems.begin());
}

int32 BListView::IndexOf(BPoint point) const {
    if (point.y < 0 || point.y >= fTops.back()) {
        return -1;
    }
    // The last row whose top is not below the point.
    const auto it = std::upper_bound(fTops.begin(), fTops.end() - 1, point.y);
    return static_cast<int32>(it - fTops.begin()) - 1;
}

void BListView::ForgetItem(BListItem* item) {
    item->Deselect();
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
    fTops.assign(1, 0.0f);
    fTops.reserve(fItems.size() + 1);
    for (BListItem* item : fItems) {
        fTops.push_back(fTops.back() + item->Height());
    }
    if (fAnchor >= CountItems()) {
        fAnchor = -1;
    }
    UpdateScrollBar();
    Invalidate();
}

// ---- Selection -------------------------------------------------------------------

std::vector<int32> BListView::SelectedIndexes() const {
    std::vector<int32> selected;
    for (size_t i = 0; i < fItems.size(); ++i) {
        if (fItems[i]->IsSelected()) {
            selected.push_back(static_cast<int32>(i));
        }
    }
    return selected;
}

std::vector<BListItem*> BListView::SelectedItems() const {
    std::vector<BListItem*> selected;
    for (BListItem* item : fItems) {
        if (item->IsSelected()) {
            selected.push_back(item);
        }
    }
    return selected;
}

void BListView::NotifyIfChanged(const std::vector<BListItem*>& before) {
    if (fNotifying || SelectedItems() == before) {
        return;
    }
    fNotifying = true;
    SelectionChanged();
    if (fSelectionMessage) {
        Invoke(fSelectionMessage);
    }
    fNotifying = false;
}

void BListView::Select(int32 index, bool extend) {
    Select(index, index, extend);
}

void BListView::Select(int32 from, int32 to, bool extend) {
    if (from < 0 || to < from || from >= CountItems()) {
        return;
    }
    const std::vector<BListItem*> before = SelectedItems();
    SelectRange(from, std::min(to, CountItems() - 1), extend);
    NotifyIfChanged(before);
}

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
            wanted ? item->Select() : item->Deselect();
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
    const std::vector<BListItem*> before = SelectedItems();
    item->Deselect();
    InvalidateItem(index);
    NotifyIfChanged(before);
}

void BListView::DeselectAll() {
    DeselectExcept(-1, -2);
}

void BListView::DeselectExcept(int32 exceptFrom, int32 exceptTo) {
    const std::vector<BListItem*> before = SelectedItems();
    for (int32 i = 0; i < CountItems(); ++i) {
        BListItem* item = fItems[static_cast<size_t>(i)];
        if ((i < exceptFrom || i > exceptTo) && item->IsSelected()) {
            item->Deselect();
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
    for (size_t i = 0; i < fItems.size(); ++i) {
        if (fItems[i]->IsSelected() && n-- == 0) {
            return static_cast<int32>(i);
        }
    }
    return -1;
}

void BListView::SetListType(list_view_type type) {
    fListType = type;
    if (type == B_SINGLE_SELECTION_LIST) {
        const int32 first = CurrentSelection(0);
        if (first >= 0) {
            DeselectExcept(first, first);
        }
    }
}

// ---- Messages ----------------------------------------------------------------------

void BListView::SetSelectionMessage(BMessage* message) {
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
    const BRect bounds = Bounds();
    return BRect(bounds.left, fTops[static_cast<size_t>(index)], bounds.right,
                 fTops[static_cast<size_t>(index) + 1] - 1);
}

void BListView::InvalidateItem(int32 index) {
    if (index >= 0 && index < CountItems()) {
        Invalidate(ItemFrame(index));
    }
}

void BListView::ScrollToSelection() {
    const int32 index = CurrentSelection(0);
    if (index < 0) {
        return;
    }
    const BRect frame = ItemFrame(index);
    const BRect bounds = Bounds();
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
    const float data = fTops.back();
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
    const int32 first = std::max<int32>(0, IndexOf(BPoint(0, std::max(0.0f, updateRect.top))));
    for (int32 i = first; i < CountItems(); ++i) {
        const BRect frame = ItemFrame(i);
        if (frame.top > updateRect.bottom) {
            break;
        }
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
    if (RowClicked(index, where)) {
        return;
    }
    if (clicks >= 2 && item == fLastClicked && item->IsSelected()) {
        Invoke();
        return;
    }
    fLastClicked = item;
    if (fListType == B_MULTIPLE_SELECTION_LIST && (mods & B_SHIFT_KEY) && fAnchor >= 0) {
        const std::vector<BListItem*> before = SelectedItems();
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
    for (BListItem* item : fItems) {
        item->SetWidth(newWidth);
    }
    UpdateScrollBar();
}

void BListView::AttachedToWindow() {
    BView::AttachedToWindow();
    if (!Messenger().IsValid()) {
        SetTarget(Window());
    }
    for (BListItem* item : fItems) {
        UpdateItem(item);
    }
    ItemsChanged();
}

void BListView::SetFont(const BFont* font, uint32 mask) {
    BView::SetFont(font, mask);
    if (IsPainting()) {
        return; // an item drawing in its own font: nothing to lay out again
    }
    for (BListItem* item : fItems) {
        UpdateItem(item);
    }
    ItemsChanged();
}
