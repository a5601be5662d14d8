#pragma once
// BListView: a vertical list of BListItems that draw themselves, with single
// or multiple selection, a selection message (sent with "index" whenever the
// selection changes) and an invocation message (double-click, Enter).
// The list scrolls by its bounds (ScrollTo); a BScrollBar targeting it is
// given the range of the rows.
//
// Changes to the rows are laid out when something reads the layout, and the
// scroll bar and selection hooks follow once the window has handled the
// messages already queued: a burst of changes costs one layout, not one each.

#include <Invoker.h>
#include <List.h>

#include <vector>

#include "ListItem.h"
#include "View.h"

enum list_view_type { B_SINGLE_SELECTION_LIST, B_MULTIPLE_SELECTION_LIST };

class BListView : public BView, public BInvoker {
public:
    BListView(BRect frame, const char* name, list_view_type type = B_SINGLE_SELECTION_LIST,
              uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
              uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
    // Items are not deleted with the list: they belong to whoever made them.
    virtual ~BListView();

    // ---- Items ---------------------------------------------------------------
    virtual bool AddItem(BListItem* item);
    virtual bool AddItem(BListItem* item, int32 atIndex);
    virtual bool RemoveItem(BListItem* item);
    virtual BListItem* RemoveItem(int32 index);
    virtual bool RemoveItems(int32 index, int32 count);
    // Removes every item without deleting any.
    virtual void MakeEmpty();

    BListItem* ItemAt(int32 index) const;
    BListItem* FirstItem() const { return ItemAt(0); }
    BListItem* LastItem() const { return ItemAt(CountItems() - 1); }
    int32 IndexOf(const BListItem* item) const;
    // The row under point (view coordinates), or -1.
    int32 IndexOf(BPoint point) const;
    int32 CountItems() const;
    bool IsEmpty() const { return CountItems() == 0; }
    bool HasItem(const BListItem* item) const { return IndexOf(item) >= 0; }
    // Adds the items of `items` (BListItem pointers) in their order, at `atIndex`.
    virtual bool AddList(BList* items, int32 atIndex);
    virtual bool AddList(BList* items);

    // ---- Selection ---------------------------------------------------------------
    void Select(int32 index, bool extend = false);
    void Select(int32 from, int32 to, bool extend = false);
    void Deselect(int32 index);
    void DeselectAll();
    void DeselectExcept(int32 exceptFrom, int32 exceptTo);
    bool IsItemSelected(int32 index) const;
    // The index of the n-th selected row (n from 0), or -1.
    int32 CurrentSelection(int32 n = 0) const;
    virtual void SetListType(list_view_type type);
    list_view_type ListType() const { return fListType; }

    // ---- Messages ------------------------------------------------------------------
    virtual void SetSelectionMessage(BMessage* message);
    virtual void SetInvocationMessage(BMessage* message);
    BMessage* SelectionMessage() const { return fSelectionMessage; }
    uint32 SelectionCommand() const;
    BMessage* InvocationMessage() const { return Message(); }
    uint32 InvocationCommand() const { return Command(); }
    // Sends a copy of message (the invocation message when null) with
    // "when", "source" and one "index" per selected row.
    status_t Invoke(BMessage* message = nullptr) override;

    // ---- Geometry ---------------------------------------------------------------------
    BRect ItemFrame(int32 index) const;
    void InvalidateItem(int32 index);
    // Redraws the item's row, without laying out rows that are pending.
    void InvalidateItem(const BListItem* item);
    void ScrollToSelection();

    // ---- Hooks -------------------------------------------------------------------------
    virtual void SelectionChanged();
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void FrameResized(float newWidth, float newHeight) override;
    void AttachedToWindow() override;
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;
    void MessageReceived(BMessage* message) override;

protected:
    // The rows on show, in order (an outline list keeps the others itself).
    std::vector<BListItem*>& VisibleItems() { return fItems; }
    // Called after rows were added, removed or resized: the rows are laid
    // out again when next read, the scroll bar once the window gets to it.
    void ItemsChanged();
    // Applies what an outline list left for later; called before the rows
    // are read. Returns true when the rows on show changed.
    virtual bool SettleItems() { return false; }
    // Asks for SettleItems() and the layout before the rows are next read.
    void RowsPending();
    // Brings the rows and their layout up to date; cheap when they are.
    void Settle() const;
    // The rectangle a row draws in; an outline list indents it.
    virtual BRect ItemContentFrame(int32 index) const { return ItemFrame(index); }
    // Draws row `index`; an outline list adds its latch.
    virtual void DrawRow(int32 index, BRect frame);
    // A click at `where` on row `index` before the selection logic; true
    // when it was consumed (an outline list's latch).
    virtual bool RowClicked(int32 index, BPoint where) {
        (void)index;
        (void)where;
        return false;
    }
    // Forgets an item about to leave the list (selection, last click).
    void ForgetItem(BListItem* item);
    void UpdateItem(BListItem* item);
    // Items leaving the list or joining it (membership in constant time).
    void Adopt(BListItem* item) { item->fOwner = this; }
    void Release(BListItem* item) { item->fOwner = nullptr; }
    bool Owns(const BListItem* item) const { return item && item->fOwner == this; }
    // Selection changes made through the list count up this number; the
    // selection hooks run when it differs from the number an operation began with.
    uint64 SelectionVersion() const { return fSelectionVersion; }
    void NotifyIfChanged(uint64 versionBefore);
    std::vector<int32> SelectedIndexes() const;
    void SetSelected(BListItem* item, bool selected);

private:
    void UpdateScrollBar();
    void SelectRange(int32 from, int32 to, bool extend);
    void LayOut();
    void ScheduleFollowUp();
    void FollowUp();

    std::vector<BListItem*> fItems;
    std::vector<float> fTops;  // top of each row; one more entry for the end
    bool fRowsPending = false; // SettleItems() is due
    bool fLayoutDirty = false; // fTops and the rows' places are stale
    bool fFollowUpQueued = false;
    bool fLateSelectionChange = false; // made while settling; told at the follow-up
    uint64 fSelectionVersion = 0;
    list_view_type fListType;
    BMessage* fSelectionMessage = nullptr;
    int32 fAnchor = -1;
    BListItem* fLastClicked = nullptr;
    bool fNotifying = false;
};
