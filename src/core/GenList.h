#pragma once
// GenList<T>: a doubly linked list holding its elements by value, with a
// cursor for walking it (First/Next, Last/Prev), stack operations at the tail
// (Push/Pop) and a one-entry cache that makes ascending indexed access cheap.

#include <SupportDefs.h>

#include <cassert>
#include <cstddef>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define GENLIST_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define GENLIST_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define GENLIST_POISON(address, size) ((void)(address), (void)(size))
#define GENLIST_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

template <typename T> class GenList {
public:
    GenList() { PoisonInlineSlots(); }
    GenList(const GenList& other) {
        PoisonInlineSlots();
        AppendAll(other);
    }
    GenList& operator=(const GenList& other) {
        if (this != &other) {
            Clear();
            AppendAll(other);
        }
        return *this;
    }
    ~GenList() {
        Clear();
        GENLIST_UNPOISON(inlineSlots, sizeof(inlineSlots));
    }

    uint32 Count() const { return count; }
    bool IsEmpty() const { return count == 0; }

    void Add(T value) { Link(new (TakeSlot()) Node(std::move(value), nullptr, tail)); }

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
            head->~Node();
            head = next;
        }
        tail = nullptr;
        count = 0;
        ResetPositions();
        ReleaseSlots();
    }

private:
    struct Node {
        // A constructor rather than braces: brace-initialising a node in
        // place makes the compiler clear all of it first.
        template <typename Value>
        Node(Value&& initial, Node* following, Node* preceding)
            : value(std::forward<Value>(initial)), next(following), prev(preceding) {}

        T value;
        Node* next;
        Node* prev;
    };

    // Node storage. The first few nodes live inside the list itself and the
    // rest in blocks that the list allocates, each as large as all the storage
    // before it, so a short list costs no allocation and a long one a few
    // instead of one per element. The slot of an unlinked node goes on a
    // chain of free slots for the next Add; everything is given back when the
    // list becomes empty. Under the address sanitizer slots not in use are
    // poisoned, so a dangling node is still caught.
    // Six nodes, fewer when they are large, so that a list of big values does
    // not grow big itself.
    static constexpr uint32 kInlineNodes =
        sizeof(Node) * 6 <= 1024 ? 6 : (sizeof(Node) <= 1024 ? uint32(1024 / sizeof(Node)) : 1);

    struct alignas(alignof(Node) > alignof(void*) ? alignof(Node) : alignof(void*)) Block {
        Block* next;
        uint32 capacity;
        uint32 used;

        void* SlotAt(uint32 index) {
            return reinterpret_cast<std::byte*>(this + 1) + size_t(index) * sizeof(Node);
        }
    };
    struct FreeSlot {
        FreeSlot* next;
    };
    static constexpr bool kOverAligned = alignof(Block) > __STDCPP_DEFAULT_NEW_ALIGNMENT__;

    void* TakeSlot() {
        void* slot;
        if (freeSlots) {
            FreeSlot* free = freeSlots;
            freeSlots = free->next;
            free->~FreeSlot();
            slot = free;
        } else if (inlineUsed < kInlineNodes) {
            slot = inlineSlots + size_t(inlineUsed++) * sizeof(Node);
        } else {
            if (!blocks || blocks->used == blocks->capacity) {
                AddBlock(kInlineNodes + blockCapacity);
            }
            slot = blocks->SlotAt(blocks->used++);
        }
        GENLIST_UNPOISON(slot, sizeof(Node));
        return slot;
    }

    void GiveBackSlot(void* slot) {
        freeSlots = new (slot) FreeSlot{freeSlots};
        GENLIST_POISON(static_cast<std::byte*>(slot) + sizeof(FreeSlot),
                       sizeof(Node) - sizeof(FreeSlot));
    }

    void AddBlock(uint32 capacity) {
        const size_t bytes = sizeof(Block) + size_t(capacity) * sizeof(Node);
        void* memory = kOverAligned ? ::operator new(bytes, std::align_val_t(alignof(Block)))
                                    : ::operator new(bytes);
        blocks = new (memory) Block{blocks, capacity, 0};
        blockCapacity += capacity;
        GENLIST_POISON(blocks->SlotAt(0), size_t(capacity) * sizeof(Node));
    }

    void ReleaseSlots() {
        while (blocks) {
            Block* next = blocks->next;
            GENLIST_UNPOISON(blocks->SlotAt(0), size_t(blocks->capacity) * sizeof(Node));
            blocks->~Block();
            if constexpr (kOverAligned) {
                ::operator delete(blocks, std::align_val_t(alignof(Block)));
            } else {
                ::operator delete(blocks);
            }
            blocks = next;
        }
        blockCapacity = 0;
        freeSlots = nullptr;
        inlineUsed = 0;
        PoisonInlineSlots();
    }

    void PoisonInlineSlots() { GENLIST_POISON(inlineSlots, sizeof(inlineSlots)); }

    void Link(Node* node) {
        if (tail) {
            tail->next = node;
        } else {
            head = node;
        }
        tail = node;
        count++;
    }

    void AppendAll(const GenList& other) {
        if (other.count > kInlineNodes && !blocks) {
            // A copy gets the nodes that do not fit inline from one block of
            // the exact size.
            AddBlock(other.count - kInlineNodes);
        }
        for (Node* node = other.head; node; node = node->next) {
            Link(new (TakeSlot()) Node(node->value, nullptr, tail));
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
        node->~Node();
        count--;
        ResetPositions();
        if (count == 0) {
            ReleaseSlots();
        } else {
            GiveBackSlot(node);
        }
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

    // Beside the fields above, so that adding a node touches one place.
    uint32 inlineUsed = 0;
    uint32 blockCapacity = 0;
    FreeSlot* freeSlots = nullptr;
    Block* blocks = nullptr; // the newest block first
    alignas(Node) std::byte inlineSlots[kInlineNodes * sizeof(Node)];
};
