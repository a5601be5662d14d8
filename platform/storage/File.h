#pragma once
// BFile: a regular file opened for reading and/or writing. New files are
// created with the owner's permissions only (0600).

#include "Node.h"

class BFile : public BNode {
public:
    BFile();
    BFile(const char* path, uint32 openMode);
    BFile(const entry_ref* ref, uint32 openMode);
    BFile(const BEntry* entry, uint32 openMode);
    BFile(const BDirectory* dir, const char* path, uint32 openMode);
    ~BFile() override;

    status_t SetTo(const char* path, uint32 openMode);
    status_t SetTo(const entry_ref* ref, uint32 openMode);
    status_t SetTo(const BEntry* entry, uint32 openMode);
    status_t SetTo(const BDirectory* dir, const char* path, uint32 openMode);
    void Unset();

    bool IsReadable() const;
    bool IsWritable() const;

    ssize_t Read(void* buffer, size_t size);
    ssize_t ReadAt(off_t position, void* buffer, size_t size);
    ssize_t Write(const void* buffer, size_t size);
    ssize_t WriteAt(off_t position, const void* buffer, size_t size);

    // seekMode is SEEK_SET, SEEK_CUR or SEEK_END; returns the new position.
    off_t Seek(off_t position, uint32 seekMode);
    off_t Position() const;

    status_t GetSize(off_t* size) const;
    status_t SetSize(off_t size);

private:
    uint32 fMode;
};
