#pragma once
// BNodeInfo: the MIME type of a node. GetType gives the type stored in the
// node's "BEOS:TYPE" attribute or, without one, the type guessed from the file
// (see BMimeType::GuessMimeType), so bookmark files are recognised.

#include "StorageDefs.h"

class BNode;

class BNodeInfo {
public:
    BNodeInfo();
    explicit BNodeInfo(BNode* node);
    ~BNodeInfo() = default;

    status_t SetTo(BNode* node);
    status_t InitCheck() const { return fStatus; }

    // `type` holds B_MIME_TYPE_LENGTH bytes.
    status_t GetType(char* type) const;
    // Stores the type in "BEOS:TYPE"; null removes it.
    status_t SetType(const char* type);

private:
    BNode* fNode;
    status_t fStatus;
};
