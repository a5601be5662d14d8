#include "OutlineListView.h"

#include <algorithm>

namespace {
constexpr float kIndent = 10.0f;     // per outline level
constexpr float kLatchWidth = 10.0f; // room for the latch left of every row
} // namespace

BOutlineListView::BOutlineListView(BRect frame, const char* name, list_view_type type,
                                   uint32 resizingMode, uint32 flags)
    : BListView(frame, name, type, resizingMode, flags) {}

BOutlineListView::~BOutlineListView() = default;

int32 BOutlineListView::SubtreeEnd(int32 fullListIndex) const {
    const uint32 level = fFull[static_cast<size_t>(fullListIndex)]->OutlineLevel();
    int32 end = fullListIndex + 1;
    while (end < FullListCountItems() && fFull[static_cast<size_t>(end)]->OutlineLevel() > level) {
        ++end;
    }
    return end;
}

void BOutlineListView::Rebuild() {
    const std::vector<BListItem*> before = SelectedItems();
    std::vector<BListItem*>& shown = VisibleItems();
    shown.clear();
    // Level at which a collapsed superitem hides what follows; none while 0.
    uint32 hiddenBelow = UINT32_MAX;
    for (size_t i = 0; i < fFull.size(); ++i) {
        BListItem* item = fFull[i];
        const uint32 level = item->OutlineLevel();
        item->fHasSubitems = i + 1 < fFull.size() && fFull[i + 1]->OutlineLevel() > level;
        if (level <= hiddenBelow) {
            hiddenBelow = UINT32_MAX;
        }
        item->fVisible = hiddenBelow == UINT32_MAX;
        if (!item->fVisible) {
            ForgetItem(item);
            continue;
        }
        shown.push_back(item);
        if (item->fHasSubitems && !item->IsExpanded()) {
            hiddenBelow = level;
        }
    }
    ItemsChanged();
    NotifyIfChanged(before);
}

bool BOutlineListView::AddUnder(BListItem* item, BListItem* superitem) {
    const int32 at = FullListIndexOf(superitem);
    if (!item || at < 0 || FullListHasItem(item)) {
        return false;
    }
    item->SetOutlineLevel(superitem->OutlineLevel() + 1);
    UpdateItem(item);
    fFull.insert(fFull.begin() + at + 1, item);
    Rebuild();
    return true;
}

bool BOutlineListView::AddItem(BListItem* item) {
    return AddItem(item, FullListCountItems());
}

bool BOutlineListView::AddItem(BListItem* item, int32 fullListIndex) {
    if (!item || fullListIndex < 0 || fullListIndex > FullListCountItems() ||
        FullListHasItem(item)) {
        return false;
    }
    UpdateItem(item);
    fFull.insert(fFull.begin() + fullListIndex, item);
    Rebuild();
    return true;
}

bool BOutlineListView::RemoveItem(BListItem* item) {
    return RemoveItem(FullListIndexOf(item)) != nullptr;
}

BListItem* BOutlineListView::RemoveItem(int32 fullListIndex) {
    BListItem* item = FullListItemAt(fullListIndex);
    if (!item) {
        return nullptr;
    }
    RemoveItems(fullListIndex, 1);
    return item;
}

bool BOutlineListView::RemoveItems(int32 fullListIndex, int32 count) {
    if (fullListIndex < 0 || count <= 0 || fullListIndex >= FullListCountItems()) {
        return false;
    }
    const int32 last = std::min(FullListCountItems(), fullListIndex + count) - 1;
    const int32 end = SubtreeEnd(last);
    for (int32 i = fullListIndex; i < end; ++i) {
        ForgetItem(fFull[static_cast<size_t>(i)]);
    }
    fFull.erase(fFull.begin() + fullListIndex, fFull.begin() + end);
    Rebuild();
    return true;
}

void BOutlineListView::MakeEmpty() {
    if (fFull.empty()) {
        return;
    }
    RemoveItems(0, FullListCountItems());
}

BListItem* BOutlineListView::FullListItemAt(int32 fullListIndex) const {
    if (fullListIndex < 0 || fullListIndex >= FullListCountItems()) {
        return nullptr;
    }
    return fFull[static_cast<size_t>(fullListIndex)];
}

int32 BOutlineListView::FullListIndexOf(const BListItem* item) const {
    const auto it = std::find(fFull.begin(), fFull.end(), item);
    return it == fFull.end() ? -1 : static_cast<int32>(it - fFull.begin());
}

int32 BOutlineListView::FullListIndexOf(BPoint point) const {
    return FullListIndexOf(ItemAt(IndexOf(point)));
}

