/*
 * Turns objects into archives and back through a process-wide map from class name to instantiation
 * function. Archiving stores the object's demangled type name under "class"; instantiating walks
 * those entries, takes the function of the first name found in the map and calls it with the
 * archive. Names must match exactly between the two directions, which is why namespaces are
 * stripped from the recorded name just as they are absent from a registered one. The map and the
 * cache of demangled names each have their own mutex.
 */
#include "Archivable.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

#include "Message.h"

namespace {

struct ClassRegistry {
    std::mutex mutex;
    std::map<std::string, instantiation_func> functions;
};

ClassRegistry& Registry() {
    static ClassRegistry* registry = new ClassRegistry; // used from static initialisers
    return *registry;
}

// The class name without namespaces, as Be class names are written
// ("TrayIcon", also for a class inside a namespace).
std::string Demangle(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string full = status == 0 && name ? std::string(name.get()) : std::string(mangled);
    // The search for the last "::" starts at the first '<', so scopes inside template arguments
    // are ignored: "ns::List<a::B>" gives "List<a::B>", not "B>". Without a '<' the start is npos
    // and the whole name is searched.
    size_t scope = full.rfind("::", full.find('<'));
    return scope == std::string::npos ? full : full.substr(scope + 2);
}

} // namespace

BArchivable::BArchivable() = default;
BArchivable::BArchivable(BMessage*) {}
BArchivable::~BArchivable() = default;

status_t BArchivable::Archive(BMessage* into, bool) const {
    if (!into) {
        return B_BAD_VALUE;
    }
    return into->AddString("class", zplatform::ArchiveClassName(*this));
}

BArchivable* BArchivable::Instantiate(BMessage*) {
    return nullptr;
}

bool validate_instantiation(BMessage* from, const char* className) {
    if (from && className) {
        const char* name = nullptr;
        // A derived class may add its own name beside its base's, so each "class" entry is tried
        // until FindString fails at the first missing index.
        for (int32 i = 0; from->FindString("class", i, &name) == B_OK; ++i) {
            if (std::string(name) == className) {
                return true;
            }
        }
    }
    errno = B_MISMATCHED_VALUES;
    return false;
}

instantiation_func find_instantiation_func(const char* className) {
    if (!className) {
        return nullptr;
    }
    ClassRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    auto it = registry.functions.find(className);
    return it == registry.functions.end() ? nullptr : it->second;
}

instantiation_func find_instantiation_func(BMessage* archive) {
    const char* name = nullptr;
    for (int32 i = 0; archive && archive->FindString("class", i, &name) == B_OK; ++i) {
        // Unregistered names are passed over: with entries "MyView" and "BView" and only "BView"
        // registered, the result is BView's function. The registry mutex is taken anew for each
        // name.
        if (instantiation_func function = find_instantiation_func(name)) {
            return function;
        }
    }
    return nullptr;
}

BArchivable* instantiate_object(BMessage* from, int32* imageID) {
    // The image id is reported as -1 whether or not a class is found, since lookup goes through
    // the registry alone.
    if (imageID) {
        *imageID = -1;
    }
    instantiation_func function = find_instantiation_func(from);
    if (!function) {
        errno = B_BAD_VALUE;
        return nullptr;
    }
    return function(from);
}

BArchivable* instantiate_object(BMessage* from) {
    return instantiate_object(from, nullptr);
}

namespace zplatform {

bool RegisterArchivableClass(const char* className, instantiation_func function) {
    if (!className || !function) {
        return false;
    }
    ClassRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    // Registering a name again replaces the earlier function.
    registry.functions[className] = function;
    return true;
}

const char* ArchiveClassName(const BArchivable& object) {
    // Demangled names are computed once per type and kept for the process.
    static std::mutex mutex;
    static auto* names = new std::map<std::string, std::string>;
    const char* mangled = typeid(object).name();
    std::lock_guard<std::mutex> guard(mutex);
    auto it = names->find(mangled);
    if (it == names->end()) {
        it = names->emplace(mangled, Demangle(mangled)).first;
    }
    // The pointer outlives the lock because entries are never erased or changed, and a std::map
    // does not move its nodes when others are inserted.
    return it->second.c_str();
}

} // namespace zplatform
