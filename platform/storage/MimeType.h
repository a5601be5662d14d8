#pragma once
// BMimeType: a MIME type string ("supertype/subtype"), compared without
// regard to case, and the guessing of a file's type.

#include <string>

#include "StorageDefs.h"

struct entry_ref;

enum : type_code {
    B_MIME_STRING_TYPE = 'MIMS',
};

// The type of web bookmark files.
#define B_BOOKMARK_MIME_TYPE "application/x-vnd.Be-bookmark"

class BMimeType {
public:
    BMimeType();
    BMimeType(const char* type);
    BMimeType(const BMimeType& other) = default;
    BMimeType& operator=(const BMimeType& other) = default;
    ~BMimeType() = default;

    status_t SetTo(const char* type);
    void Unset();
    status_t InitCheck() const { return fStatus; }

    // The type string; null while not initialised.
    const char* Type() const;
    bool IsValid() const { return fStatus == B_OK; }
    bool IsSupertypeOnly() const;
    status_t GetSupertype(BMimeType* supertype) const;
    // True for the same type, and for a supertype-only object and its subtypes.
    bool Contains(const BMimeType* type) const;

    bool operator==(const BMimeType& other) const;
    bool operator==(const char* type) const;

    static bool IsValid(const char* type);

    // Guesses from the file: its stored type attribute, then whether it is a
    // bookmark (.url file, or .desktop file of Type=Link), then its contents
    // and name.
    static status_t GuessMimeType(const entry_ref* file, BMimeType* type);
    // Guesses from data bytes alone, or from a file name alone.
    static status_t GuessMimeType(const void* buffer, int32 length, BMimeType* type);
    static status_t GuessMimeType(const char* filename, BMimeType* type);

private:
    std::string fType;
    status_t fStatus;
};

namespace zplatform {

// Whether `path` is a web bookmark file of the Linux desktops: a ".url" file,
// or a ".desktop" file whose [Desktop Entry] has Type=Link.
bool IsBookmarkFile(const std::string& path);
// The URL that such a file points to; false when it is none or has no URL.
bool ReadBookmarkUrl(const std::string& path, std::string* url);

} // namespace zplatform
