/*
 * Maps a folder constant to a path taken from the environment, with fixed defaults when a variable
 * is unset or not absolute. FolderFor makes the choice, and the BPath version of find_directory
 * creates the folder if asked and stores the path. The character buffer version calls that one and
 * copies its result. Neither uses the volume argument.
 */
#include "FindDirectory.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "Directory.h"
#include "Path.h"

namespace {

std::string HomeFolder() {
    const char* home = getenv("HOME");
    if (home && home[0] == '/') {
        return home;
    }
    // Without a usable HOME the user database is asked. The result points to storage owned by the
    // C library, so it is copied into the returned string.
    struct passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "/";
}

// An XDG base folder: the variable when it holds an absolute path (the XDG
// rules ignore relative ones), else the default below the home folder.
std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = getenv(variable);
    if (value && value[0] == '/') {
        return value;
    }
    // With HOME at "/home/me" and XDG_CACHE_HOME unset, ".cache" gives "/home/me/.cache".
    return HomeFolder() + "/" + fallback;
}

std::string FolderFor(directory_which which) {
    switch (which) {
    case B_USER_DIRECTORY:
        return HomeFolder();
    case B_USER_CONFIG_DIRECTORY:
    case B_USER_SETTINGS_DIRECTORY:
        return XdgFolder("XDG_CONFIG_HOME", ".config");
    case B_USER_DATA_DIRECTORY:
        return XdgFolder("XDG_DATA_HOME", ".local/share");
    case B_USER_SOUNDS_DIRECTORY:
        return XdgFolder("XDG_DATA_HOME", ".local/share") + "/sounds";
    case B_USER_CACHE_DIRECTORY:
        return XdgFolder("XDG_CACHE_HOME", ".cache");
    case B_SYSTEM_TEMP_DIRECTORY: {
        const char* temp = getenv("TMPDIR");
        return temp && temp[0] == '/' ? temp : "/tmp";
    }
    }
    // An empty string marks a constant without a folder here; find_directory turns it into
    // B_BAD_VALUE.
    return std::string();
}

} // namespace

status_t find_directory(directory_which which, BPath* path, bool create, BVolume* /*volume*/) {
    if (!path) {
        return B_BAD_VALUE;
    }
    std::string folder = FolderFor(which);
    if (folder.empty()) {
        path->Unset();
        return B_BAD_VALUE;
    }
    if (create) {
        status_t status = create_directory(folder.c_str(), 0700);
        if (status != B_OK) {
            // The path is cleared on failure, so the caller is not left with a folder from an
            // earlier call.
            path->Unset();
            return status;
        }
    }
    return path->SetTo(folder.c_str());
}

status_t find_directory(directory_which which, dev_t /*volume*/, bool create, char* returnedPath,
                        int32 length) {
    if (!returnedPath || length <= 0) {
        return B_BAD_VALUE;
    }
    BPath path;
    status_t status = find_directory(which, &path, create);
    if (status != B_OK) {
        return status;
    }
    int written = snprintf(returnedPath, static_cast<size_t>(length), "%s", path.Path());
    // snprintf returns the full length without the terminator, so an equal value means truncation:
    // "/tmp" needs a `length` of 5, and with 4 the buffer holds "/tm" and the result is
    // B_NAME_TOO_LONG.
    return written < length ? B_OK : B_NAME_TOO_LONG;
}
