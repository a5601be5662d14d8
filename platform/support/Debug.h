#pragma once
// The debug-print facility. Trace lines go to standard output, only while the
// flag is on (off at start). PRINT takes its printf arguments in double
// parentheses, as on BeOS: PRINT(("Socket: %d.\n", fd)).

#include "SupportDefs.h"

// Sets the flag and returns its previous value.
bool _setDebugFlag(bool on);
bool _debugFlag();
// Writes a formatted trace line when the flag is on; returns the bytes written.
int _debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int _sPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define PRINT(ARGS) _debugPrintf ARGS
#define SERIAL_PRINT(ARGS) _sPrintf ARGS
#define PRINT_OBJECT(OBJ)                                                                          \
    do {                                                                                           \
        if (_debugFlag()) {                                                                        \
            (OBJ).PrintToStream();                                                                 \
        }                                                                                          \
    } while (0)
#define SET_DEBUG_ENABLED(FLAG) _setDebugFlag(FLAG)
#define IS_DEBUG_ENABLED() _debugFlag()