int32 BOutlineListView::FullListCurrentSelection(int32 n) const {
    return FullListIndexOf(ItemAt(CurrentSelection(n)));
}

BListItem* BOutlineListView::Superitem(const BListItem* item) const {
    const int32 at = FullListIndexOf(item);
    if (at < 0) {
        return nullptr;
    }
    const uint32 level = item->OutlineLevel();
    for (int32 i = at - 1; i >= 0; --i) {
        if (fFull[static_cast<size_t>(i)]->OutlineLevel() < level) {
            return fFull[static_cast<size_t>(i)];
        }
    }
    return nullptr;
}

void BOutlineListView::Expand(BListItem* item) {
    if (item && FullListHasItem(item) && !item->IsExpanded()) {
        item->SetExpanded(true);
        Rebuild();
    }
}

void BOutlineListView::Collapse(BListItem* item) {
    if (item && FullListHasItem(item) && item->IsExpanded()) {
        item->SetExpanded(false);
        Rebuild();
    }
}

bool BOutlineListView::IsExpanded(int32 fullListIndex) const {
    const BListItem* item = FullListItemAt(fullListIndex);
    return item && item->IsExpanded();
}

int32 BOutlineListView::CountItemsUnder(BListItem* superitem, bool oneLevelOnly) const {
    const int32 at = FullListIndexOf(superitem);
    if (at < 0) {
        return 0;
    }
    int32 count = 0;
    for (int32 i = at + 1; i < SubtreeEnd(at); ++i) {
        if (!oneLevelOnly ||
            fFull[static_cast<size_t>(i)]->OutlineLevel() == superitem->OutlineLevel() + 1) {
            ++count;
        }
    }
    return count;
}

BListItem* BOutlineListView::ItemUnderAt(BListItem* superitem, bool oneLevelOnly,
                                         int32 index) const {
    const int32 at = FullListIndexOf(superitem);
    if (at < 0 || index < 0) {
        return nullptr;
    }
    for (int32 i = at + 1; i < SubtreeEnd(at); ++i) {
        BListItem* item = fFull[static_cast<size_t>(i)];
        if (!oneLevelOnly || item->OutlineLevel() == superitem->OutlineLevel() + 1) {
            if (index-- == 0) {
                return item;
            }
        }
    }
    return nullptr;
}

BRect BOutlineListView::ItemContentFrame(int32 index) const {
    BRect frame = ItemFrame(index);
    if (const BListItem* item = ItemAt(index)) {
        frame.left += kLatchWidth + kIndent * static_cast<float>(item->OutlineLevel());
    }
    return frame;
}

BRect BOutlineListView::LatchRect(int32 index) const {
    const BListItem* item = ItemAt(index);
    if (!item) {
        return BRect();
    }
    const BRect row = ItemFrame(index);
    const float left = row.left + kIndent * static_cast<float>(item->OutlineLevel());
    return BRect(left, row.top, left + kLatchWidth - 1, row.bottom);
}

void BOutlineListView::DrawRow(int32 index, BRect frame) {
    BListItem* item = ItemAt(index);
    item->DrawItem(this, frame, false);
    if (!item->HasSubitems()) {
        return;
    }
    const BRect latch = LatchRect(index);
    const float midY = (latch.top + latch.bottom) / 2;
    const float left = latch.left + 2;
    SetHighColor(80, 80, 80);
    if (item->IsExpanded()) {
        FillTriangle(BPoint(left, midY - 2), BPoint(left + 6, midY - 2),
                     BPoint(left + 3, midY + 2));
    } else {
        FillTriangle(BPoint(left + 1, midY - 3), BPoint(left + 1, midY + 3),
                     BPoint(left + 5, midY));
    }
}

bool BOutlineListView::RowClicked(int32 index, BPoint where) {
    BListItem* item = ItemAt(index);
    if (!item || !item->HasSubitems() || !LatchRect(index).Contains(where)) {
        return false;
    }
    item->IsExpanded() ? Collapse(item) : Expand(item);
    return true;
}

void BOutlineListView::KeyDown(const char* bytes, int32 numBytes) {
    if (bytes && numBytes >= 1 && (bytes[0] == B_LEFT_ARROW || bytes[0] == B_RIGHT_ARROW)) {
        if (BListItem* item = ItemAt(CurrentSelection(0))) {
            bytes[0] == B_LEFT_ARROW ? Collapse(item) : Expand(item);
        }
        return;
    }
    BListView::KeyDown(bytes, numBytes);
}
