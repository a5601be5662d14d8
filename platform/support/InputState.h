#pragma once
// modifiers() and idle_time(): the keyboard modifier state and the time since
// the user last touched the input devices. The interface kit supplies the real
// sources through the setters below; until then modifiers() is 0 and
// idle_time() is the time since the process started or since the last
// NoteUserInput() call.

#include "SupportDefs.h"

uint32 modifiers();
bigtime_t idle_time();

namespace zplatform {

using ModifiersHook = uint32 (*)();
using IdleTimeHook = bigtime_t (*)();

// A null hook restores the default.
void SetModifiersHook(ModifiersHook hook);
void SetIdleTimeHook(IdleTimeHook hook);

// Records that the application saw an input event now (feeds the default idle time).
void NoteUserInput();
// Microseconds since the last NoteUserInput() (or process start).
bigtime_t TimeSinceNotedInput();

} // namespace zplatform
