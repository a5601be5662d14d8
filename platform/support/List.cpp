/*
 * Implements the list on a vector of raw pointers. Calls that take an index check it first and
 * report a bad one with false or null, leaving the list unchanged. Insertion also accepts the
 * position just past the end; the other calls need an existing item. Lookup by pointer is a linear
 * search.
 */
#include "List.h"

#include <algorithm>

BList::BList(int32 count) {
    // Only reserves room: the list starts empty, and a negative count reserves nothing.
    fItems.reserve(static_cast<size_t>(count > 0 ? count : 0));
}

BList::~BList() = default;

bool BList::AddItem(void* item) {
    fItems.push_back(item);
    return true;
}

bool BList::AddItem(void* item, int32 index) {
    if (index < 0 || index > CountItems()) {
        return false;
    }
    fItems.insert(fItems.begin() + index, item);
    return true;
}

bool BList::AddList(const BList* list) {
    return list && AddList(list, CountItems());
}

bool BList::AddList(const BList* list, int32 index) {
    if (!list || index < 0 || index > CountItems()) {
        return false;
    }
    std::vector<void*> copy(list->fItems); // the list may be this one
    fItems.insert(fItems.begin() + index, copy.begin(), copy.end());
    return true;
}

bool BList::RemoveItem(void* item) {
    // Only the first match goes; a pointer stored twice remains in the list once.
    int32 index = IndexOf(item);
    if (index < 0) {
        return false;
    }
    fItems.erase(fItems.begin() + index);
    return true;
}

void* BList::RemoveItem(int32 index) {
    if (!ValidIndex(index)) {
        return nullptr;
    }
    void* item = fItems[static_cast<size_t>(index)];
    fItems.erase(fItems.begin() + index);
    return item;
}

bool BList::RemoveItems(int32 index, int32 count) {
    if (!ValidIndex(index) || count < 0) {
        return false;
    }
    // Clamping count first keeps a huge value from overflowing the sum, and the outer min stops at
    // the end: with 5 items, index 3 and count 10, 3 + 5 = 8 becomes 5, so items 3 and 4 go.
    int32 end = std::min(CountItems(), index + std::min(count, CountItems()));
    fItems.erase(fItems.begin() + index, fItems.begin() + end);
    return true;
}

bool BList::ReplaceItem(int32 index, void* item) {
    if (!ValidIndex(index)) {
        return false;
    }
    fItems[static_cast<size_t>(index)] = item;
    return true;
}

bool BList::SwapItems(int32 indexA, int32 indexB) {
    if (!ValidIndex(indexA) || !ValidIndex(indexB)) {
        return false;
    }
    std::swap(fItems[static_cast<size_t>(indexA)], fItems[static_cast<size_t>(indexB)]);
    return true;
}

bool BList::MoveItem(int32 fromIndex, int32 toIndex) {
    if (!ValidIndex(fromIndex) || !ValidIndex(toIndex)) {
        return false;
    }
    void* item = fItems[static_cast<size_t>(fromIndex)];
    fItems.erase(fItems.begin() + fromIndex);
    // toIndex counts positions after the removal: moving 0 to 2 in A B C D gives B C A D.
    fItems.insert(fItems.begin() + toIndex, item);
    return true;
}

// The sort is stable: items for which compare returns 0 keep their relative order.
void BList::SortItems(int (*compare)(const void*, const void*)) {
    if (!compare) {
        return;
    }
    // Be's comparison receives pointers to the stored pointers.
    std::stable_sort(fItems.begin(), fItems.end(),
                     [compare](void* const& a, void* const& b) { return compare(&a, &b) < 0; });
}

void* BList::ItemAt(int32 index) const {
    return ValidIndex(index) ? fItems[static_cast<size_t>(index)] : nullptr;
}

int32 BList::IndexOf(void* item) const {
    auto it = std::find(fItems.begin(), fItems.end(), item);
    return it == fItems.end() ? -1 : static_cast<int32>(it - fItems.begin());
}

void BList::DoForEach(bool (*func)(void* item)) {
    if (!func) {
        return;
    }
    // The size is read again on each pass, so func may change the list; if it removes the current
    // item, the next one slides into its place and is skipped.
    for (size_t i = 0; i < fItems.size(); ++i) {
        if (func(fItems[i])) {
            break;
        }
    }
}

void BList::DoForEach(bool (*func)(void* item, void* arg), void* arg) {
    if (!func) {
        return;
    }
    for (size_t i = 0; i < fItems.size(); ++i) {
        if (func(fItems[i], arg)) {
            break;
        }
    }
}
