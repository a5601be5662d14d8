/*
 * Translates POSIX errno values into the kit's status codes and turns a status into text. The
 * switch is the single mapping; the text lookup runs it in reverse by trying candidate errno
 * values until one yields the wanted status. A new status therefore needs both a case in the
 * switch and an entry in the candidate list.
 */
#include "Errors.h"

#include <cerrno>
#include <cstring>

int32_t errno_to_status(int error) {
    switch (error) {
    case 0:
        return B_OK;
    case ENOMEM:
        return B_NO_MEMORY;
    case EACCES:
    case EPERM:
        return B_PERMISSION_DENIED;
    case ENOENT:
        return B_ENTRY_NOT_FOUND;
    case EEXIST:
        return B_FILE_EXISTS;
    case ENAMETOOLONG:
        return B_NAME_TOO_LONG;
    case ENOTDIR:
        return B_NOT_A_DIRECTORY;
    case ENOTEMPTY:
        return B_DIRECTORY_NOT_EMPTY;
    case ENOSPC:
        return B_DEVICE_FULL;
    case EROFS:
        return B_READ_ONLY_DEVICE;
    case EISDIR:
        return B_IS_A_DIRECTORY;
    case EMFILE:
    case ENFILE:
        return B_NO_MORE_FDS;
    case EXDEV:
        return B_CROSS_DEVICE_LINK;
    case ELOOP:
        return B_LINK_LIMIT;
    case EPIPE:
        return B_BUSTED_PIPE;
    case EINVAL:
        return B_BAD_VALUE;
    case ETIMEDOUT:
        return B_TIMED_OUT;
    case EINTR:
        return B_INTERRUPTED;
    case EAGAIN:
        return B_WOULD_BLOCK;
    case EBUSY:
        return B_BUSY;
    case ENOTSUP:
        return B_UNSUPPORTED;
    case EIO:
        return B_IO_ERROR;
    case EFBIG:
        return B_FILE_TOO_LARGE;
    // An errno without a case above collapses to B_ERROR, so the caller can no longer tell which
    // one it was.
    default:
        return B_ERROR;
    }
}

const char* status_text(int32_t status) {
    // One errno per status: EPERM and ENFILE are left out because EACCES and EMFILE already give
    // the same codes.
    static const int kKnown[] = {ENOMEM, EACCES,    ENOENT, EEXIST, ENAMETOOLONG, ENOTDIR,
                                 ENOSPC, EROFS,     EISDIR, EMFILE, EXDEV,        ELOOP,
                                 EINVAL, ETIMEDOUT, EBUSY,  EIO,    EFBIG,        ENOTSUP,
                                 EPIPE,  ENOTEMPTY, EAGAIN, EINTR};
    if (status == B_OK) {
        return "Success";
    }
    for (int error : kKnown) {
        if (errno_to_status(error) == status) {
            return strerror(error);
        }
    }
    return status == B_NO_INIT ? "Not initialized" : "Unknown error";
}
