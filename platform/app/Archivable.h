#pragma once
// Archiving: an object writes itself into a message (Archive) and a class's
// static Instantiate rebuilds it. Archive records the object's class name in
// the string field "class"; instantiate_object finds the class in a registry
// of instantiation functions filled by ZPLATFORM_REGISTER_ARCHIVABLE (or
// zplatform::RegisterArchivableClass), so a view archived here can be rebuilt
// anywhere in this process. The "add_on" field is not needed for lookup.

#include <SupportDefs.h>

class BMessage;

class BArchivable {
public:
    BArchivable();
    explicit BArchivable(BMessage* from);
    virtual ~BArchivable();

    // Adds "class" = this object's class name.
    virtual status_t Archive(BMessage* into, bool deep = true) const;
    static BArchivable* Instantiate(BMessage* from);
};

typedef BArchivable* (*instantiation_func)(BMessage* archive);

// Builds an object from an archive, using the first class name in "class"
// that is registered. Null (errno B_BAD_VALUE) when none is.
BArchivable* instantiate_object(BMessage* from);
BArchivable* instantiate_object(BMessage* from, int32* imageID);
// True when one of the archive's "class" entries is className; otherwise
// false, with errno set to B_MISMATCHED_VALUES.
bool validate_instantiation(BMessage* from, const char* className);
instantiation_func find_instantiation_func(const char* className);
instantiation_func find_instantiation_func(BMessage* archive);

namespace zplatform {
// Registers className's instantiation function; returns true so that it can
// initialise a static.
bool RegisterArchivableClass(const char* className, instantiation_func function);
// The class name that Archive records for an object: its type's name without
// namespaces.
const char* ArchiveClassName(const BArchivable& object);
} // namespace zplatform

// Put in the class's .cpp at namespace scope: ZPLATFORM_REGISTER_ARCHIVABLE(TrayIcon);
#define ZPLATFORM_REGISTER_ARCHIVABLE(CLASS)                                                       \
    [[maybe_unused]] static const bool zplatformRegistered_##CLASS =                               \
        zplatform::RegisterArchivableClass(#CLASS, &CLASS::Instantiate)
