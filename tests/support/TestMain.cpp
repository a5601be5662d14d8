// Test entry point: every test process gets its own temporary HOME and XDG
// folders, so no test touches the real settings of whoever runs it and test
// programs can run side by side.
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace zabo::test {
void SetTestHome(const std::string& home);
}

int main(int argc, char** argv) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zabo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        return 2;
    }
    const std::string home = pattern;
    std::filesystem::create_directories(home + "/.config");
    std::filesystem::create_directories(home + "/.local/share");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    zabo::test::SetTestHome(home);

    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();

    if (!std::getenv("ZABO_KEEP_TEST_HOME")) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    return result;
}
