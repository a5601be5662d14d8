#pragma once
// Raw audio formats as the media kit describes them.

#include <cstddef>

#include <SupportDefs.h>

enum media_byte_order : uint32 {
    B_MEDIA_BIG_ENDIAN = 1,
    B_MEDIA_LITTLE_ENDIAN = 2,
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    B_MEDIA_HOST_ENDIAN = B_MEDIA_BIG_ENDIAN,
#else
    B_MEDIA_HOST_ENDIAN = B_MEDIA_LITTLE_ENDIAN,
#endif
};

struct media_raw_audio_format {
    // Sample formats: the low nibble is the sample size in bytes.
    enum : uint32 {
        B_AUDIO_FLOAT = 0x24,
        B_AUDIO_INT = 0x4,
        B_AUDIO_SHORT = 0x2,
        B_AUDIO_UCHAR = 0x11,
        B_AUDIO_CHAR = 0x1,
        B_AUDIO_SIZE_MASK = 0xf,
    };

    float frame_rate = 0;
    uint32 channel_count = 0;
    uint32 format = 0;
    uint32 byte_order = 0;
    size_t buffer_size = 0;

    static const media_raw_audio_format wildcard;
};

// Bytes of one sample of `format`, 0 for an unknown format.
inline size_t media_sample_size(uint32 format) {
    switch (format) {
    case media_raw_audio_format::B_AUDIO_FLOAT:
    case media_raw_audio_format::B_AUDIO_INT:
        return 4;
    case media_raw_audio_format::B_AUDIO_SHORT:
        return 2;
    case media_raw_audio_format::B_AUDIO_UCHAR:
    case media_raw_audio_format::B_AUDIO_CHAR:
        return 1;
    default:
        return 0;
    }
}
