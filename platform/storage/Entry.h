#pragma once
// BEntry: a named place in a folder, which may or may not hold a node.
// An entry can be set to a name that does not exist yet ("abstract" entry),
// as long as its folder exists.

#include <string>

#include "EntryRef.h"
#include "Statable.h"
#include "StorageDefs.h"

class BDirectory;
class BPath;

class BEntry : public BStatable {
public:
    BEntry();
    BEntry(const char* path, bool traverse = false);
    BEntry(const entry_ref* ref, bool traverse = false);
    BEntry(const BDirectory* dir, const char* path, bool traverse = false);
    BEntry(const BEntry& other) = default;
    BEntry& operator=(const BEntry& other) = default;
    ~BEntry() override = default;

    status_t SetTo(const char* path, bool traverse = false);
    status_t SetTo(const entry_ref* ref, bool traverse = false);
    status_t SetTo(const BDirectory* dir, const char* path, bool traverse = false);
    void Unset();
    status_t InitCheck() const { return fStatus; }

    bool Exists() const;
    status_t GetStat(struct stat* st) const override;

    status_t GetRef(entry_ref* ref) const;
    status_t GetPath(BPath* path) const;
    // Copies the leaf name into `buffer`, which holds B_FILE_NAME_LENGTH bytes.
    status_t GetName(char* buffer) const;
    status_t GetParent(BEntry* parent) const;
    status_t GetParent(BDirectory* parent) const;

    // Removes the file (or empty folder) with its stored attributes; the
    // entry stays set to the now abstract name.
    status_t Remove();
    // Renames within the same folder (a relative `path`) or to an absolute
    // path; without `clobber` an existing target gives B_FILE_EXISTS.
    status_t Rename(const char* path, bool clobber = false);
    status_t MoveTo(BDirectory* dir, const char* path = nullptr, bool clobber = false);

    bool operator==(const BEntry& other) const;
    bool operator!=(const BEntry& other) const { return !(*this == other); }

private:
    status_t SetToPath(const std::string& path, bool traverse);

    std::string fPath;
    status_t fStatus;
};

// Fills `ref` for `path` (which need not exist, but its folder must).
status_t get_ref_for_path(const char* path, entry_ref* ref);
