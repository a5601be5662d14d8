#pragma once
// attr_info: the type and size of one node attribute.

#include <sys/types.h>

#include "SupportDefs.h"

struct attr_info {
    uint32 type;
    off_t size;
};
