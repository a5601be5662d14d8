/*
 * Keeps an outline as a doubly linked list of all items in display order, where nesting is given
 * only by each item's level: the subitems of an item are the deeper items that directly follow it.
 * Edits change the links and then call FullListChanged, which marks the array fFull stale and
 * announces pending rows. Flatten refills that array on demand for access by index, and Rebuild
 * derives the visible rows from it. Full list indexes count hidden items too, while the row
 * indexes of the base list count only visible ones.
 */
#include "OutlineListView.h"

#include <algorithm>

namespace {
constexpr float kIndent = 10.0f;     // per outline level
constexpr float kLatchWidth = 10.0f; // room for the latch left of every row
} // namespace

BOutlineListView::BOutlineListView(BRect frame, const char* name, list_view_type type,
                                   uint32 resizingMode, uint32 flags)
    : BListView(frame, name, type, resizingMode, flags) {}

BOutlineListView::~BOutlineListView() {
    for (BListItem* item = fHead; item;) {
        // The next pointer is read before the links are cleared. Items are released from the view
        // here, not deleted.
        BListItem* next = item->fNextFull;
        item->fPrevFull = item->fNextFull = nullptr;
        Release(item);
        item = next;
    }
    VisibleItems().clear();
}

// ---- The linked full list ------------------------------------------------------

void BOutlineListView::LinkAfter(BListItem* item, BListItem* previous) {
    // A null previous puts the item at the head. The conditional assignments below also move fHead
    // and fTail, so both ends stay right in an empty list.
    BListItem* next = previous ? previous->fNextFull : fHead;
    item->fPrevFull = previous;
    item->fNextFull = next;
    (previous ? previous->fNextFull : fHead) = item;
    (next ? next->fPrevFull : fTail) = item;
    Adopt(item);
    ++fCount;
}

void BOutlineListView::Unlink(BListItem* item) {
    (item->fPrevFull ? item->fPrevFull->fNextFull : fHead) = item->fNextFull;
    (item->fNextFull ? item->fNextFull->fPrevFull : fTail) = item->fPrevFull;
    // The neighbours are joined before the item's own links are cleared, as they are read from it.
    // The item is not deleted, and the caller must call FullListChanged once done.
    item->fPrevFull = item->fNextFull = nullptr;
    ForgetItem(item);
    Release(item);
    --fCount;
}

void BOutlineListView::UnlinkSubtree(BListItem* item) {
    // With levels 0, 1, 2, 1, 0, removing the first item unlinks the next three and stops at the
    // last. The item itself goes last because the loop finds its followers through it.
    const uint32 level = item->OutlineLevel();
    while (item->fNextFull && item->fNextFull->OutlineLevel() > level) {
        Unlink(item->fNextFull);
    }
    Unlink(item);
}

void BOutlineListView::FullListChanged() {
    // Only a flag is set, so a run of edits costs one pass over the list at the next lookup by
    // index.
    fFlatDirty = true;
    RowsPending();
}

void BOutlineListView::Flatten() const {
    if (!fFlatDirty) {
        return;
    }
    fFlatDirty = false;
    fFull.clear();
    fFull.reserve(static_cast<size_t>(fCount));
    int32 row = 0;
    for (BListItem* item = fHead; item; item = item->fNextFull) {
        // The row number is kept in the item, so FullListIndexOf needs no search.
        item->fFullRow = row++;
        // Since the list is in outline order, looking at the next item is enough to know whether
        // there are subitems.
        item->fHasSubitems =
            item->fNextFull && item->fNextFull->OutlineLevel() > item->OutlineLevel();
        fFull.push_back(item);
    }
}

int32 BOutlineListView::SubtreeEnd(int32 fullListIndex) const {
    // Returns the index just past the subtree: for levels 0, 1, 2, 0 and index 0 it is 3. The
    // index must be valid, as it is not checked here.
    Flatten();
    const uint32 level = fFull[static_cast<size_t>(fullListIndex)]->OutlineLevel();
    int32 end = fullListIndex + 1;
    while (end < fCount && fFull[static_cast<size_t>(end)]->OutlineLevel() > level) {
        ++end;
    }
    return end;
}

bool BOutlineListView::SettleItems() {
    Rebuild();
    return true;
}

