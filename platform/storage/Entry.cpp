/*
 * Keeps a place in the file system as a cleaned path and a status, with no open descriptor, so the
 * disk can change between two calls. The SetTo overloads turn their input into one path and meet
 * in SetToPath, which stores it once its folder is known to exist. The constructors drop the
 * result of SetTo, so callers learn of a failure from InitCheck. Remove and Rename change the disk
 * first and tell the AttributeStore after that, so stored attributes follow the file.
 */
#include "Entry.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "AttributeStore.h"
#include "Directory.h"
#include "Path.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Follows symbolic links at the end of a clean path; an existing target comes
// back fully resolved, a dangling link as the path it names.
std::string FollowLinks(const std::string& path) {
    // realpath succeeds only when the whole chain of links leads to something that exists, and it
    // allocates the result, which has to be freed here.
    char* real = realpath(path.c_str(), nullptr);
    if (real) {
        std::string resolved = real;
        free(real);
        return resolved;
    }
    // For a dangling link one step is taken by hand: "/a/link" pointing to "b" gives "/a/b", and
    // one pointing to "/c" gives "/c". A path that is no link, or does not exist, makes readlink
    // fail and comes back unchanged.
    char target[PATH_MAX];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return path;
    }
    // readlink writes no terminator; the byte held back from its size leaves room for this one.
    target[length] = '\0';
    std::string next =
        target[0] == '/' ? std::string(target) : zplatform::ParentOf(path) + "/" + target;
    return zplatform::CleanPath(next);
}

} // namespace

BEntry::BEntry() : fStatus(B_NO_INIT) {}

BEntry::BEntry(const char* path, bool traverse) : fStatus(B_NO_INIT) {
    SetTo(path, traverse);
}

BEntry::BEntry(const entry_ref* ref, bool traverse) : fStatus(B_NO_INIT) {
    SetTo(ref, traverse);
}

BEntry::BEntry(const BDirectory* dir, const char* path, bool traverse) : fStatus(B_NO_INIT) {
    SetTo(dir, path, traverse);
}

status_t BEntry::SetTo(const char* path, bool traverse) {
    // Clearing first means that a failed SetTo leaves no old path behind.
    Unset();
    if (!path || !*path) {
        return fStatus = B_BAD_VALUE;
    }
    if (strlen(path) >= B_PATH_NAME_LENGTH) {
        return fStatus = B_NAME_TOO_LONG;
    }
    return SetToPath(zplatform::CleanPath(path), traverse);
}

status_t BEntry::SetTo(const entry_ref* ref, bool traverse) {
    Unset();
    if (!ref || !ref->IsValid()) {
        return fStatus = B_BAD_VALUE;
    }
    return SetTo(ref->Path(), traverse);
}

status_t BEntry::SetTo(const BDirectory* dir, const char* path, bool traverse) {
    Unset();
    if (!dir || dir->InitCheck() != B_OK) {
        return fStatus = B_BAD_VALUE;
    }
    if (!path || !*path) {
        return fStatus = B_BAD_VALUE;
    }
    return SetTo(dir->ResolvePath(path).c_str(), traverse);
}

status_t BEntry::SetToPath(const std::string& path, bool traverse) {
    std::string resolved = traverse ? FollowLinks(path) : path;
    std::string parent = zplatform::ParentOf(resolved);
    // The folder is checked after links are followed, so with `traverse` it is the target's folder
    // that must exist. An empty parent means there is no folder above to check.
    if (!parent.empty() && !IsFolder(parent)) {
        return fStatus = B_ENTRY_NOT_FOUND;
    }
    if (zplatform::LeafOf(resolved).size() >= B_FILE_NAME_LENGTH) {
        return fStatus = B_NAME_TOO_LONG;
    }
    fPath = resolved;
    return fStatus = B_OK;
}

void BEntry::Unset() {
    fPath.clear();
    fStatus = B_NO_INIT;
}

bool BEntry::Exists() const {
    struct stat st;
    // lstat does not follow links, so a dangling link still counts as existing.
    return fStatus == B_OK && lstat(fPath.c_str(), &st) == 0;
}

status_t BEntry::GetStat(struct stat* st) const {
    if (!st) {
        return B_BAD_VALUE;
    }
    if (fStatus != B_OK) {
        return fStatus;
    }
    return lstat(fPath.c_str(), st) == 0 ? B_OK : errno_to_status(errno);
}

status_t BEntry::GetRef(entry_ref* ref) const {
    if (!ref) {
        return B_BAD_VALUE;
    }
    if (fStatus != B_OK) {
        return fStatus;
    }
    *ref = entry_ref(fPath.c_str());
    return B_OK;
}

status_t BEntry::GetPath(BPath* path) const {
    if (!path) {
        return B_BAD_VALUE;
    }
    if (fStatus != B_OK) {
        path->Unset();
        return fStatus;
    }
    return path->SetTo(fPath.c_str());
}

