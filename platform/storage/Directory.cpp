/*
 * Resolves paths against an open folder and uses them to find, create and list entries. Listing
 * works from a snapshot: the first request for a next entry reads and sorts the names, a cursor
 * then walks through them, and names that have vanished since are skipped. Rewind and Unset drop
 * the snapshot, so a later request reads the folder again. create_directory needs no object and
 * builds a whole chain of folders.
 */
#include "Directory.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AttributeStore.h"
#include "Entry.h"
#include "File.h"
#include "Path.h"

namespace {

// Uses lstat, so a link to a folder is judged as a link and not as a folder. Anything that is
// neither link nor folder, devices and sockets included, counts as a file.
bool MatchesFlavor(const std::string& path, int32 nodeFlags) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        return (nodeFlags & B_SYMLINK_NODE) != 0;
    }
    if (S_ISDIR(st.st_mode)) {
        return (nodeFlags & B_DIRECTORY_NODE) != 0;
    }
    return (nodeFlags & B_FILE_NODE) != 0;
}

} // namespace

BDirectory::BDirectory() : fCursor(0), fNamesRead(false) {}

// Delegating first gives the cursor and flag their values before SetTo runs; the outcome is read
// through InitCheck.
BDirectory::BDirectory(const char* path) : BDirectory() {
    SetTo(path);
}

BDirectory::BDirectory(const entry_ref* ref) : BDirectory() {
    SetTo(ref);
}

BDirectory::BDirectory(const BEntry* entry) : BDirectory() {
    SetTo(entry);
}

BDirectory::BDirectory(const BDirectory* dir, const char* path) : BDirectory() {
    SetTo(dir, path);
}

BDirectory::~BDirectory() {
    Unset();
}

status_t BDirectory::SetTo(const char* path) {
    Unset();
    if (!path) {
        return Fail(B_BAD_VALUE);
    }
    status_t status = OpenPath(path, O_RDONLY, true);
    if (status == B_OK) {
        Rewind();
    }
    return status;
}

status_t BDirectory::SetTo(const entry_ref* ref) {
    if (!ref || !ref->IsValid()) {
        return Fail(B_BAD_VALUE);
    }
    return SetTo(ref->Path());
}

status_t BDirectory::SetTo(const BEntry* entry) {
    entry_ref ref;
    if (!entry || entry->GetRef(&ref) != B_OK) {
        return Fail(B_BAD_VALUE);
    }
    return SetTo(&ref);
}

status_t BDirectory::SetTo(const BDirectory* dir, const char* path) {
    if (!dir || dir->InitCheck() != B_OK || !path) {
        return Fail(B_BAD_VALUE);
    }
    // The path is resolved into its own string before SetTo resets this object, so `dir` may be
    // this same directory.
    std::string resolved = dir->ResolvePath(path);
    return SetTo(resolved.c_str());
}

void BDirectory::Unset() {
    BNode::Unset();
    fNames.clear();
    fCursor = 0;
    fNamesRead = false;
}

std::string BDirectory::ResolvePath(const char* path) const {
    if (!path) {
        return NodePath();
    }
    // An absolute path ignores this folder, so FindEntry, CreateFile and CreateDirectory can reach
    // outside it.
    if (path[0] == '/') {
        return zplatform::CleanPath(path);
    }
    return zplatform::CleanPath(NodePath() + "/" + path);
}

status_t BDirectory::GetEntry(BEntry* entry) const {
    if (!entry) {
        return B_BAD_VALUE;
    }
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    return entry->SetTo(NodePath().c_str());
}

bool BDirectory::IsRootDirectory() const {
    return InitCheck() == B_OK && NodePath() == "/";
}

status_t BDirectory::FindEntry(const char* path, BEntry* entry, bool traverse) const {
    if (!path || !entry) {
        return B_BAD_VALUE;
    }
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    status_t status = entry->SetTo(ResolvePath(path).c_str(), traverse);
    // An entry can be set to a name that does not exist, so existence is tested separately, and
    // the entry is unset when nothing is there.
    if (status == B_OK && !entry->Exists()) {
        entry->Unset();
        status = B_ENTRY_NOT_FOUND;
    }
    return status;
}

bool BDirectory::Contains(const char* path, int32 nodeFlags) const {
    if (!path || InitCheck() != B_OK) {
        return false;
    }
    std::string resolved = ResolvePath(path);
    // The closing slash keeps "/a/bc" from counting as inside "/a/b". The root is already "/", and
    // adding another slash would match no path. Entries at any depth below the folder count.
    std::string folder = NodePath() == "/" ? "/" : NodePath() + "/";
    if (resolved.compare(0, folder.size(), folder) != 0 || resolved.size() == folder.size()) {
        return false;
    }
    return MatchesFlavor(resolved, nodeFlags);
}