// The rows on show: every item not under a collapsed superitem. A selected
// item that goes out of sight is deselected.
void BOutlineListView::Rebuild() {
    Flatten();
    std::vector<BListItem*>& shown = VisibleItems();
    shown.clear();
    // Level at which a collapsed superitem hides what follows; none while UINT32_MAX.
    uint32 hiddenBelow = UINT32_MAX;
    for (BListItem* item : fFull) {
        const uint32 level = item->OutlineLevel();
        // With levels 0, 1, 2, 0 and the first item collapsed, hiddenBelow is 0: levels 1 and 2
        // stay hidden, and the second 0 ends the hiding and is shown.
        if (level <= hiddenBelow) {
            hiddenBelow = UINT32_MAX;
        }
        item->fVisible = hiddenBelow == UINT32_MAX;
        if (!item->fVisible) {
            ForgetItem(item);
            continue;
        }
        shown.push_back(item);
        // Hidden items never get here, so a collapsed item inside a collapsed branch cannot
        // replace the outer level and end the hiding too early.
        if (item->fHasSubitems && !item->IsExpanded()) {
            hiddenBelow = level;
        }
    }
}

// ---- Items -----------------------------------------------------------------------------

bool BOutlineListView::AddUnder(BListItem* item, BListItem* superitem) {
    if (!item || !FullListHasItem(superitem) || FullListHasItem(item)) {
        return false;
    }
    // The item goes directly after its superitem and so becomes its first subitem: adding A and
    // then B under the same item leaves B before A. A superitem at level 1 gives level 2.
    item->SetOutlineLevel(superitem->OutlineLevel() + 1);
    UpdateItem(item);
    LinkAfter(item, superitem);
    FullListChanged();
    return true;
}

bool BOutlineListView::AddItem(BListItem* item) {
    if (!item || FullListHasItem(item)) {
        return false;
    }
    // The item keeps the level it came with, which decides what it is nested under at the end of
    // the list.
    UpdateItem(item);
    LinkAfter(item, fTail);
    FullListChanged();
    return true;
}

bool BOutlineListView::AddItem(BListItem* item, int32 fullListIndex) {
    // No item stands at index fCount, so appending cannot go through the lookup below.
    if (fullListIndex == fCount) {
        return AddItem(item);
    }
    if (!item || fullListIndex < 0 || fullListIndex > fCount || FullListHasItem(item)) {
        return false;
    }
    UpdateItem(item);
    // At index 0 the previous item is null, which makes the new item the head.
    LinkAfter(item, FullListItemAt(fullListIndex)->fPrevFull);
    FullListChanged();
    return true;
}

bool BOutlineListView::AddList(BList* items) {
    return AddList(items, fCount);
}

bool BOutlineListView::AddList(BList* items, int32 fullListIndex) {
    if (!items || fullListIndex < 0 || fullListIndex > fCount) {
        return false;
    }
    // The whole list is checked before anything is linked, so a null item or one already in the
    // view leaves the outline unchanged.
    for (int32 i = 0; i < items->CountItems(); ++i) {
        auto* item = static_cast<BListItem*>(items->ItemAt(i));
        if (!item || FullListHasItem(item)) {
            return false;
        }
    }
    // The position is looked up once before linking: fFull is not refreshed inside the loop, so
    // later lookups by index would be out of date.
    BListItem* previous =
        fullListIndex == fCount ? fTail : FullListItemAt(fullListIndex)->fPrevFull;
    for (int32 i = 0; i < items->CountItems(); ++i) {
        auto* item = static_cast<BListItem*>(items->ItemAt(i));
        UpdateItem(item);
        LinkAfter(item, previous);
        previous = item;
    }
    FullListChanged();
    return true;
}

bool BOutlineListView::RemoveItem(BListItem* item) {
    if (!FullListHasItem(item)) {
        return false;
    }
    // The version taken before the removal lets NotifyIfChanged see whether the selection changed,
    // once for the whole subtree. The removed items are not deleted.
    const uint64 before = SelectionVersion();
    UnlinkSubtree(item);
    FullListChanged();
    NotifyIfChanged(before);
    return true;
}

BListItem* BOutlineListView::RemoveItem(int32 fullListIndex) {
    BListItem* item = FullListItemAt(fullListIndex);
    return item && RemoveItem(item) ? item : nullptr;
}

bool BOutlineListView::RemoveItems(int32 fullListIndex, int32 count) {
    if (fullListIndex < 0 || count <= 0 || fullListIndex >= fCount) {
        return false;
    }
    // With 10 items, index 8 and count 5, the last item is 9.
    const int32 last = std::min(fCount, fullListIndex + count) - 1;
    // The subitems of the last item go with it, even beyond count. SubtreeEnd also refreshes
    // fFull, which the copy below relies on.
    const int32 end = SubtreeEnd(last);
    const std::vector<BListItem*> leaving(fFull.begin() + fullListIndex, fFull.begin() + end);
    const uint64 before = SelectionVersion();
    for (BListItem* item : leaving) {
        Unlink(item);
    }
    FullListChanged();
    NotifyIfChanged(before);
    return true;
}

void BOutlineListView::MakeEmpty() {
    if (fCount > 0) {
        RemoveItems(0, fCount);
    }
}

