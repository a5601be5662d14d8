/*
 * Builds an in-memory sound from a WAV file or from a copy of raw bytes, then answers questions
 * about its length and content from that copy. Both constructors record their outcome in
 * initStatus, and Duration() gives 0 unless it is B_OK. A sound starts with one reference and
 * deletes itself when the last is released, so it must be created with new.
 */
#include "Sound.h"

#include <algorithm>
#include <cstring>

#include "WavFile.h"

const media_raw_audio_format media_raw_audio_format::wildcard{};

BSound::BSound(const entry_ref* soundFile, bool /*loadIntoMemory*/) {
    if (!soundFile || !soundFile->IsValid()) {
        initStatus = B_BAD_VALUE;
        return;
    }
    zplatform::media::WavContents contents;
    initStatus = zplatform::media::ReadWavFile(soundFile->Path(), contents);
    if (initStatus == B_OK) {
        format = contents.format;
        samples = std::move(contents.samples);
    }
}

BSound::BSound(const void* data, size_t size, const media_raw_audio_format& rawFormat,
               bool /*freeWhenDone*/)
    : format(rawFormat) {
    const size_t frameBytes = media_sample_size(rawFormat.format) * rawFormat.channel_count;
    if (!data || frameBytes == 0 || rawFormat.frame_rate <= 0) {
        initStatus = B_BAD_VALUE;
        return;
    }
    // Drops a trailing partial frame: with 4-byte frames, 10 bytes keep 8.
    const size_t usable = size - size % frameBytes;
    samples.assign(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + usable);
    initStatus = B_OK;
}

bigtime_t BSound::Duration() const {
    const size_t frameBytes = media_sample_size(format.format) * format.channel_count;
    if (initStatus != B_OK || frameBytes == 0) {
        return 0;
    }
    const double frames = static_cast<double>(samples.size() / frameBytes);
    // In microseconds: 22050 frames at 44100 per second give 500000.
    return static_cast<bigtime_t>(frames * 1e6 / format.frame_rate);
}

bool BSound::GetDataAt(off_t offset, void* into, size_t bufferSize, size_t* outUsed) {
    if (outUsed) {
        *outUsed = 0;
    }
    if (offset < 0 || static_cast<size_t>(offset) >= samples.size() || !into) {
        return false;
    }
    const size_t count = std::min(bufferSize, samples.size() - static_cast<size_t>(offset));
    std::memcpy(into, samples.data() + offset, count);
    if (outUsed) {
        *outUsed = count;
    }
    return true;
}

BSound* BSound::AcquireRef() {
    refCount.fetch_add(1);
    return this;
}

bool BSound::ReleaseRef() {
    // fetch_sub returns the count before the subtraction, so 1 means this call dropped the last
    // reference; no member may be touched after the delete.
    if (refCount.fetch_sub(1) == 1) {
        delete this;
        return true;
    }
    return false;
}
