#pragma once
// BStatable: what BEntry and BNode can tell about the node behind them.

#include <ctime>
#include <sys/stat.h>

#include "SupportDefs.h"

class BStatable {
public:
    virtual ~BStatable() = default;

    virtual status_t GetStat(struct stat* st) const = 0;

    bool IsFile() const;
    bool IsDirectory() const;
    bool IsSymLink() const;

    status_t GetSize(off_t* size) const;
    status_t GetModificationTime(time_t* mtime) const;
    status_t GetPermissions(mode_t* permissions) const;
};
