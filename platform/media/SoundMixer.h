#pragma once
// The mixing heart of the sound player: sounds converted to the output format,
// each under its play identifier, summed into whatever buffer the audio device
// asks for. Thread-safe: sounds are started from window threads while the
// device pulls from its own.

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "MediaDefs.h"

class BSound;

namespace zplatform::media {

// Decodes `bytes` of samples in `in` to interleaved floats in [-1, 1] with
// `outChannels` channels at `outRate` frames per second.
std::vector<float> ConvertToFloat(const uint8* bytes, size_t size, const media_raw_audio_format& in,
                                  float outRate, uint32 outChannels);

class SoundMixer {
public:
    // `out` must name a known sample format and at least one channel.
    explicit SoundMixer(const media_raw_audio_format& out);

    const media_raw_audio_format& Format() const { return outFormat; }

    // Queues the sound (converted once, here); returns its play identifier (> 0),
    // or B_BAD_VALUE for a sound that did not load.
    int32 Start(const BSound& sound, float volume = 1.0f);
    bool IsPlaying(int32 id) const;
    status_t Stop(int32 id);
    // Stops every sound.
    void Clear();
    void SetVolume(float volume);
    float Volume() const;

    // Fills `size` bytes (whole frames) of `buffer` in the output format with the
    // mix of every playing sound, silence where none plays, and drops the
    // sounds that have finished.
    void Render(void* buffer, size_t size);

private:
    struct Voice {
        std::vector<float> frames;
        size_t position = 0;
        float volume = 1.0f;
    };

    media_raw_audio_format outFormat;
    mutable std::mutex lock;
    std::map<int32, Voice> voices;
    int32 nextId = 1;
    float masterVolume = 1.0f;
    std::vector<float> mix;
};

} // namespace zplatform::media
