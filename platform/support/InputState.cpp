/*
 * Keeps two replaceable hooks and a last-input timestamp in atomics, so setters and readers may
 * run on different threads; without an idle hook the answer comes from the timestamp.
 */
#include "InputState.h"

#include <atomic>

#include "OS.h"

namespace {
std::atomic<zplatform::ModifiersHook> gModifiersHook{nullptr};
std::atomic<zplatform::IdleTimeHook> gIdleTimeHook{nullptr};
std::atomic<bigtime_t> gLastInput{system_time()};
} // namespace

uint32 modifiers() {
    // Loaded once, so a hook cleared by another thread between the test and the call cannot lead
    // to a null call.
    zplatform::ModifiersHook hook = gModifiersHook.load();
    return hook ? hook() : 0;
}

bigtime_t idle_time() {
    zplatform::IdleTimeHook hook = gIdleTimeHook.load();
    return hook ? hook() : zplatform::TimeSinceNotedInput();
}

namespace zplatform {

void SetModifiersHook(ModifiersHook hook) {
    gModifiersHook.store(hook);
}
void SetIdleTimeHook(IdleTimeHook hook) {
    gIdleTimeHook.store(hook);
}
void NoteUserInput() {
    gLastInput.store(system_time());
}
bigtime_t TimeSinceNotedInput() {
    return system_time() - gLastInput.load();
}

} // namespace zplatform
