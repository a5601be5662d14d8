/*
 * Builds a new file body in a temporary file and swaps it for the target with one rename. The
 * constructor resolves the target and opens the temporary, Write fills it, and Commit syncs it,
 * copies the attributes and renames it. fStatus carries the state between calls: only B_OK lets
 * Write and Commit go ahead. Discard is the clean-up that failed commits and the destructor share.
 */
#include "AtomicFileWriter.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AttributeStore.h"
#include "Path.h"

namespace zplatform {

namespace {

AtomicFileWriter::InterruptHook& Hook() {
    static AtomicFileWriter::InterruptHook hook;
    return hook;
}

std::mutex& HookLock() {
    static std::mutex lock;
    return lock;
}

bool ContinueCommit(const std::string& temporary) {
    std::lock_guard<std::mutex> guard(HookLock());
    // An unset hook lets the commit go on. The hook runs with HookLock held, and that mutex is not
    // recursive, so a hook must not set another hook.
    return !Hook() || Hook()(temporary.c_str());
}

// Writes go to the file that a link points to, not over the link itself.
std::string RealTarget(const std::string& path) {
    // realpath fails for a target that does not exist yet; the path is then used as given, which
    // lets new files be created.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) {
        return path;
    }
    std::string resolved = real;
    free(real);
    return resolved;
}

// Makes the rename itself last through a power loss. Failures are ignored because the new body is
// already in place.
void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

AtomicFileWriter::AtomicFileWriter(const char* targetPath) : fFd(-1), fStatus(B_NO_INIT) {
    if (!targetPath || !*targetPath) {
        fStatus = B_BAD_VALUE;
        return;
    }
    fTarget = RealTarget(CleanPath(targetPath));
    struct stat st;
    if (stat(fTarget.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        fStatus = B_IS_A_DIRECTORY;
        return;
    }
    std::string leaf = LeafOf(fTarget);
    // Using the target's own folder keeps the rename within one file system. The cut at 200 bytes
    // bounds the name: 1 + 200 + 10 + 6 = 217 bytes, below the usual limit of 255.
    fTemporary = ParentOf(fTarget) + "/." + leaf.substr(0, 200) + AttributeStore::kTemporaryMarker +
                 "XXXXXX";
    fFd = mkostemp(fTemporary.data(), O_CLOEXEC);
    if (fFd < 0) {
        fStatus = errno_to_status(errno);
        fTemporary.clear();
        return;
    }
    fchmod(fFd, 0600);
    fStatus = B_OK;
}

AtomicFileWriter::~AtomicFileWriter() {
    Discard();
}

ssize_t AtomicFileWriter::Write(const void* data, size_t size) {
    if (fStatus != B_OK) {
        return fStatus;
    }
    if (!data && size > 0) {
        return B_BAD_VALUE;
    }
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t count = write(fFd, bytes + done, size - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fStatus = errno_to_status(errno);
            return fStatus;
        }
        done += static_cast<size_t>(count);
    }
    return static_cast<ssize_t>(size);
}

ssize_t AtomicFileWriter::WriteString(const char* text) {
    return text ? Write(text, strlen(text)) : static_cast<ssize_t>(B_BAD_VALUE);
}

status_t AtomicFileWriter::Commit() {
    if (fStatus != B_OK) {
        Discard();
        return fStatus;
    }
    // The data must reach the disc before the rename, or a crash could leave the target's name on
    // an incomplete body.
    if (fsync(fFd) != 0) {
        fStatus = errno_to_status(errno);
        Discard();
        return fStatus;
    }
    close(fFd);
    fFd = -1;

    std::lock_guard<std::recursive_mutex> guard(AttributeStore::Lock());
    status_t status = AttributeStore::CarryOver(fTarget, fTemporary);
    if (status != B_OK) {
        // Renaming now would drop the attributes; keep the old file instead.
        fStatus = status;
        Discard();
        return status;
    }
    if (!ContinueCommit(fTemporary)) {
        fTemporary.clear(); // left behind, as an interrupted process would
        fStatus = B_INTERRUPTED;
        return fStatus;
    }
    if (rename(fTemporary.c_str(), fTarget.c_str()) != 0) {
        fStatus = errno_to_status(errno);
        Discard();
        return fStatus;
    }
    fTemporary.clear();
    SyncFolder(ParentOf(fTarget));
    fStatus = B_NO_INIT; // committed: further writes are refused
    return B_OK;
}

void AtomicFileWriter::Discard() {
    if (fFd >= 0) {
        close(fFd);
        fFd = -1;
    }
    if (!fTemporary.empty()) {
        unlink(fTemporary.c_str());
        fTemporary.clear();
    }
    // Only a healthy writer becomes B_CANCELED; an earlier error stays, so Commit can return it
    // after discarding.
    if (fStatus == B_OK) {
        fStatus = B_CANCELED;
    }
}

status_t AtomicFileWriter::ReplaceContents(const char* path, const void* data, size_t size) {
    AtomicFileWriter writer(path);
    // A failed constructor shows up here too, since Write returns fStatus.
    ssize_t written = writer.Write(data, size);
    if (written < 0) {
        return static_cast<status_t>(written);
    }
    return writer.Commit();
}

void AtomicFileWriter::SetInterruptHookForTesting(InterruptHook hook) {
    std::lock_guard<std::mutex> guard(HookLock());
    Hook() = std::move(hook);
}

} // namespace zplatform
