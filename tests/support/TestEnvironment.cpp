/*
 * Keeps the home path that the test entry point stores before the tests run, and makes numbered
 * folders below it.
 */
#include "TestEnvironment.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zabo::test {

namespace {
std::string gHome;
std::atomic<int> gCounter{0};
} // namespace

void SetTestHome(const std::string& home) { gHome = home; }

const std::string& TestHome() { return gHome; }

std::string SourceDir() {
    const char* dir = std::getenv("ZABO_SOURCE_DIR");
    return dir ? dir : ZABO_SOURCE_DIR;
}

std::string MakeTempDir(const std::string& prefix) {
    // One counter serves every prefix, so "a" and then "b" give a-0 and b-1.
    std::filesystem::path dir =
        std::filesystem::path(gHome) / (prefix + "-" + std::to_string(gCounter++));
    std::filesystem::create_directories(dir);
    return dir.string();
}

} // namespace zabo::test
