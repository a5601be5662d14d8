/*
 * Builds and takes apart absolute paths by working on their text. The SetTo overloads for
 * directories, entries and refs lead to the one for strings, which joins the leaf, checks the
 * length and cleans the result with CleanPath. The disk is consulted only for the working folder
 * and, when normalizing, for links in the parent folder. Since a set path is clean, the other
 * methods can rely on a leading slash and no trailing one except for the root.
 */
#include "Path.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "Directory.h"
#include "Entry.h"

namespace zplatform {

namespace {

std::string WorkingFolder() {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer)) {
        return buffer;
    }
    return "/";
}

} // namespace

// Splits at the slashes and keeps a stack of names, where ".." takes the last one off.
// "/a/./b//../c" goes from a to a, b, back to a, then to a, c and gives "/a/c". At the root ".."
// has no effect. Because this works by name, ".." after a symbolic link removes the link's name
// and does not go to its target's parent.
std::string CleanPath(const std::string& path) {
    if (path.empty()) {
        return std::string();
    }
    std::string absolute = path[0] == '/' ? path : WorkingFolder() + "/" + path;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t slash = absolute.find('/', start);
        if (slash == std::string::npos) {
            slash = absolute.size();
        }
        std::string part = absolute.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string clean;
    for (const std::string& part : parts) {
        clean += "/" + part;
    }
    return clean.empty() ? "/" : clean;
}

// "/a/b" gives "/a" and "/a" gives "/". The root gives an empty string, which callers take as
// having no parent.
std::string ParentOf(const std::string& cleanPath) {
    size_t slash = cleanPath.rfind('/');
    if (slash == std::string::npos || cleanPath == "/") {
        return std::string();
    }
    return slash == 0 ? "/" : cleanPath.substr(0, slash);
}

std::string LeafOf(const std::string& cleanPath) {
    size_t slash = cleanPath.rfind('/');
    return slash == std::string::npos ? cleanPath : cleanPath.substr(slash + 1);
}

} // namespace zplatform

namespace {

// Resolves symbolic links in the folder part of a clean path, where it exists.
std::string ResolveFolders(const std::string& cleanPath) {
    // The leaf is left as it is, so a path to a symbolic link still names the link, and a leaf
    // that does not exist yet is accepted.
    std::string parent = zplatform::ParentOf(cleanPath);
    if (parent.empty()) {
        return cleanPath;
    }
    char* real = realpath(parent.c_str(), nullptr);
    if (!real) {
        return cleanPath;
    }
    std::string resolved = real;
    // With a null buffer realpath allocates its result, which has to be freed here.
    free(real);
    return zplatform::CleanPath(resolved + "/" + zplatform::LeafOf(cleanPath));
}

} // namespace

BPath::BPath() : fStatus(B_NO_INIT) {}

BPath::BPath(const char* dir, const char* leaf, bool normalize) : fStatus(B_NO_INIT) {
    SetTo(dir, leaf, normalize);
}

BPath::BPath(const BDirectory* dir, const char* leaf, bool normalize) : fStatus(B_NO_INIT) {
    SetTo(dir, leaf, normalize);
}

BPath::BPath(const BEntry* entry) : fStatus(B_NO_INIT) {
    SetTo(entry);
}

BPath::BPath(const entry_ref* ref) : fStatus(B_NO_INIT) {
    SetTo(ref);
}

BPath& BPath::operator=(const char* path) {
    if (path) {
        SetTo(path);
    } else {
        Unset();
    }
    return *this;
}

// Unset runs first and clears fPath, so `path` and `leaf` must not point into this object's own
// string.
status_t BPath::SetTo(const char* path, const char* leaf, bool normalize) {
    Unset();
    if (!path || !*path) {
        return fStatus = B_BAD_VALUE;
    }
    std::string joined = path;
    if (leaf) {
        if (leaf[0] == '/') {
            return fStatus = B_BAD_VALUE;
        }
        joined += "/";
        joined += leaf;
    }
    // The limit applies to the joined text as given, before the working folder is added or any
    // part is removed.
    if (joined.size() >= B_PATH_NAME_LENGTH) {
        return fStatus = B_NAME_TOO_LONG;
    }
    fPath = zplatform::CleanPath(joined);
    if (normalize) {
        fPath = ResolveFolders(fPath);
    }
    return fStatus = B_OK;
}

status_t BPath::SetTo(const BDirectory* dir, const char* leaf, bool normalize) {
    Unset();
    if (!dir || dir->InitCheck() != B_OK) {
        return fStatus = B_BAD_VALUE;
    }
    BEntry entry;
    status_t status = dir->GetEntry(&entry);
    if (status != B_OK) {
        return fStatus = status;
    }
    BPath folder(&entry);
    if (folder.InitCheck() != B_OK) {
        return fStatus = folder.InitCheck();
    }
    return SetTo(folder.Path(), leaf, normalize);
}

status_t BPath::SetTo(const BEntry* entry) {
    Unset();
    if (!entry) {
        return fStatus = B_BAD_VALUE;
    }
    entry_ref ref;
    status_t status = entry->GetRef(&ref);
    if (status != B_OK) {
        return fStatus = status;
    }
    return SetTo(&ref);
}

status_t BPath::SetTo(const entry_ref* ref) {
    Unset();
    if (!ref || !ref->IsValid()) {
        return fStatus = B_BAD_VALUE;
    }
    return SetTo(ref->Path());
}

void BPath::Unset() {
    fPath.clear();
    fStatus = B_NO_INIT;
}

// A null path changes nothing, and an absolute one is refused with this path kept. An error from
// SetTo, such as a name that is too long, leaves the object unset.
status_t BPath::Append(const char* path, bool normalize) {
    if (fStatus != B_OK) {
        return fStatus;
    }
    if (!path) {
        return B_OK;
    }
    if (path[0] == '/') {
        return B_BAD_VALUE;
    }
    // The copy is needed because SetTo clears fPath before it reads its argument.
    std::string base = fPath;
    return SetTo(base.c_str(), path, normalize);
}

const char* BPath::Path() const {
    return fStatus == B_OK ? fPath.c_str() : nullptr;
}

const char* BPath::Leaf() const {
    if (fStatus != B_OK) {
        return nullptr;
    }
    // For "/a/b" the last slash is at 2, so the result points to "b"; for "/" it points to the
    // final zero. The pointer goes into fPath and is good only until the path changes.
    return fPath.c_str() + fPath.rfind('/') + 1;
}

status_t BPath::GetParent(BPath* parent) const {
    if (!parent) {
        return B_BAD_VALUE;
    }
    if (fStatus != B_OK) {
        return fStatus;
    }
    // The folder is a separate string, so `parent` may be this same object.
    std::string folder = zplatform::ParentOf(fPath);
    if (folder.empty()) {
        parent->Unset();
        return B_ENTRY_NOT_FOUND;
    }
    return parent->SetTo(folder.c_str());
}

bool BPath::operator==(const BPath& other) const {
    return fStatus == other.fStatus && fPath == other.fPath;
}

// A null pointer equals a path that is not set. The given text is not cleaned first, so "/a/" does
// not equal a path holding "/a".
bool BPath::operator==(const char* path) const {
    if (!path) {
        return fStatus != B_OK;
    }
    return fStatus == B_OK && fPath == path;
}