status_t BEntry::GetName(char* buffer) const {
    if (!buffer) {
        return B_BAD_VALUE;
    }
    if (fStatus != B_OK) {
        // The buffer becomes an empty string on failure, so a caller that ignores the status does
        // not read stale bytes.
        buffer[0] = '\0';
        return fStatus;
    }
    std::string leaf = zplatform::LeafOf(fPath);
    snprintf(buffer, B_FILE_NAME_LENGTH, "%s", leaf.c_str());
    return B_OK;
}

status_t BEntry::GetParent(BEntry* parent) const {
    if (!parent) {
        return B_BAD_VALUE;
    }
    if (fStatus != B_OK) {
        return fStatus;
    }
    std::string folder = zplatform::ParentOf(fPath);
    if (folder.empty()) {
        return B_ENTRY_NOT_FOUND;
    }
    return parent->SetTo(folder.c_str());
}

status_t BEntry::GetParent(BDirectory* parent) const {
    if (!parent) {
        return B_BAD_VALUE;
    }
    if (fStatus != B_OK) {
        return fStatus;
    }
    std::string folder = zplatform::ParentOf(fPath);
    if (folder.empty()) {
        return B_ENTRY_NOT_FOUND;
    }
    return parent->SetTo(folder.c_str());
}

status_t BEntry::Remove() {
    if (fStatus != B_OK) {
        return fStatus;
    }
    struct stat st;
    if (lstat(fPath.c_str(), &st) != 0) {
        return errno_to_status(errno);
    }
    // The type comes from lstat, so a link to a folder is unlinked itself and its target stays.
    // rmdir refuses a folder that still has entries.
    int result = S_ISDIR(st.st_mode) ? rmdir(fPath.c_str()) : unlink(fPath.c_str());
    if (result != 0) {
        return errno_to_status(errno);
    }
    zplatform::AttributeStore::EntryRemoved(fPath);
    return B_OK;
}

status_t BEntry::Rename(const char* path, bool clobber) {
    if (fStatus != B_OK) {
        return fStatus;
    }
    if (!path || !*path) {
        return B_BAD_VALUE;
    }
    // A relative path starts at the entry's own folder, not at the working directory: "/a/b"
    // renamed to "c" becomes "/a/c".
    std::string target = path[0] == '/'
                             ? zplatform::CleanPath(path)
                             : zplatform::CleanPath(zplatform::ParentOf(fPath) + "/" + path);
    // Renaming to the same path succeeds without touching the disk, even when nothing exists
    // there.
    if (target == fPath) {
        return B_OK;
    }
    // The lock is held from the rename until the store has been told, so code that takes the same
    // lock cannot see the new path with the old attributes.
    std::lock_guard<std::recursive_mutex> guard(zplatform::AttributeStore::Lock());
    int result = renameat2(AT_FDCWD, fPath.c_str(), AT_FDCWD, target.c_str(),
                           clobber ? 0 : RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL && !clobber) {
        // The file system cannot rename without replacing: check, then rename.
        struct stat st;
        if (lstat(target.c_str(), &st) == 0) {
            return B_FILE_EXISTS;
        }
        result = rename(fPath.c_str(), target.c_str());
    }
    if (result != 0) {
        return errno_to_status(errno);
    }
    zplatform::AttributeStore::EntryRenamed(fPath, target);
    // Reached only after success; a failed rename leaves the entry on its old path.
    fPath = target;
    return B_OK;
}

status_t BEntry::MoveTo(BDirectory* dir, const char* path, bool clobber) {
    if (fStatus != B_OK) {
        return fStatus;
    }
    if (!dir || dir->InitCheck() != B_OK) {
        return B_BAD_VALUE;
    }
    // Without `path` the leaf name is kept. Resolving it against `dir` first matters, since Rename
    // would place a relative name in the old folder.
    std::string leaf = path ? std::string(path) : zplatform::LeafOf(fPath);
    return Rename(dir->ResolvePath(leaf.c_str()).c_str(), clobber);
}

bool BEntry::operator==(const BEntry& other) const {
    // Entries that are not set are equal when their status is the same, and a set entry never
    // equals an unset one. Set entries compare by path text, so two hard links to one file differ.
    if (fStatus != B_OK || other.fStatus != B_OK) {
        return fStatus == other.fStatus;
    }
    return fPath == other.fPath;
}

status_t get_ref_for_path(const char* path, entry_ref* ref) {
    if (!path || !ref) {
        return B_BAD_VALUE;
    }
    // Links are not followed here, so the reference to a link names the link itself.
    BEntry entry(path);
    if (entry.InitCheck() != B_OK) {
        return entry.InitCheck();
    }
    return entry.GetRef(ref);
}
