#pragma once
// BDirectory: a folder. Its entries are handed out in byte order of their
// names, a snapshot taken at SetTo or Rewind (entries that have gone since are
// skipped); the storage kit's own hidden helper files are never listed.

#include <string>
#include <vector>

#include "EntryList.h"
#include "Node.h"

class BFile;

class BDirectory : public BNode, public BEntryList {
public:
    BDirectory();
    BDirectory(const char* path);
    BDirectory(const entry_ref* ref);
    BDirectory(const BEntry* entry);
    BDirectory(const BDirectory* dir, const char* path);
    ~BDirectory() override;

    status_t SetTo(const char* path);
    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const BEntry* entry);
    status_t SetTo(const BDirectory* dir, const char* path);
    void Unset();

    status_t GetEntry(BEntry* entry) const;
    bool IsRootDirectory() const;

    // Finds an existing entry; `path` is relative to this folder or absolute.
    status_t FindEntry(const char* path, BEntry* entry, bool traverse = false) const;
    bool Contains(const char* path, int32 nodeFlags = B_ANY_NODE) const;
    bool Contains(const BEntry* entry, int32 nodeFlags = B_ANY_NODE) const;

    status_t GetNextEntry(BEntry* entry, bool traverse = false) override;
    status_t GetNextRef(entry_ref* ref) override;
    status_t Rewind() override;
    // Counts the entries without moving the cursor of GetNext*.
    int32 CountEntries() override;

    // Creates (or, without failIfExists, empties) a file and opens it read-write.
    status_t CreateFile(const char* path, BFile* file, bool failIfExists = false);
    status_t CreateDirectory(const char* path, BDirectory* dir);

    // The absolute path of `path` taken relative to this folder.
    std::string ResolvePath(const char* path) const;

private:
    std::vector<std::string> ReadNames() const;
    status_t NextExistingName(std::string* name);

    std::vector<std::string> fNames;
    size_t fCursor;
    bool fNamesRead;
};

// Creates the folder `path` and any missing folders above it with `mode`.
// An existing folder is fine; an existing non-folder gives B_NOT_A_DIRECTORY.
status_t create_directory(const char* path, mode_t mode);
