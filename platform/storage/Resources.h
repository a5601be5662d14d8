#pragma once
// BResources: data bound into the executable at build time (see
// cmake/ZaboResources.cmake). Each resource has a type code, an id, a name
// and its bytes. A BResources object set to the running executable's file (or
// taken from zplatform::ApplicationResources) hands them out; the bytes stay
// valid for the life of the program.

#include <cstddef>

#include "StorageDefs.h"

class BFile;
struct entry_ref;

class BResources {
public:
    BResources();
    // Reads the resources of `file`; only the running executable has any.
    explicit BResources(const BFile* file, bool clobber = false);
    BResources(const BResources&) = delete;
    BResources& operator=(const BResources&) = delete;
    ~BResources() = default;

    status_t SetTo(const BFile* file, bool clobber = false);
    // Binds the object to the running executable's resources.
    status_t SetToExecutable();
    void Unset();
    status_t InitCheck() const { return fStatus; }

    const void* LoadResource(type_code type, int32 id, size_t* outSize);
    const void* LoadResource(type_code type, const char* name, size_t* outSize);
    bool HasResource(type_code type, int32 id);
    bool HasResource(type_code type, const char* name);

    // A copy of the bytes made with malloc, which the caller frees.
    void* FindResource(type_code type, int32 id, size_t* outSize);
    void* FindResource(type_code type, const char* name, size_t* outSize);

    bool GetResourceInfo(int32 byIndex, type_code* typeFound, int32* idFound,
                         const char** nameFound, size_t* lengthFound);
    bool GetResourceInfo(type_code byType, int32 andIndex, int32* idFound, const char** nameFound,
                         size_t* lengthFound);
    bool GetResourceInfo(type_code byType, int32 andId, const char** nameFound,
                         size_t* lengthFound);
    bool GetResourceInfo(type_code byType, const char* andName, int32* idFound,
                         size_t* lengthFound);

private:
    status_t fStatus;
};

namespace zplatform {

// Adds one resource to the executable's table (called by the generated
// start-up code; a later entry of the same type and id replaces an earlier
// one). `data` must stay valid for the life of the program.
void RegisterResource(type_code type, int32 id, const char* name, const void* data, size_t size);

// The running executable's resources, one object for the whole program.
BResources* ApplicationResources();

// The running executable's file.
status_t GetExecutableRef(entry_ref* ref);

} // namespace zplatform
