#pragma once
// find_directory: the well-known folders, mapped onto the XDG base folders.

#include "StorageDefs.h"

class BPath;
class BVolume;

enum directory_which {
    B_USER_DIRECTORY = 3000,        // $HOME
    B_USER_CONFIG_DIRECTORY,        // $XDG_CONFIG_HOME (default ~/.config)
    B_USER_SETTINGS_DIRECTORY,      // $XDG_CONFIG_HOME (default ~/.config)
    B_USER_DATA_DIRECTORY,          // $XDG_DATA_HOME (default ~/.local/share)
    B_USER_SOUNDS_DIRECTORY,        // $XDG_DATA_HOME/sounds
    B_USER_CACHE_DIRECTORY,         // $XDG_CACHE_HOME (default ~/.cache)
    B_SYSTEM_TEMP_DIRECTORY = 1100, // $TMPDIR (default /tmp)
};

// Sets `path` to the folder; with `create`, missing folders are made (0700).
status_t find_directory(directory_which which, BPath* path, bool create = false,
                        BVolume* volume = nullptr);
// The same into a character buffer of `length` bytes.
status_t find_directory(directory_which which, dev_t volume, bool create, char* returnedPath,
                        int32 length);