BListItem* BOutlineListView::FullListItemAt(int32 fullListIndex) const {
    if (fullListIndex < 0 || fullListIndex >= fCount) {
        return nullptr;
    }
    Flatten();
    return fFull[static_cast<size_t>(fullListIndex)];
}

int32 BOutlineListView::FullListIndexOf(const BListItem* item) const {
    if (!FullListHasItem(item)) {
        return -1;
    }
    Flatten();
    return item->fFullRow;
}

int32 BOutlineListView::FullListIndexOf(BPoint point) const {
    // The point gives a visible row; going through the item turns that into an index in the full
    // list.
    return FullListIndexOf(ItemAt(IndexOf(point)));
}

int32 BOutlineListView::FullListCurrentSelection(int32 n) const {
    return FullListIndexOf(ItemAt(CurrentSelection(n)));
}

BListItem* BOutlineListView::Superitem(const BListItem* item) const {
    if (!FullListHasItem(item)) {
        return nullptr;
    }
    const uint32 level = item->OutlineLevel();
    // The nearest earlier item with a lower level is the superitem. For the last of levels 0, 1,
    // 2, 2, the sibling at 2 is passed over and the item at 1 is returned.
    for (BListItem* before = item->fPrevFull; before; before = before->fPrevFull) {
        if (before->OutlineLevel() < level) {
            return before;
        }
    }
    return nullptr;
}

void BOutlineListView::Expand(BListItem* item) {
    if (item && FullListHasItem(item) && !item->IsExpanded()) {
        item->SetExpanded(true);
        const uint64 before = SelectionVersion();
        FullListChanged();
        // Rows are settled at once rather than left pending, so the selection is up to date when
        // it is compared below.
        Settle();
        NotifyIfChanged(before);
    }
}

void BOutlineListView::Collapse(BListItem* item) {
    if (item && FullListHasItem(item) && item->IsExpanded()) {
        item->SetExpanded(false);
        const uint64 before = SelectionVersion();
        FullListChanged();
        // Settling deselects items that the collapse hides, so it must run between taking the
        // version and comparing it.
        Settle();
        NotifyIfChanged(before);
    }
}

bool BOutlineListView::IsExpanded(int32 fullListIndex) const {
    const BListItem* item = FullListItemAt(fullListIndex);
    return item && item->IsExpanded();
}

int32 BOutlineListView::CountItemsUnder(BListItem* superitem, bool oneLevelOnly) const {
    if (!FullListHasItem(superitem)) {
        return 0;
    }
    const uint32 level = superitem->OutlineLevel();
    int32 count = 0;
    // Walks the full list, so subitems of a collapsed item count too. For levels 0, 1, 2, 1 the
    // first item has 3 items under it, or 2 with oneLevelOnly.
    for (BListItem* item = superitem->fNextFull; item && item->OutlineLevel() > level;
         item = item->fNextFull) {
        if (!oneLevelOnly || item->OutlineLevel() == level + 1) {
            ++count;
        }
    }
    return count;
}

BListItem* BOutlineListView::ItemUnderAt(BListItem* superitem, bool oneLevelOnly,
                                         int32 index) const {
    if (!FullListHasItem(superitem) || index < 0) {
        return nullptr;
    }
    const uint32 level = superitem->OutlineLevel();
    for (BListItem* item = superitem->fNextFull; item && item->OutlineLevel() > level;
         item = item->fNextFull) {
        if (!oneLevelOnly || item->OutlineLevel() == level + 1) {
            // The index is counted down only on items that qualify, so with oneLevelOnly deeper
            // items do not use up positions.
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
        // At level 2 the content starts 10 + 20 = 30 pixels from the row's left edge.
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
    // Edges are inclusive, hence the -1: at level 2 the latch covers pixels 20 to 29 of the row
    // and ends just before the content at 30.
    return BRect(left, row.top, left + kLatchWidth - 1, row.bottom);
}

void BOutlineListView::DrawRow(int32 index, BRect frame) {
    BListItem* item = ItemAt(index);
    // The index must be that of a visible row, as the item is used unchecked. The latch is drawn
    // after the item, so it lies on top.
    item->DrawItem(this, frame, false);
    if (!item->HasSubitems()) {
        return;
    }
    const BRect latch = LatchRect(index);
    const float midY = (latch.top + latch.bottom) / 2;
    const float left = latch.left + 2;
    SetHighColor(80, 80, 80);
    // The triangle points down for an expanded item and right for a collapsed one.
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
    // Only a click on the latch of an item with subitems toggles it and returns true; other clicks
    // return false and change nothing.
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
        // Left and right arrows end here even when nothing is selected. Otherwise only the first
        // selected item is toggled, and Collapse and Expand do nothing if it is already in that
        // state.
        return;
    }
    BListView::KeyDown(bytes, numBytes);
}
