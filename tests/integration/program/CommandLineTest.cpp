// The program's command line: help, version and refusal of unknown options,
// each answered without starting a session or opening a window.
#include "ZaboVersion.h"

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    std::string output; // standard output and standard error together
    int exitCode = -1;
};

Outcome RunProgram(const std::string& arguments) {
    Outcome outcome;
    const std::string command = std::string(ZABO_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return outcome;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        outcome.output += buffer;
    }
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(CommandLine, HelpVersionAndUnknownOptions) {
    struct {
        const char* arguments;
        int exitCode;
        std::string expected;
    } const cases[] = {
        {"--version", 0, std::string("zabo-icq ") + ZABO_VERSION + "\n"},
        {"--help", 0, "Usage: zabo-icq [OPTION]"},
        {"--bogus", 2, "zabo-icq: unknown option '--bogus'"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = RunProgram(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments;
        EXPECT_EQ(outcome.output.rfind(c.expected, 0), 0u) << c.arguments << ": " << outcome.output;
    }
}

} // namespace
