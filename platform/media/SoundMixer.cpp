/*
 * Turns sounds into floats at the output rate and channel count, then adds them together on
 * demand. Start() decodes and resamples through ConvertToFloat() before it takes the lock, so a
 * long conversion does not hold up Render(), which only sums, scales and encodes. Voices, the next
 * identifier, the master volume and the mix buffer are shared under that one lock. The output
 * format is set at construction and not changed afterwards, so it is read without the lock.
 */
#include "SoundMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Sound.h"

namespace zplatform::media {
namespace {

float ReadSample(const uint8* p, uint32 format, bool swap) {
    switch (format) {
    case media_raw_audio_format::B_AUDIO_UCHAR:
        return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case media_raw_audio_format::B_AUDIO_CHAR:
        return static_cast<float>(static_cast<int8>(p[0])) / 128.0f;
    case media_raw_audio_format::B_AUDIO_SHORT: {
        uint16 v;
        std::memcpy(&v, p, 2);
        if (swap) {
            v = static_cast<uint16>((v >> 8) | (v << 8));
        }
        return static_cast<float>(static_cast<int16>(v)) / 32768.0f;
    }
    case media_raw_audio_format::B_AUDIO_INT: {
        uint32 v;
        std::memcpy(&v, p, 4);
        if (swap) {
            v = __builtin_bswap32(v);
        }
        return static_cast<float>(static_cast<double>(static_cast<int32>(v)) / 2147483648.0);
    }
    case media_raw_audio_format::B_AUDIO_FLOAT: {
        uint32 v;
        std::memcpy(&v, p, 4);
        if (swap) {
            v = __builtin_bswap32(v);
        }
        float f;
        std::memcpy(&f, &v, 4);
        // clamp would let a NaN through, and it would then spoil every mixed sample it is added
        // to, so anything not finite becomes silence.
        return std::isfinite(f) ? std::clamp(f, -1.0f, 1.0f) : 0.0f;
    }
    default:
        return 0.0f;
    }
}

void WriteSample(uint8* p, uint32 format, float value) {
    const float v = std::clamp(value, -1.0f, 1.0f);
    switch (format) {
    case media_raw_audio_format::B_AUDIO_UCHAR:
        p[0] = static_cast<uint8>(std::lround(v * 127.0f) + 128);
        break;
    case media_raw_audio_format::B_AUDIO_CHAR:
        p[0] = static_cast<uint8>(static_cast<int8>(std::lround(v * 127.0f)));
        break;
    case media_raw_audio_format::B_AUDIO_SHORT: {
        const int16 s = static_cast<int16>(std::lround(v * 32767.0f));
        std::memcpy(p, &s, 2);
        break;
    }
    case media_raw_audio_format::B_AUDIO_INT: {
        // Computed in double because a float cannot hold 2147483647; it would round up to
        // 2147483648 and overflow int32 at full volume.
        const int32 s = static_cast<int32>(std::llround(static_cast<double>(v) * 2147483647.0));
        std::memcpy(p, &s, 4);
        break;
    }
    case media_raw_audio_format::B_AUDIO_FLOAT:
        std::memcpy(p, &v, 4);
        break;
    default:
        break;
    }
}

} // namespace

// Resamples by linear interpolation between neighbouring input frames. The result is empty for an
// unknown sample format, a zero channel count, a rate that is not positive, or input shorter than
// one frame.
std::vector<float> ConvertToFloat(const uint8* bytes, size_t size, const media_raw_audio_format& in,
                                  float outRate, uint32 outChannels) {
    const size_t sampleSize = media_sample_size(in.format);
    const uint32 inChannels = in.channel_count;
    if (sampleSize == 0 || inChannels == 0 || outChannels == 0 || in.frame_rate <= 0 ||
        outRate <= 0) {
        return {};
    }
    // A byte order of 0 counts as host order.
    const bool swap = in.byte_order != 0 && in.byte_order != B_MEDIA_HOST_ENDIAN;
    const size_t inFrames = size / (sampleSize * inChannels);
    // One input frame as `outChannels` floats: mono is spread, more channels
    // than wanted are folded into the last one wanted.
    auto frameAt = [&](size_t index, float* dst) {
        std::fill(dst, dst + outChannels, 0.0f);
        const uint8* frame = bytes + index * sampleSize * inChannels;
        for (uint32 c = 0; c < inChannels; ++c) {
            const float s = ReadSample(frame + c * sampleSize, in.format, swap);
            if (inChannels == 1) {
                std::fill(dst, dst + outChannels, s);
            } else {
                dst[std::min(c, outChannels - 1)] += s;
            }
        }
        // Averages the folded channels so they don't come out louder: for 6 channels into 2,
        // channels 1 to 5 are summed in the last output and divided by 5.
        if (inChannels > outChannels) {
            dst[outChannels - 1] /= static_cast<float>(inChannels - outChannels + 1);
        }
    };
    // Must come before outFrames is computed, where inFrames - 1 would wrap around for 0.
    if (inFrames == 0) {
        return {};
    }
    const double step = in.frame_rate / outRate;
    // Counts the output positions that do not pass the last input frame: 5 frames from 22050 to
    // 44100 have a step of 0.5, so floor(4 / 0.5) + 1 = 9.
    const size_t outFrames = static_cast<size_t>(std::floor((inFrames - 1) / step)) + 1;
    std::vector<float> out(outFrames * outChannels);
    std::vector<float> a(outChannels), b(outChannels);
    for (size_t i = 0; i < outFrames; ++i) {
        // Multiplied out afresh rather than accumulated, so rounding errors do not build up over a
        // long sound.
        const double where = i * step;
        const size_t left = std::min(static_cast<size_t>(where), inFrames - 1);
        // At the last frame there is no right neighbour, so it is blended with itself.
        const size_t right = std::min(left + 1, inFrames - 1);
        const float t = static_cast<float>(where - static_cast<double>(left));
        frameAt(left, a.data());
        frameAt(right, b.data());
        for (uint32 c = 0; c < outChannels; ++c) {
            out[i * outChannels + c] = a[c] + (b[c] - a[c]) * t;
        }
    }
    return out;
}

SoundMixer::SoundMixer(const media_raw_audio_format& out) : outFormat(out) {}

int32 SoundMixer::Start(const BSound& sound, float volume) {
    if (sound.InitCheck() != B_OK) {
        return B_BAD_VALUE;
    }
    Voice voice;
    voice.frames = ConvertToFloat(sound.Data().data(), sound.Data().size(), sound.Format(),
                                  outFormat.frame_rate, outFormat.channel_count);
    voice.volume = volume;
    std::lock_guard guard(lock);
    const int32 id = nextId;
    // Wraps back to 1 so that identifiers stay positive and cannot be mistaken for a negative
    // status.
    nextId = nextId == INT32_MAX ? 1 : nextId + 1;
    // A sound with no frames still gets an identifier, but no voice, so IsPlaying() is false for
    // it from the start.
    if (!voice.frames.empty()) {
        voices[id] = std::move(voice);
    }
    return id;
}

bool SoundMixer::IsPlaying(int32 id) const {
    std::lock_guard guard(lock);
    return voices.count(id) != 0;
}

status_t SoundMixer::Stop(int32 id) {
    std::lock_guard guard(lock);
    return voices.erase(id) ? B_OK : B_BAD_VALUE;
}

void SoundMixer::Clear() {
    std::lock_guard guard(lock);
    voices.clear();
}

void SoundMixer::SetVolume(float volume) {
    std::lock_guard guard(lock);
    masterVolume = std::max(0.0f, volume);
}

float SoundMixer::Volume() const {
    std::lock_guard guard(lock);
    return masterVolume;
}

void SoundMixer::Render(void* buffer, size_t size) {
    const size_t sampleSize = media_sample_size(outFormat.format);
    if (!buffer || sampleSize == 0) {
        return;
    }
    const size_t samples = size / sampleSize;
    std::lock_guard guard(lock);
    mix.assign(samples, 0.0f);
    for (auto it = voices.begin(); it != voices.end();) {
        Voice& voice = it->second;
        // Counts single samples, not frames, as the voice is already interleaved like the output.
        // The subtraction cannot wrap: empty voices are not stored and used-up ones are erased
        // below.
        const size_t count = std::min(samples, voice.frames.size() - voice.position);
        for (size_t i = 0; i < count; ++i) {
            mix[i] += voice.frames[voice.position + i] * voice.volume;
        }
        voice.position += count;
        // erase() returns the next voice, which keeps the iterator valid while finished voices are
        // dropped.
        it = voice.position >= voice.frames.size() ? voices.erase(it) : std::next(it);
    }
    uint8* out = static_cast<uint8*>(buffer);
    for (size_t i = 0; i < samples; ++i) {
        WriteSample(out + i * sampleSize, outFormat.format, mix[i] * masterVolume);
    }
    // Clears leftover bytes too few for a sample, such as the last one when 7 bytes are asked for
    // in a 2-byte format.
    std::memset(out + samples * sampleSize, 0, size - samples * sampleSize);
}

} // namespace zplatform::media
