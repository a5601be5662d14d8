#pragma once
// Small file helpers for the storage tests, written with plain POSIX calls so
// that they check the kit rather than lean on it.

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TestEnvironment.h"

namespace storage_test {

inline void WriteRaw(const std::string& path, const std::string& contents) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        ssize_t ignored = write(fd, contents.data(), contents.size());
        (void)ignored;
        close(fd);
    }
}

inline std::string ReadRaw(const std::string& path) {
    std::string contents;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return "<missing>";
    }
    char buffer[4096];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) {
        contents.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    return contents;
}

inline mode_t Permissions(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

inline bool PathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

} // namespace storage_test
