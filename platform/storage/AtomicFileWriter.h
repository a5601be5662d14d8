#pragma once
// zplatform::AtomicFileWriter: replaces a file's body all at once.
//
// The new body goes to a hidden temporary file beside the target (its name
// begins with "." and holds ".zabo-tmp-", so no folder listing shows it and it
// can never be taken for a user file). Commit flushes it to disc, carries the
// target's attributes over and renames it into place, so readers see either
// the whole old body or the whole new one, and the attributes always.
// An object destroyed without Commit leaves the target untouched.

#include <functional>
#include <string>

#include "StorageDefs.h"

namespace zplatform {

class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const char* targetPath);
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    status_t InitCheck() const { return fStatus; }

    // Appends to the new body; returns `size` or an error. After an error,
    // Commit refuses, so a partly written body never replaces the old one.
    ssize_t Write(const void* data, size_t size);
    ssize_t WriteString(const char* text);

    status_t Commit();
    // Throws the new body away; the target stays as it was.
    void Discard();

    const char* TargetPath() const { return fTarget.c_str(); }
    const char* TemporaryPath() const { return fTemporary.c_str(); }

    // Writes `data` as the whole new body of `path` (created when missing).
    static status_t ReplaceContents(const char* path, const void* data, size_t size);

    // Test hook, called by Commit just before the rename. Returning false
    // stops the commit there, as a crash would: the temporary file stays,
    // the target is untouched and Commit returns B_INTERRUPTED.
    using InterruptHook = std::function<bool(const char* temporaryPath)>;
    static void SetInterruptHookForTesting(InterruptHook hook);

private:
    std::string fTarget;
    std::string fTemporary;
    int fFd;
    status_t fStatus;
};

} // namespace zplatform
