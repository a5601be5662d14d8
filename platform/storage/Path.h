#pragma once
// BPath: an absolute path name. Paths are kept in a clean form: relative
// paths are made absolute against the working folder, and ".", ".." and
// repeated slashes are resolved by name. With normalize = true, symbolic
// links in the folders leading to the leaf are resolved as well.

#include <string>

#include "StorageDefs.h"

class BDirectory;
class BEntry;
struct entry_ref;

class BPath {
public:
    BPath();
    BPath(const char* dir, const char* leaf = nullptr, bool normalize = false);
    BPath(const BDirectory* dir, const char* leaf, bool normalize = false);
    BPath(const BEntry* entry);
    BPath(const entry_ref* ref);
    BPath(const BPath& other) = default;
    BPath& operator=(const BPath& other) = default;
    BPath& operator=(const char* path);
    ~BPath() = default;

    status_t InitCheck() const { return fStatus; }

    status_t SetTo(const char* path, const char* leaf = nullptr, bool normalize = false);
    status_t SetTo(const BDirectory* dir, const char* leaf = nullptr, bool normalize = false);
    status_t SetTo(const BEntry* entry);
    status_t SetTo(const entry_ref* ref);
    void Unset();

    // Adds a relative path below this one; an absolute path gives B_BAD_VALUE.
    status_t Append(const char* path, bool normalize = false);

    // The whole path; null while the object is not initialised.
    const char* Path() const;
    // The last component ("" for the root folder); null while not initialised.
    const char* Leaf() const;
    // The folder holding this path; B_ENTRY_NOT_FOUND for the root folder.
    status_t GetParent(BPath* parent) const;

    bool operator==(const BPath& other) const;
    bool operator==(const char* path) const;
    bool operator!=(const BPath& other) const { return !(*this == other); }
    bool operator!=(const char* path) const { return !(*this == path); }

private:
    std::string fPath;
    status_t fStatus;
};

namespace zplatform {

// Turns `path` into an absolute path with ".", ".." and repeated slashes
// resolved by name. Empty input gives an empty result.
std::string CleanPath(const std::string& path);

// The folder part and the leaf of a clean absolute path.
std::string ParentOf(const std::string& cleanPath);
std::string LeafOf(const std::string& cleanPath);

} // namespace zplatform
