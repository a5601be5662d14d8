#pragma once
// BOutlineListView: a list whose items have outline levels; an item with
// deeper items right after it is a superitem that can be expanded or
// collapsed (its latch, or the left and right arrow keys). The "full list"
// holds every item; the plain BListView calls (ItemAt, CountItems, IndexOf,
// Select) see the rows on show.
//
// The full list is linked through its items, so adding an item under another,
// appending and removing take constant time; its indexes and the rows on show
// are worked out again, in one pass, when next read.

#include "ListView.h"

class BOutlineListView : public BListView {
public:
    BOutlineListView(BRect frame, const char* name, list_view_type type = B_SINGLE_SELECTION_LIST,
                     uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                     uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
    ~BOutlineListView() override;

    // Puts item directly below superitem, one level deeper: first under it.
    virtual bool AddUnder(BListItem* item, BListItem* superitem);
    // Appends, or inserts at a full-list index, at the item's own level.
    bool AddItem(BListItem* item) override;
    bool AddItem(BListItem* item, int32 fullListIndex) override;
    // Adds the items in their order at a full-list index, each at its own level.
    bool AddList(BList* items, int32 fullListIndex) override;
    bool AddList(BList* items) override;
    // Removing an item removes the items under it too.
    bool RemoveItem(BListItem* item) override;
    BListItem* RemoveItem(int32 fullListIndex) override;
    bool RemoveItems(int32 fullListIndex, int32 count) override;
    void MakeEmpty() override;

    BListItem* FullListItemAt(int32 fullListIndex) const;
    int32 FullListIndexOf(const BListItem* item) const;
    int32 FullListIndexOf(BPoint point) const;
    int32 FullListCountItems() const { return fCount; }
    bool FullListHasItem(const BListItem* item) const { return Owns(item); }
    bool FullListIsEmpty() const { return fCount == 0; }
    int32 FullListCurrentSelection(int32 n = 0) const;

    BListItem* Superitem(const BListItem* item) const;
    void Expand(BListItem* item);
    void Collapse(BListItem* item);
    bool IsExpanded(int32 fullListIndex) const;
    int32 CountItemsUnder(BListItem* superitem, bool oneLevelOnly) const;
    BListItem* ItemUnderAt(BListItem* superitem, bool oneLevelOnly, int32 index) const;

    void KeyDown(const char* bytes, int32 numBytes) override;

protected:
    BRect ItemContentFrame(int32 index) const override;
    void DrawRow(int32 index, BRect frame) override;
    bool RowClicked(int32 index, BPoint where) override;
    BRect LatchRect(int32 index) const;
    bool SettleItems() override;

private:
    // The end of the subtree of the item at fullListIndex (not counting it).
    int32 SubtreeEnd(int32 fullListIndex) const;
    void LinkAfter(BListItem* item, BListItem* previous);
    void Unlink(BListItem* item);
    // Unlinks the item and every deeper item after it; returns how many.
    void UnlinkSubtree(BListItem* item);
    void FullListChanged();
    // Makes fFull, the items' full-list indexes and superitem marks current.
    void Flatten() const;
    // Recomputes the rows on show.
    void Rebuild();

    BListItem* fHead = nullptr;
    BListItem* fTail = nullptr;
    int32 fCount = 0;
    mutable std::vector<BListItem*> fFull;
    mutable bool fFlatDirty = false;
};
