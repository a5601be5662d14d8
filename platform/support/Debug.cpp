/*
 * Gates printf-style tracing behind one atomic flag: both print functions wrap their arguments in
 * a va_list and hand it to VPrint, which does the check and the output.
 */
#include "Debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<bool> gDebugFlag{false};

int VPrint(const char* format, va_list args) {
    if (!gDebugFlag.load(std::memory_order_relaxed) || !format) {
        return 0;
    }
    // The flush pushes the trace line out at once; an output error shows as a negative result.
    int written = std::vprintf(format, args);
    std::fflush(stdout);
    return written;
}
} // namespace

bool _setDebugFlag(bool on) {
    return gDebugFlag.exchange(on);
}

bool _debugFlag() {
    return gDebugFlag.load();
}

int _debugPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = VPrint(format, args);
    va_end(args);
    return written;
}

int _sPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = VPrint(format, args);
    va_end(args);
    return written;
}
