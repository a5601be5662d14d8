/*
 * Checks that the debug print macros write to standard output only while the debug flag is on, and
 * that modifiers() and idle_time() follow installed hooks and return to their defaults once these
 * are removed.
 */
#include <Debug.h>
#include <InputState.h>
#include <OS.h>

#include <gtest/gtest.h>

namespace {

TEST(DebugPrint, TraceLinesAppearOnlyWhileTheFlagIsOn) {
    EXPECT_FALSE(_debugFlag()); // off at start
    testing::internal::CaptureStdout();
    // The inner parentheses carry the format and its values through the macro as one argument.
    PRINT(("hidden %d\n", 1));
    // The setter returns the previous state, not the new one.
    EXPECT_FALSE(_setDebugFlag(true));
    PRINT(("Socket: %d.\n", 7));
    SERIAL_PRINT(("~protoICQ\n"));
    EXPECT_TRUE(_setDebugFlag(false));
    PRINT(("hidden again\n"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Socket: 7.\n~protoICQ\n");
}

uint32 ShiftHeld() {
    return 0x1;
}
bigtime_t TenSeconds() {
    return 10000000;
}

TEST(InputState, DefaultsAndHooks) {
    EXPECT_EQ(modifiers(), 0u);
    zplatform::NoteUserInput();
    bigtime_t idle = idle_time();
    EXPECT_GE(idle, 0);
    EXPECT_LT(idle, 5000000);
    snooze(2000);
    EXPECT_GE(idle_time(), 2000);

    zplatform::SetModifiersHook(ShiftHeld);
    zplatform::SetIdleTimeHook(TenSeconds);
    EXPECT_EQ(modifiers(), 0x1u);
    EXPECT_EQ(idle_time(), 10000000);
    zplatform::SetModifiersHook(nullptr);
    zplatform::SetIdleTimeHook(nullptr);
    EXPECT_EQ(modifiers(), 0u);
    EXPECT_LT(idle_time(), 5000000);
}

} // namespace
