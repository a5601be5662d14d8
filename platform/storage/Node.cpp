/*
 * Opens a file or folder by path and reaches its typed attributes through AttributeStore. The
 * SetTo overloads reduce their argument to a path for OpenPath, which sets descriptor, cleaned
 * path and status together. GetStat, Sync and comparison work on the descriptor, while the
 * attribute calls hand over the path kept at opening. Reading and GetAttrInfo fall back to a
 * bookmark's URL; writing, renaming, removing and listing deal with stored attributes alone. A
 * node that is not open answers these calls with its status.
 */
#include "Node.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "AttributeStore.h"
#include "Directory.h"
#include "Entry.h"
#include "MimeType.h"
#include "Path.h"
#include "TypeConstants.h"

using zplatform::AttributeStore;
using zplatform::StoredAttribute;

namespace {

// The largest attribute value we accept: far above any setting, small enough
// that a bad offset cannot make us allocate without bound.
constexpr off_t kMaxAttributeSize = 16 * 1024 * 1024;

// Bookmark files written by other desktops keep their URL in the file's
// body; for them "META:url" reads as that URL unless an attribute exists.
status_t VirtualAttribute(const std::string& path, const char* name, StoredAttribute* out) {
    if (strcmp(name, "META:url") != 0) {
        return B_ENTRY_NOT_FOUND;
    }
    std::string url;
    if (!zplatform::ReadBookmarkUrl(path, &url)) {
        return B_ENTRY_NOT_FOUND;
    }
    out->type = B_STRING_TYPE;
    out->data.assign(url.begin(), url.end());
    // The terminating zero is part of the value, so a URL of 20 characters is reported and read as
    // 21 bytes.
    out->data.push_back('\0');
    return B_OK;
}

// Only a missing attribute leads to the bookmark fallback. Other errors of the store are returned
// as they are, so a failed read is not mistaken for an absent value.
status_t LoadAttribute(const std::string& path, const char* name, StoredAttribute* out) {
    status_t status = AttributeStore::Get(path, name, out);
    if (status == B_ENTRY_NOT_FOUND) {
        return VirtualAttribute(path, name, out);
    }
    return status;
}

} // namespace

// The other constructors delegate here first, because SetTo calls Unset, which would otherwise
// test and close an uninitialised descriptor.
BNode::BNode() : fFd(-1), fStatus(B_NO_INIT), fAttrCursor(0), fAttrNamesRead(false) {}

BNode::BNode(const char* path) : BNode() {
    SetTo(path);
}

BNode::BNode(const entry_ref* ref) : BNode() {
    SetTo(ref);
}

BNode::BNode(const BEntry* entry) : BNode() {
    SetTo(entry);
}

BNode::BNode(const BDirectory* dir, const char* path) : BNode() {
    SetTo(dir, path);
}

BNode::~BNode() {
    Unset();
}

// Drops the old node before anything is checked, so a failed call leaves the object closed with
// the error as its status. As Unset clears fPath, `path` must not be a reference to this node's
// own NodePath().
status_t BNode::OpenPath(const std::string& path, int flags, bool directoryOnly) {
    Unset();
    if (path.empty()) {
        return fStatus = B_BAD_VALUE;
    }
    if (path.size() >= B_PATH_NAME_LENGTH) {
        return fStatus = B_NAME_TOO_LONG;
    }
    std::string clean = zplatform::CleanPath(path);
    if (directoryOnly) {
        flags |= O_DIRECTORY;
    }
    // Non-blocking, so that opening a FIFO or device node never hangs.
    int fd = open(clean.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return fStatus = errno_to_status(errno);
    }
    // The flag was wanted for the opening alone; clearing it gives later reads and writes on the
    // descriptor their normal blocking behaviour.
    int fileFlags = fcntl(fd, F_GETFL);
    if (fileFlags >= 0) {
        fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
    }
    fFd = fd;
    fPath = clean;
    return fStatus = B_OK;
}

