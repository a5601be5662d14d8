#pragma once
// GenList<T>: a doubly linked list holding its elements by value, with a
// cursor for walking it (First/Next, Last/Prev), stack operations at the tail
// (Push/Pop) and a one-entry cache that makes ascending indexed access cheap.

#include <SupportDefs.h>

#include <cassert>
#include <utility>

template <typename T> class GenList {
public:
    GenList() = default;
    GenList(const GenList& other) { AppendAll(other); }
    GenList& operator=(const GenList& other) {
        if (this != &other) {
            Clear();
            AppendAll(other);
        }
        return *this;
    }
    ~GenList() { Clear(); }

    uint32 Count() const { return count; }
    bool IsEmpty() const { return count == 0; }

    void Add(T value) {
        Node* node = new Node{std::move(value), nullptr, tail};
        if (tail) {
            tail->next = node;
        } else {
            head = node;
        }
        tail = node;
        count++;
    }

    void Push(T value) { Add(std::move(value)); }

    bool Pop(T& out) {
        if (!tail) {
            return false;
        }
        out = tail->value;
        Unlink(tail);
        return true;
    }

    bool First(T& out) { return MoveCursor(head, out); }
    bool Last(T& out) { return MoveCursor(tail, out); }
    bool Next(T& out) { return cursor ? MoveCursor(cursor->next, out) : false; }
    bool Prev(T& out) { return cursor ? MoveCursor(cursor->prev, out) : false; }

    // An index past the end is clamped to the last element. The list must not
    // be empty.
    T& operator[](unsigned index) {
        assert(count > 0);
        if (index >= count) {
            index = count - 1;
        }
        Node* node;
        if (cacheNode && index == cacheIndex + 1) {
            node = cacheNode->next;
        } else {
            node = head;
            for (unsigned i = 0; i < index; i++) {
                node = node->next;
            }
        }
        cacheIndex = index;
        cacheNode = node;
        return node->value;
    }

    // An index past the end leaves the list unchanged.
    void Delete(unsigned index) {
        if (index >= count) {
            return;
        }
        Node* node = head;
        for (unsigned i = 0; i < index; i++) {
            node = node->next;
        }
        Unlink(node);
    }

    void Clear() {
        while (head) {
            Node* next = head->next;
            delete head;
            head = next;
        }
        tail = nullptr;
        count = 0;
        ResetPositions();
    }

private:
    struct Node {
        T value;
        Node* next;
        Node* prev;
    };

    void AppendAll(const GenList& other) {
        for (Node* node = other.head; node; node = node->next) {
            Add(node->value);
        }
    }

    bool MoveCursor(Node* target, T& out) {
        if (!target) {
            return false;
        }
        cursor = target;
        out = target->value;
        return true;
    }

    void Unlink(Node* node) {
        (node->prev ? node->prev->next : head) = node->next;
        (node->next ? node->next->prev : tail) = node->prev;
        delete node;
        count--;
        ResetPositions();
    }

    void ResetPositions() {
        cursor = nullptr;
        cacheIndex = 0;
        cacheNode = nullptr;
    }

    uint32 count = 0;
    Node* head = nullptr;
    Node* tail = nullptr;
    Node* cursor = nullptr;
    uint32 cacheIndex = 0;
    Node* cacheNode = nullptr;
};
