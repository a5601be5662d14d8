#pragma once
// Reading RIFF/WAVE files into raw samples.

#include <string>
#include <vector>

#include "MediaDefs.h"

namespace zplatform::media {

struct WavContents {
    media_raw_audio_format format;
    std::vector<uint8> samples; // host byte order
};

// Parses a whole WAV file held in `bytes`. PCM of 8, 16, 24 (widened to 32) and
// 32 bits and 32-bit float are understood; anything else, and every malformed
// header, gives B_BAD_DATA (or B_UNSUPPORTED for a sample format we cannot play)
// without touching `out`.
status_t ParseWav(const std::vector<uint8>& bytes, WavContents& out);

// Reads and parses the file at `path` (at most `maxBytes` of it).
status_t ReadWavFile(const std::string& path, WavContents& out, size_t maxBytes = 64u << 20);

} // namespace zplatform::media
