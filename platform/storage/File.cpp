/*
 * Wraps a POSIX descriptor, held by BNode, in calls that return either a count or position or an
 * error status in the same value. The SetTo overloads reduce their input to a path, and the one
 * taking a path opens it and records the open mode. Reads, writes and seeks then check InitCheck
 * before they use the descriptor. Read and Write share the file position with Seek, while ReadAt
 * and WriteAt leave it alone.
 */
#include "File.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Directory.h"
#include "Entry.h"

namespace {

int PosixFlags(uint32 openMode) {
    int flags = 0;
    switch (openMode & B_ACCESS_MODE_MASK) {
    case B_WRITE_ONLY:
        flags = O_WRONLY;
        break;
    case B_READ_WRITE:
        flags = O_RDWR;
        break;
    // An access value that is none of the known modes falls back to read-only.
    default:
        flags = O_RDONLY;
        break;
    }
    if (openMode & B_CREATE_FILE) {
        flags |= O_CREAT;
        // O_EXCL has a defined meaning only together with O_CREAT, so B_FAIL_IF_EXISTS without
        // B_CREATE_FILE is ignored.
        if (openMode & B_FAIL_IF_EXISTS) {
            flags |= O_EXCL;
        }
    }
    // POSIX leaves O_TRUNC on a read-only descriptor undefined, so erasing needs write access.
    // B_READ_WRITE with B_CREATE_FILE and B_ERASE_FILE gives O_RDWR | O_CREAT | O_TRUNC.
    if ((openMode & B_ERASE_FILE) && (flags & O_ACCMODE) != O_RDONLY) {
        flags |= O_TRUNC;
    }
    if (openMode & B_OPEN_AT_END) {
        flags |= O_APPEND;
    }
    return flags;
}

// Passes a count through, including 0 at the end of a file, and replaces the -1 of a failed call
// by a status. It must run right after that call, before errno can change.
ssize_t Result(ssize_t count) {
    return count >= 0 ? count : errno_to_status(errno);
}

} // namespace

BFile::BFile() : fMode(0) {}

BFile::BFile(const char* path, uint32 openMode) : fMode(0) {
    SetTo(path, openMode);
}

BFile::BFile(const entry_ref* ref, uint32 openMode) : fMode(0) {
    SetTo(ref, openMode);
}

BFile::BFile(const BEntry* entry, uint32 openMode) : fMode(0) {
    SetTo(entry, openMode);
}

BFile::BFile(const BDirectory* dir, const char* path, uint32 openMode) : fMode(0) {
    SetTo(dir, path, openMode);
}

BFile::~BFile() {
    Unset();
}

status_t BFile::SetTo(const char* path, uint32 openMode) {
    Unset();
    if (!path) {
        return Fail(B_BAD_VALUE);
    }
    status_t status = OpenPath(path, PosixFlags(openMode), false);
    if (status != B_OK) {
        return status;
    }
    struct stat st;
    status = GetStat(&st);
    // A folder can be opened read-only without an error, so the type is checked on the open node.
    if (status == B_OK && S_ISDIR(st.st_mode)) {
        status = B_IS_A_DIRECTORY;
    }
    if (status != B_OK) {
        return Fail(status);
    }
    // Stored last, so the mode describes a file that did open.
    fMode = openMode;
    return B_OK;
}

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode) {
    if (!ref || !ref->IsValid()) {
        return Fail(B_BAD_VALUE);
    }
    return SetTo(ref->Path(), openMode);
}

status_t BFile::SetTo(const BEntry* entry, uint32 openMode) {
    entry_ref ref;
    // An entry whose name does not exist yet still yields a reference, which lets B_CREATE_FILE
    // create it.
    if (!entry || entry->GetRef(&ref) != B_OK) {
        return Fail(B_BAD_VALUE);
    }
    return SetTo(&ref, openMode);
}

status_t BFile::SetTo(const BDirectory* dir, const char* path, uint32 openMode) {
    if (!dir || dir->InitCheck() != B_OK || !path) {
        return Fail(B_BAD_VALUE);
    }
    return SetTo(dir->ResolvePath(path).c_str(), openMode);
}

void BFile::Unset() {
    BNode::Unset();
    fMode = 0;
}

bool BFile::IsReadable() const {
    uint32 access = fMode & B_ACCESS_MODE_MASK;
    // A mode of 0 is also what Unset leaves behind, so the access bits count only while the file
    // is open.
    return InitCheck() == B_OK && (access == B_READ_ONLY || access == B_READ_WRITE);
}

bool BFile::IsWritable() const {
    uint32 access = fMode & B_ACCESS_MODE_MASK;
    return InitCheck() == B_OK && (access == B_WRITE_ONLY || access == B_READ_WRITE);
}

ssize_t BFile::Read(void* buffer, size_t size) {
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    // A null buffer is accepted for a size of 0. The count returned may be smaller than `size`,
    // since there is one read and no loop.
    if (!buffer && size > 0) {
        return B_BAD_VALUE;
    }
    return Result(read(Descriptor(), buffer, size));
}

ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size) {
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    if ((!buffer && size > 0) || position < 0) {
        return B_BAD_VALUE;
    }
    return Result(pread(Descriptor(), buffer, size, position));
}

ssize_t BFile::Write(const void* buffer, size_t size) {
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    if (!buffer && size > 0) {
        return B_BAD_VALUE;
    }
    // A single write: a short count is handed to the caller, who has to write the rest.
    return Result(write(Descriptor(), buffer, size));
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size) {
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    if ((!buffer && size > 0) || position < 0) {
        return B_BAD_VALUE;
    }
    return Result(pwrite(Descriptor(), buffer, size, position));
}

off_t BFile::Seek(off_t position, uint32 seekMode) {
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    // Checked before the cast, so further lseek modes of the platform, such as SEEK_DATA, are
    // refused.
    if (seekMode != SEEK_SET && seekMode != SEEK_CUR && seekMode != SEEK_END) {
        return B_BAD_VALUE;
    }
    off_t result = lseek(Descriptor(), position, static_cast<int>(seekMode));
    return result >= 0 ? result : errno_to_status(errno);
}

off_t BFile::Position() const {
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    // Moving by 0 from the current place reports the position without changing it.
    off_t result = lseek(Descriptor(), 0, SEEK_CUR);
    return result >= 0 ? result : errno_to_status(errno);
}

status_t BFile::GetSize(off_t* size) const {
    return BNode::GetSize(size);
}

status_t BFile::SetSize(off_t size) {
    if (InitCheck() != B_OK) {
        return InitCheck();
    }
    if (size < 0) {
        return B_BAD_VALUE;
    }
    // Growing a file fills the new part with zero bytes; the file position stays where it was,
    // even past a new, shorter end.
    return ftruncate(Descriptor(), size) == 0 ? B_OK : errno_to_status(errno);
}
