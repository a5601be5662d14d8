#pragma once
// BSound: a sound held in memory, shared by reference count between the code
// that loaded it and the players that play it.

#include <sys/types.h>

#include <atomic>
#include <vector>

#include <EntryRef.h>

#include "MediaDefs.h"

class BSound {
public:
    // Reads a WAV file; the data is always held in memory, whatever
    // `loadIntoMemory` says, so playing never touches the file.
    explicit BSound(const entry_ref* soundFile, bool loadIntoMemory = false);
    // Copies `size` bytes of raw samples in `format`.
    BSound(const void* data, size_t size, const media_raw_audio_format& format,
           bool freeWhenDone = false);

    BSound(const BSound&) = delete;
    BSound& operator=(const BSound&) = delete;

    status_t InitCheck() const { return initStatus; }
    const media_raw_audio_format& Format() const { return format; }
    bigtime_t Duration() const;

    // Copies up to `bufferSize` bytes from `offset` into `into`; false past the end.
    bool GetDataAt(off_t offset, void* into, size_t bufferSize, size_t* outUsed);

    // The samples themselves, for players in this process.
    const std::vector<uint8>& Data() const { return samples; }

    BSound* AcquireRef();
    // Drops one reference; returns true when this was the last and the sound is gone.
    bool ReleaseRef();
    int32 RefCount() const { return refCount.load(); }

protected:
    virtual ~BSound() = default;

private:
    status_t initStatus = B_NO_INIT;
    media_raw_audio_format format;
    std::vector<uint8> samples;
    std::atomic<int32> refCount{1};
};
