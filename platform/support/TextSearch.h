#pragma once
// Case-insensitive search over many UTF-8 texts at once (beyond Be's API).
//
// FoldedTextIndex keeps its texts case-folded, one after the other, so one
// pass over the whole index finds every place of a query. Places are counted
// in UTF-16 units, in which folding keeps every text's length; Utf8Offset
// turns a place inside a text into a byte offset of that text.

#include <SupportDefs.h>

#include <atomic>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace zplatform {

class FoldedTextIndex {
public:
    FoldedTextIndex();
    ~FoldedTextIndex();
    FoldedTextIndex(FoldedTextIndex&&) noexcept;
    FoldedTextIndex& operator=(FoldedTextIndex&&) noexcept;

    // Adds the next text (valid UTF-8; an invalid byte counts as one unit).
    void Add(std::string_view utf8);
    int32 CountTexts() const;

    // Every place of `query` in the index, in order, ignoring case; a query
    // never matches across two texts. Returns early, with what it found so
    // far, once `cancel` is set.
    std::vector<int64> Find(std::string_view query,
                            const std::atomic<bool>* cancel = nullptr) const;
    // The query's length in the units of places.
    static int32 QueryLength(std::string_view query);
    // The text holding a place and the place inside that text.
    std::pair<int32, int32> Locate(int64 place) const;
    // Where a text's own place `units` falls in its UTF-8 bytes.
    static int32 Utf8Offset(std::string_view utf8, int32 units);

private:
    struct Data;
    std::unique_ptr<Data> fData;
};

} // namespace zplatform
