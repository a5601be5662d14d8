/*
 * Reads a node's MIME type by guessing from its path and stores one as the "BEOS:TYPE" attribute.
 * The BNode is borrowed, not owned, so it must outlive this object.
 */
#include "NodeInfo.h"

#include <cstdio>
#include <cstring>

#include "EntryRef.h"
#include "MimeType.h"
#include "Node.h"

BNodeInfo::BNodeInfo() : fNode(nullptr), fStatus(B_NO_INIT) {}

BNodeInfo::BNodeInfo(BNode* node) : fNode(nullptr), fStatus(B_NO_INIT) {
    SetTo(node);
}

status_t BNodeInfo::SetTo(BNode* node) {
    fNode = nullptr;
    if (!node || node->InitCheck() != B_OK) {
        return fStatus = B_BAD_VALUE;
    }
    fNode = node;
    return fStatus = B_OK;
}

// When the guess fails, the buffer is set to an empty string as well as the error returned.
status_t BNodeInfo::GetType(char* type) const {
    if (!type) {
        return B_BAD_VALUE;
    }
    if (fStatus != B_OK) {
        return fStatus;
    }
    entry_ref ref(fNode->NodePath().c_str());
    BMimeType guessed;
    status_t status = BMimeType::GuessMimeType(&ref, &guessed);
    if (status != B_OK) {
        type[0] = '\0';
        return status;
    }
    snprintf(type, B_MIME_TYPE_LENGTH, "%s", guessed.Type());
    return B_OK;
}

status_t BNodeInfo::SetType(const char* type) {
    if (fStatus != B_OK) {
        return fStatus;
    }
    // Removing a type that was not stored counts as success.
    if (!type) {
        status_t status = fNode->RemoveAttr("BEOS:TYPE");
        return status == B_ENTRY_NOT_FOUND ? B_OK : status;
    }
    if (!BMimeType::IsValid(type)) {
        return B_BAD_VALUE;
    }
    // Offset 0 replaces the whole value, so a shorter type leaves no tail of a longer one. The
    // stored length includes the terminating zero.
    ssize_t written = fNode->WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, type, strlen(type) + 1);
    return written < 0 ? static_cast<status_t>(written) : B_OK;
}
