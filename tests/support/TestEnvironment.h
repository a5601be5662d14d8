#pragma once

#include <string>

namespace zabo::test {

// The temporary folder that this test process uses as HOME; XDG_CONFIG_HOME is
// <home>/.config and XDG_DATA_HOME is <home>/.local/share.
const std::string& TestHome();

// Root of the source tree (for fixtures under tests/), from ZABO_SOURCE_DIR.
std::string SourceDir();

// A fresh, empty folder below TestHome(), unique within the process.
std::string MakeTempDir(const std::string& prefix = "tmp");

} // namespace zabo::test
