#pragma once
// entry_ref: a reference to a file-system entry. Linux cannot resolve Be's
// (device, directory inode, name) triple back to a path, so the reference keeps
// the entry's absolute path; `name` always points at the leaf inside it.

#include <string>

#include "SupportDefs.h"

struct entry_ref {
    entry_ref() { Reset(""); }
    explicit entry_ref(const char* absolutePath) { Reset(absolutePath ? absolutePath : ""); }
    entry_ref(const entry_ref& other) { Reset(other.path.c_str()); }
    entry_ref& operator=(const entry_ref& other) {
        if (this != &other) {
            Reset(other.path.c_str());
        }
        return *this;
    }

    bool operator==(const entry_ref& other) const { return path == other.path; }
    bool operator!=(const entry_ref& other) const { return path != other.path; }

    bool IsValid() const { return !path.empty(); }
    const char* Path() const { return path.c_str(); }

    // Replaces the leaf name, keeping the folder.
    status_t set_name(const char* leaf) {
        if (!leaf) {
            return B_BAD_VALUE;
        }
        std::string::size_type slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        Reset((folder + leaf).c_str());
        return B_OK;
    }

    std::string path;
    const char* name = nullptr;

private:
    void Reset(const char* absolutePath) {
        path = absolutePath;
        std::string::size_type slash = path.rfind('/');
        name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    }
};
