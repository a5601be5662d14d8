#pragma once
// BNode: a file or folder and its typed attributes.
//
// Attributes live in the file system's user extended attributes ("user." and
// the attribute's name; the value holds the 4-byte type code in the machine's
// byte order and then the bytes). Where the file system refuses those, they go
// to a companion file in a hidden subfolder of the containing folder. Either
// way they are found by the node's path, so they stay with the file when its
// body is truncated or replaced through zplatform::AtomicFileWriter.

#include <string>
#include <vector>

#include "Statable.h"
#include "StorageDefs.h"
#include "fs_attr.h"

class BDirectory;
class BEntry;
struct entry_ref;

class BNode : public BStatable {
public:
    BNode();
    BNode(const char* path);
    BNode(const entry_ref* ref);
    BNode(const BEntry* entry);
    BNode(const BDirectory* dir, const char* path);
    BNode(const BNode&) = delete;
    BNode& operator=(const BNode&) = delete;
    ~BNode() override;

    status_t SetTo(const char* path);
    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const BEntry* entry);
    status_t SetTo(const BDirectory* dir, const char* path);
    void Unset();
    status_t InitCheck() const { return fStatus; }

    status_t GetStat(struct stat* st) const override;
    status_t Sync();

    // Writes `length` bytes at `offset` of the attribute's value. Offset 0
    // replaces the whole value and its type; a later offset keeps the bytes
    // before it. Returns the bytes written or an error.
    ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
                      size_t length);
    // Reads up to `length` bytes from `offset` of the value, whatever its type
    // (as Be does). Returns the bytes read, or B_ENTRY_NOT_FOUND.
    ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer,
                     size_t length) const;
    status_t RemoveAttr(const char* name);
    status_t RenameAttr(const char* oldName, const char* newName);
    status_t GetAttrInfo(const char* name, attr_info* info) const;

    // Steps through the attribute names in sorted order; `buffer` holds
    // B_ATTR_NAME_LENGTH bytes. B_ENTRY_NOT_FOUND after the last one.
    status_t GetNextAttrName(char* buffer);
    status_t RewindAttrs();

    bool operator==(const BNode& other) const;
    bool operator!=(const BNode& other) const { return !(*this == other); }

protected:
    // Opens `path` with the POSIX `flags`; the base opens read-only.
    status_t OpenPath(const std::string& path, int flags, bool directoryOnly);
    // Unsets the node and keeps `status` as its InitCheck; returns it.
    status_t Fail(status_t status);
    int Descriptor() const { return fFd; }
    const std::string& NodePath() const { return fPath; }

private:
    friend class BNodeInfo;

    std::string fPath;
    int fFd;
    status_t fStatus;
    std::vector<std::string> fAttrNames;
    size_t fAttrCursor;
    bool fAttrNamesRead;
};
