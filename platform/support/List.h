/*
 * Wraps a vector of void pointers in a class with int32 indexes. ItemAt and the editing calls
 * check their index, while ItemAtFast and Items reach the storage directly and leave the bounds to
 * the caller.
 */
#pragma once
// BList: Be's ordered list of untyped pointers. It owns nothing: removing or
// destroying never frees the items.

#include <vector>

#include "SupportDefs.h"

class BList {
public:
    explicit BList(int32 count = 20);
    // Copies the pointers only, so both lists then refer to the same items.
    BList(const BList& other) = default;
    virtual ~BList();
    BList& operator=(const BList& other) = default;
    // Compares the pointers in order, not what they point to.
    bool operator==(const BList& other) const { return fItems == other.fItems; }
    bool operator!=(const BList& other) const { return fItems != other.fItems; }

    bool AddItem(void* item);
    bool AddItem(void* item, int32 index);
    bool AddList(const BList* list);
    bool AddList(const BList* list, int32 index);

    bool RemoveItem(void* item);
    void* RemoveItem(int32 index);
    bool RemoveItems(int32 index, int32 count);
    bool ReplaceItem(int32 index, void* item);
    void MakeEmpty() { fItems.clear(); }

    bool SwapItems(int32 indexA, int32 indexB);
    bool MoveItem(int32 fromIndex, int32 toIndex);
    void SortItems(int (*compare)(const void*, const void*));

    // Null means either a bad index or a stored null pointer; compare the index with CountItems()
    // to tell them apart.
    void* ItemAt(int32 index) const;
    // No bounds check: index must lie between 0 and CountItems() - 1.
    void* ItemAtFast(int32 index) const { return fItems[static_cast<size_t>(index)]; }
    void* FirstItem() const { return fItems.empty() ? nullptr : fItems.front(); }
    void* LastItem() const { return fItems.empty() ? nullptr : fItems.back(); }
    // Points into the vector's storage, which may move when items are added, so fetch it again
    // after a change.
    void* Items() const { return const_cast<void**>(fItems.data()); }

    bool HasItem(void* item) const { return IndexOf(item) >= 0; }
    int32 IndexOf(void* item) const;
    int32 CountItems() const { return static_cast<int32>(fItems.size()); }
    bool IsEmpty() const { return fItems.empty(); }

    // Calls func on each item until it returns true.
    void DoForEach(bool (*func)(void* item));
    void DoForEach(bool (*func)(void* item, void* arg), void* arg);

private:
    bool ValidIndex(int32 index) const { return index >= 0 && index < CountItems(); }

    std::vector<void*> fItems;
};
