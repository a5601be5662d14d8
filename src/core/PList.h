#pragma once
// PList<T>: a BList of pointers to T. It only adds type safety: it owns
// nothing, so destroying the list frees none of its elements.

#include <List.h>

template <typename T> class PList : public BList {
public:
    explicit PList(int32 blockSize = 20) : BList(blockSize) {}

    bool AddItem(T* item) { return BList::AddItem(item); }
    bool AddItem(T* item, int32 index) { return BList::AddItem(item, index); }
    bool RemoveItem(T* item) { return BList::RemoveItem(item); }
    T* RemoveItem(int32 index) { return static_cast<T*>(BList::RemoveItem(index)); }
    T* ItemAt(int32 index) const { return static_cast<T*>(BList::ItemAt(index)); }
    T* FirstItem() const { return static_cast<T*>(BList::FirstItem()); }
    T* LastItem() const { return static_cast<T*>(BList::LastItem()); }
    int32 IndexOf(T* item) const { return BList::IndexOf(item); }
    bool HasItem(T* item) const { return BList::HasItem(item); }

    // The first element, in list order, for which predicate gives true.
    T* FindItem(bool (*predicate)(T*, void*), void* data) const {
        const int32 count = CountItems();
        for (int32 i = 0; i < count; i++) {
            T* item = ItemAt(i);
            if (predicate(item, data)) {
                return item;
            }
        }
        return nullptr;
    }

    // Calls fn for each element in order until it gives true.
    void DoForEach(bool (*fn)(T*)) {
        for (int32 i = 0; i < CountItems(); i++) {
            if (fn(ItemAt(i))) {
                return;
            }
        }
    }
    void DoForEach(bool (*fn)(T*, void*), void* data) {
        for (int32 i = 0; i < CountItems(); i++) {
            if (fn(ItemAt(i), data)) {
                return;
            }
        }
    }
};