bool BDirectory::Contains(const BEntry* entry, int32 nodeFlags) const {
    BPath path;
    if (!entry || entry->GetPath(&path) != B_OK) {
        return false;
    }
    return Contains(path.Path(), nodeFlags);
}

// Names come back sorted, as readdir gives no fixed order. A folder that cannot be opened gives an
// empty list.
std::vector<std::string> BDirectory::ReadNames() const {
    std::vector<std::string> names;
    DIR* folder = opendir(NodePath().c_str());
    if (!folder) {
        return names;
    }
    while (struct dirent* item = readdir(folder)) {
        std::string name = item->d_name;
        if (name == "." || name == ".." ||
            zplatform::AttributeStore::IsInternalName(name.c_str())) {
            continue;
        }
        names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

status_t BDirectory::NextExistingName(std::string* name) {
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    if (!fNamesRead) {
        fNames = ReadNames();
        fCursor = 0;
        fNamesRead = true;
    }
    while (fCursor < fNames.size()) {
        // The cursor moves on before the test, so a vanished name is passed over once and not
        // tried again. With lstat, a link whose target is missing still counts as existing.
        const std::string& candidate = fNames[fCursor++];
        struct stat st;
        if (lstat((NodePath() + "/" + candidate).c_str(), &st) == 0) {
            *name = candidate;
            return B_OK;
        }
    }
    return B_ENTRY_NOT_FOUND;
}

status_t BDirectory::GetNextEntry(BEntry* entry, bool traverse) {
    if (!entry) {
        return B_BAD_VALUE;
    }
    std::string name;
    status_t status = NextExistingName(&name);
    if (status != B_OK) {
        // At the end of the list the entry is cleared, so the caller does not keep the previous
        // one; GetNextRef leaves its ref as it was.
        entry->Unset();
        return status;
    }
    return entry->SetTo(ResolvePath(name.c_str()).c_str(), traverse);
}

status_t BDirectory::GetNextRef(entry_ref* ref) {
    if (!ref) {
        return B_BAD_VALUE;
    }
    std::string name;
    status_t status = NextExistingName(&name);
    if (status != B_OK) {
        return status;
    }
    *ref = entry_ref(ResolvePath(name.c_str()).c_str());
    return B_OK;
}

status_t BDirectory::Rewind() {
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    fNames.clear();
    fCursor = 0;
    fNamesRead = false;
    return B_OK;
}

// Reads the folder anew and leaves the cursor alone, so it can be called in the middle of a
// listing. An unusable directory returns its error code in place of a count.
int32 BDirectory::CountEntries() {
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    return static_cast<int32>(ReadNames().size());
}

status_t BDirectory::CreateFile(const char* path, BFile* file, bool failIfExists) {
    if (!path) {
        return B_BAD_VALUE;
    }
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    // Unless failIfExists is set, an existing file is opened and its contents erased.
    uint32 mode = B_READ_WRITE | B_CREATE_FILE | (failIfExists ? B_FAIL_IF_EXISTS : B_ERASE_FILE);
    BFile local;
    // The local object takes the caller's place when no BFile was passed, so the file is created
    // either way.
    BFile* target = file ? file : &local;
    return target->SetTo(ResolvePath(path).c_str(), mode);
}

status_t BDirectory::CreateDirectory(const char* path, BDirectory* dir) {
    if (!path) {
        return B_BAD_VALUE;
    }
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    std::string resolved = ResolvePath(path);
    // Creates one level only, and an existing folder is an error, unlike in create_directory.
    if (mkdir(resolved.c_str(), 0700) != 0) {
        return errno_to_status(errno);
    }
    return dir ? dir->SetTo(resolved.c_str()) : B_OK;
}

status_t create_directory(const char* path, mode_t mode) {
    if (!path || !*path) {
        return B_BAD_VALUE;
    }
    std::string clean = zplatform::CleanPath(path);
    struct stat st;
    if (stat(clean.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
    }
    std::string parent = zplatform::ParentOf(clean);
    // Recurses up to the nearest existing folder, then creates on the way back. For "/a/b/c" with
    // only "/a" present, "/a/b" is made first and "/a/b/c" after it.
    if (!parent.empty()) {
        status_t status = create_directory(parent.c_str(), mode);
        if (status != B_OK) {
            return status;
        }
    }
    // Another process may create the folder between the first stat and this call, so EEXIST is
    // accepted and the last stat confirms that it really is a folder.
    if (mkdir(clean.c_str(), mode) != 0 && errno != EEXIST) {
        return errno_to_status(errno);
    }
    return stat(clean.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}