status_t BNode::SetTo(const char* path) {
    if (!path) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    return OpenPath(path, O_RDONLY, false);
}

status_t BNode::SetTo(const entry_ref* ref) {
    if (!ref || !ref->IsValid()) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    return SetTo(ref->Path());
}

status_t BNode::SetTo(const BEntry* entry) {
    entry_ref ref;
    if (!entry || entry->GetRef(&ref) != B_OK) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    return SetTo(&ref);
}

status_t BNode::SetTo(const BDirectory* dir, const char* path) {
    if (!dir || dir->InitCheck() != B_OK || !path) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    return SetTo(dir->ResolvePath(path).c_str());
}

// The order matters: Unset resets the status to B_NO_INIT, so the error has to be stored after it.
status_t BNode::Fail(status_t status) {
    Unset();
    return fStatus = status;
}

// Also forgets the attribute listing, which belongs to the old path. Calling it again is harmless,
// since the descriptor is then -1.
void BNode::Unset() {
    if (fFd >= 0) {
        close(fFd);
    }
    fFd = -1;
    fPath.clear();
    fStatus = B_NO_INIT;
    fAttrNames.clear();
    fAttrCursor = 0;
    fAttrNamesRead = false;
}

status_t BNode::GetStat(struct stat* st) const {
    if (!st) {
        return B_BAD_VALUE;
    }
    if (fStatus != B_OK) {
        return fStatus;
    }
    return fstat(fFd, st) == 0 ? B_OK : errno_to_status(errno);
}

status_t BNode::Sync() {
    if (fStatus != B_OK) {
        return fStatus;
    }
    return fsync(fFd) == 0 ? B_OK : errno_to_status(errno);
}

// The store takes whole values, so a write at a later offset loads the value, patches it and puts
// all of it back.
ssize_t BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
                         size_t length) {
    if (fStatus != B_OK) {
        return fStatus;
    }
    status_t status = AttributeStore::CheckName(name);
    if (status != B_OK) {
        return status;
    }
    // The end of the write may not pass kMaxAttributeSize. At offset 16777210, for example, 6
    // bytes still fit and 7 give B_BAD_VALUE.
    if ((!buffer && length > 0) || offset < 0 ||
        static_cast<off_t>(length) > kMaxAttributeSize - offset) {
        return B_BAD_VALUE;
    }
    // Held from Get to Put, so that another thread taking the same lock cannot change the value in
    // between and have its change overwritten.
    std::lock_guard<std::recursive_mutex> guard(AttributeStore::Lock());
    StoredAttribute attribute;
    // An existing attribute keeps its stored type here, and `type` counts only when the attribute
    // is new. Offset 0 skips the loading, which is how the old bytes and type get dropped.
    if (offset > 0) {
        status = AttributeStore::Get(fPath, name, &attribute);
        if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
            return status;
        }
        if (status == B_ENTRY_NOT_FOUND) {
            attribute.type = type;
        }
    } else {
        attribute.type = type;
    }
    // The value grows but never shrinks here. With 12 stored bytes, 5 bytes at offset 10 make it
    // 15 long; with 20 stored bytes it stays 20. A gap before the offset is filled with zeros.
    size_t end = static_cast<size_t>(offset) + length;
    if (attribute.data.size() < end) {
        attribute.data.resize(end, 0);
    }
    if (length > 0) {
        memcpy(attribute.data.data() + offset, buffer, length);
    }
    status = AttributeStore::Put(fPath, name, attribute);
    return status == B_OK ? static_cast<ssize_t>(length) : status;
}

