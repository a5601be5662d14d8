#pragma once
// zplatform::AttributeStore: where node attributes are kept, by path.
// BNode and AtomicFileWriter use it; other code uses BNode.
//
// First choice: user extended attributes. Where the file system answers
// ENOTSUP, a companion file with the same name in the hidden folder
// ".zabo-attributes" of the containing folder holds the entries.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "StorageDefs.h"

namespace zplatform {

struct StoredAttribute {
    type_code type = 0;
    std::vector<uint8_t> data;
};

class AttributeStore {
public:
    static constexpr const char* kCompanionFolder = ".zabo-attributes";
    static constexpr const char* kTemporaryMarker = ".zabo-tmp-";

    static status_t Get(const std::string& path, const std::string& name, StoredAttribute* out);
    static status_t Put(const std::string& path, const std::string& name,
                        const StoredAttribute& attribute);
    static status_t Remove(const std::string& path, const std::string& name);
    // The names in byte order.
    static status_t List(const std::string& path, std::vector<std::string>* names);

    // Copies every attribute of `from` onto `to` before `to` is renamed over
    // `from` (nothing to do for the companion store, which goes by name).
    static status_t CarryOver(const std::string& from, const std::string& to);
    // Keeps companion entries in step with entries renamed or removed.
    static void EntryRenamed(const std::string& from, const std::string& to);
    static void EntryRemoved(const std::string& path);

    // True for the kit's own helper names (companion folder, temporary files).
    static bool IsInternalName(const char* leaf);
    // A checked attribute name: B_BAD_VALUE for null or empty, B_NAME_TOO_LONG.
    static status_t CheckName(const char* name);

    // Held by every change of attributes and by the commit of a rewrite, so a
    // setting written while a body is replaced is never lost.
    static std::recursive_mutex& Lock();

    // Test switch: store every attribute in companion files, as on a file
    // system without user extended attributes.
    static void SetCompanionForced(bool forced);
    static bool CompanionForced();
};

} // namespace zplatform
