/*
 * Serves the resources registered by the running program from one table in memory.
 * RegisterResource fills the table, and BResources objects look things up in it. Such an object
 * holds only a status: SetTo allows lookups if the file is the running executable, SetToExecutable
 * allows them without a check, and all objects then see the same table. The Load methods hand out
 * the registered bytes themselves, the Find methods a copy.
 */
#include "Resources.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "EntryRef.h"
#include "File.h"

namespace {

struct Resource {
    type_code type;
    int32 id;
    std::string name;
    // Points to the bytes given at registration, which are not copied, so they must stay in place
    // as long as lookups can happen.
    const void* data;
    size_t size;
};

// The executable's table, kept in order of (type, id). Entries are never
// removed, so pointers into it stay valid (names handed out included).
class Registry {
public:
    // Created on first use, so resources can be registered from static initialisers in whatever
    // order these run.
    static Registry& Instance() {
        static Registry registry;
        return registry;
    }

    // A second resource with the same type and id replaces the first.
    void Add(Resource resource) {
        std::lock_guard<std::mutex> guard(fLock);
        fResources[{resource.type, resource.id}] = std::move(resource);
    }

    const Resource* FindById(type_code type, int32 id) {
        std::lock_guard<std::mutex> guard(fLock);
        auto found = fResources.find({type, id});
        return found == fResources.end() ? nullptr : &found->second;
    }

    // Names need not be unique. The walk follows the table's order, so among equal names of one
    // type the lowest id wins.
    const Resource* FindByName(type_code type, const char* name) {
        std::lock_guard<std::mutex> guard(fLock);
        for (const auto& entry : fResources) {
            if (entry.second.type == type && entry.second.name == name) {
                return &entry.second;
            }
        }
        return nullptr;
    }

    // The index-th resource, counting all (type 0) or those of one type.
    const Resource* FindByIndex(type_code type, bool anyType, int32 index) {
        std::lock_guard<std::mutex> guard(fLock);
        for (const auto& entry : fResources) {
            if (!anyType && entry.second.type != type) {
                continue;
            }
            // Only resources that pass the type test use up the index. With ids 5 and 9 of one
            // type followed by id 3 of a higher type, index 0 of the higher type gives id 3, as
            // does index 2 over all types.
            if (index-- == 0) {
                return &entry.second;
            }
        }
        return nullptr;
    }

private:
    std::mutex fLock;
    std::map<std::pair<type_code, int32>, Resource> fResources;
};

// An inode number is unique only within its device, so both must match.
bool SameNode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The caller owns the copy and releases it with free(). An empty resource still gets one byte, so
// that null means not found or out of memory and not an empty value. The size is set only on
// success.
void* CopyOf(const Resource& resource, size_t* outSize) {
    void* copy = malloc(resource.size > 0 ? resource.size : 1);
    if (copy && resource.size > 0) {
        memcpy(copy, resource.data, resource.size);
    }
    if (copy && outSize) {
        *outSize = resource.size;
    }
    return copy;
}

// Null outputs are skipped, which lets each GetResourceInfo overload pass null for what its caller
// already knows. The name points into the table and must not be freed.
void FillInfo(const Resource& resource, type_code* type, int32* id, const char** name,
              size_t* length) {
    if (type) {
        *type = resource.type;
    }
    if (id) {
        *id = resource.id;
    }
    if (name) {
        *name = resource.name.c_str();
    }
    if (length) {
        *length = resource.size;
    }
}

} // namespace

namespace zplatform {

void RegisterResource(type_code type, int32 id, const char* name, const void* data, size_t size) {
    // A missing name is stored as an empty string, since std::string cannot be built from null.
    Registry::Instance().Add(Resource{type, id, name ? name : "", data, size});
}

BResources* ApplicationResources() {
    // Built once, on the first call, and not deleted here, so it can still be used while static
    // objects are being destroyed at exit.
    static BResources* resources = [] {
        auto* object = new BResources;
        object->SetToExecutable();
        return object;
    }();
    return resources;
}

status_t GetExecutableRef(entry_ref* ref) {
    if (!ref) {
        return B_BAD_VALUE;
    }
    char path[PATH_MAX];
    // readlink does not terminate its result, so one byte is kept free for the zero added below.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return B_ENTRY_NOT_FOUND;
    }
    path[length] = '\0';
    *ref = entry_ref(path);
    return B_OK;
}

} // namespace zplatform

BResources::BResources() : fStatus(B_NO_INIT) {}

BResources::BResources(const BFile* file, bool clobber) : fStatus(B_NO_INIT) {
    SetTo(file, clobber);
}