ssize_t BNode::ReadAttr(const char* name, type_code /*type*/, off_t offset, void* buffer,
                        size_t length) const {
    if (fStatus != B_OK) {
        return fStatus;
    }
    status_t status = AttributeStore::CheckName(name);
    if (status != B_OK) {
        return status;
    }
    if ((!buffer && length > 0) || offset < 0) {
        return B_BAD_VALUE;
    }
    StoredAttribute attribute;
    status = LoadAttribute(fPath, name, &attribute);
    if (status != B_OK) {
        return status;
    }
    // Reading at or past the end is no error and gives 0 bytes. The test must come before the
    // subtraction below, which is unsigned and would wrap. For a value of 12 bytes, offset 8 and
    // length 10 give 4 bytes.
    if (static_cast<size_t>(offset) >= attribute.data.size()) {
        return 0;
    }
    size_t count = std::min(length, attribute.data.size() - static_cast<size_t>(offset));
    memcpy(buffer, attribute.data.data() + offset, count);
    return static_cast<ssize_t>(count);
}

status_t BNode::RemoveAttr(const char* name) {
    if (fStatus != B_OK) {
        return fStatus;
    }
    status_t status = AttributeStore::CheckName(name);
    if (status != B_OK) {
        return status;
    }
    return AttributeStore::Remove(fPath, name);
}

// Copies the attribute to the new name, replacing a value already stored there, and then removes
// the old one. If Put fails, the old attribute is still in place.
status_t BNode::RenameAttr(const char* oldName, const char* newName) {
    if (fStatus != B_OK) {
        return fStatus;
    }
    status_t status = AttributeStore::CheckName(oldName);
    if (status == B_OK) {
        status = AttributeStore::CheckName(newName);
    }
    if (status != B_OK) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> guard(AttributeStore::Lock());
    StoredAttribute attribute;
    status = AttributeStore::Get(fPath, oldName, &attribute);
    if (status == B_OK) {
        status = AttributeStore::Put(fPath, newName, attribute);
    }
    // Renaming to the same name must skip the removal, or the attribute just written would be
    // lost.
    if (status == B_OK && strcmp(oldName, newName) != 0) {
        status = AttributeStore::Remove(fPath, oldName);
    }
    return status;
}

status_t BNode::GetAttrInfo(const char* name, attr_info* info) const {
    if (fStatus != B_OK) {
        return fStatus;
    }
    status_t status = AttributeStore::CheckName(name);
    if (status != B_OK) {
        return status;
    }
    if (!info) {
        return B_BAD_VALUE;
    }
    StoredAttribute attribute;
    status = LoadAttribute(fPath, name, &attribute);
    if (status == B_OK) {
        info->type = attribute.type;
        info->size = static_cast<off_t>(attribute.data.size());
    }
    return status;
}

// The names are read once, on the first call, and then served from that list. Attributes added or
// removed later show up only after RewindAttrs or a new SetTo.
status_t BNode::GetNextAttrName(char* buffer) {
    if (!buffer) {
        return B_BAD_VALUE;
    }
    if (fStatus != B_OK) {
        return fStatus;
    }
    if (!fAttrNamesRead) {
        status_t status = AttributeStore::List(fPath, &fAttrNames);
        if (status != B_OK) {
            return status;
        }
        fAttrNamesRead = true;
        fAttrCursor = 0;
    }
    if (fAttrCursor >= fAttrNames.size()) {
        buffer[0] = '\0';
        return B_ENTRY_NOT_FOUND;
    }
    snprintf(buffer, B_ATTR_NAME_LENGTH, "%s", fAttrNames[fAttrCursor++].c_str());
    return B_OK;
}

status_t BNode::RewindAttrs() {
    if (fStatus != B_OK) {
        return fStatus;
    }
    fAttrNames.clear();
    fAttrCursor = 0;
    fAttrNamesRead = false;
    return B_OK;
}

// Open nodes are equal when device and inode match, so two hard links to one file compare equal
// although their paths differ. If either is not open, only the statuses are compared.
bool BNode::operator==(const BNode& other) const {
    if (fStatus != B_OK || other.fStatus != B_OK) {
        return fStatus == other.fStatus;
    }
    struct stat mine;
    struct stat theirs;
    return fstat(fFd, &mine) == 0 && fstat(other.fFd, &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}