// Compares the file with the running executable by device and inode, so another path to the same
// file is accepted too. A readable file that is not the executable gives B_BAD_DATA.
status_t BResources::SetTo(const BFile* file, bool /*clobber*/) {
    Unset();
    if (!file || file->InitCheck() != B_OK) {
        return fStatus = B_BAD_VALUE;
    }
    struct stat fileStat;
    struct stat executableStat;
    if (file->GetStat(&fileStat) != B_OK || stat("/proc/self/exe", &executableStat) != 0) {
        return fStatus = B_ERROR;
    }
    // Only the running program carries resources; other files have none.
    return fStatus = SameNode(fileStat, executableStat) ? B_OK : B_BAD_DATA;
}

status_t BResources::SetToExecutable() {
    Unset();
    return fStatus = B_OK;
}

// Clears only this object's status; the shared table and pointers already handed out are
// unaffected.
void BResources::Unset() {
    fStatus = B_NO_INIT;
}

namespace {

// Lookups of an object in state `status`: nothing unless it is set.
const Resource* Lookup(status_t status, type_code type, int32 id) {
    return status == B_OK ? Registry::Instance().FindById(type, id) : nullptr;
}

const Resource* Lookup(status_t status, type_code type, const char* name) {
    return status == B_OK && name ? Registry::Instance().FindByName(type, name) : nullptr;
}

} // namespace

// The result is the registered data itself, so the caller must not free it. When nothing is found,
// `outSize` keeps its old value.
const void* BResources::LoadResource(type_code type, int32 id, size_t* outSize) {
    const Resource* resource = Lookup(fStatus, type, id);
    if (resource && outSize) {
        *outSize = resource->size;
    }
    return resource ? resource->data : nullptr;
}

const void* BResources::LoadResource(type_code type, const char* name, size_t* outSize) {
    const Resource* resource = Lookup(fStatus, type, name);
    if (resource && outSize) {
        *outSize = resource->size;
    }
    return resource ? resource->data : nullptr;
}

bool BResources::HasResource(type_code type, int32 id) {
    return Lookup(fStatus, type, id) != nullptr;
}

bool BResources::HasResource(type_code type, const char* name) {
    return Lookup(fStatus, type, name) != nullptr;
}

// Unlike LoadResource, this gives a copy that the caller may change and must free.
void* BResources::FindResource(type_code type, int32 id, size_t* outSize) {
    const Resource* resource = Lookup(fStatus, type, id);
    return resource ? CopyOf(*resource, outSize) : nullptr;
}

void* BResources::FindResource(type_code type, const char* name, size_t* outSize) {
    const Resource* resource = Lookup(fStatus, type, name);
    return resource ? CopyOf(*resource, outSize) : nullptr;
}

// Counts over all types, in order of type and then id, so raising the index from 0 until the
// result is false visits each resource. The outputs are untouched on false.
bool BResources::GetResourceInfo(int32 byIndex, type_code* typeFound, int32* idFound,
                                 const char** nameFound, size_t* lengthFound) {
    const Resource* resource = fStatus == B_OK && byIndex >= 0
                                   ? Registry::Instance().FindByIndex(0, true, byIndex)
                                   : nullptr;
    if (resource) {
        FillInfo(*resource, typeFound, idFound, nameFound, lengthFound);
    }
    return resource != nullptr;
}

// Here the number is a position among the resources of `byType`, not an id. The overload without
// `idFound` takes the id instead, so the argument list decides how the number is read.
bool BResources::GetResourceInfo(type_code byType, int32 andIndex, int32* idFound,
                                 const char** nameFound, size_t* lengthFound) {
    const Resource* resource = fStatus == B_OK && andIndex >= 0
                                   ? Registry::Instance().FindByIndex(byType, false, andIndex)
                                   : nullptr;
    if (resource) {
        FillInfo(*resource, nullptr, idFound, nameFound, lengthFound);
    }
    return resource != nullptr;
}

bool BResources::GetResourceInfo(type_code byType, int32 andId, const char** nameFound,
                                 size_t* lengthFound) {
    const Resource* resource = Lookup(fStatus, byType, andId);
    if (resource) {
        FillInfo(*resource, nullptr, nullptr, nameFound, lengthFound);
    }
    return resource != nullptr;
}

// With several resources of this name, the id returned is the lowest.
bool BResources::GetResourceInfo(type_code byType, const char* andName, int32* idFound,
                                 size_t* lengthFound) {
    const Resource* resource = Lookup(fStatus, byType, andName);
    if (resource) {
        FillInfo(*resource, nullptr, idFound, nullptr, lengthFound);
    }
    return resource != nullptr;
}
