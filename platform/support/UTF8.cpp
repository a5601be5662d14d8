#include "UTF8.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

constexpr uint32 kEncodingCount = B_MS_DOS_866_CONVERSION + 1;

constexpr const char* kCharsets[kEncodingCount] = {
    "ISO-8859-1", "ISO-8859-2", "ISO-8859-3",   "ISO-8859-4",  "ISO-8859-5",
    "ISO-8859-6", "ISO-8859-7", "ISO-8859-8",   "ISO-8859-9",  "ISO-8859-10",
    "MACINTOSH",  "SHIFT_JIS",  "EUC-JP",       "ISO-2022-JP", "WINDOWS-1252",
    "UCS-2BE",    "KOI8-R",     "WINDOWS-1251", "IBM866",
};

enum Direction { kToUtf8 = 0, kFromUtf8 = 1 };

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// iconv descriptors carry state, so each thread keeps its own set.
class DescriptorCache {
public:
    DescriptorCache() {
        for (auto& pair : fDescriptors) {
            pair[kToUtf8] = pair[kFromUtf8] = kNoDescriptor;
        }
    }
    ~DescriptorCache() {
        for (auto& pair : fDescriptors) {
            for (iconv_t descriptor : pair) {
                if (descriptor != kNoDescriptor) {
                    iconv_close(descriptor);
                }
            }
        }
    }

    // A descriptor in its initial state, or kNoDescriptor.
    iconv_t Get(uint32 encoding, Direction direction) {
        iconv_t& descriptor = fDescriptors[encoding][direction];
        if (descriptor == kNoDescriptor) {
            const char* charset = kCharsets[encoding];
            descriptor =
                direction == kToUtf8 ? iconv_open("UTF-8", charset) : iconv_open(charset, "UTF-8");
        }
        if (descriptor != kNoDescriptor) {
            iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
        }
        return descriptor;
    }

private:
    iconv_t fDescriptors[kEncodingCount][2];
};

thread_local DescriptorCache tDescriptors;

// Cursor over the caller's buffers.
struct Buffers {
    const char* in;
    size_t inLeft;
    char* out;
    size_t outLeft;
};

// Runs iconv; returns 0 when all input was taken, else the errno value.
int Run(iconv_t descriptor, Buffers* buffers) {
    char* in = const_cast<char*>(buffers->in);
    size_t result = iconv(descriptor, &in, &buffers->inLeft, &buffers->out, &buffers->outLeft);
    buffers->in = in;
    return result == static_cast<size_t>(-1) ? errno : 0;
}

// Length of the valid UTF-8 sequence at `text`, 0 when it is not valid.
size_t Utf8SequenceLength(const unsigned char* text, size_t available) {
    unsigned char lead = text[0];
    size_t length;
    uint32 minimum;
    uint32 value;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xe0) == 0xc0) {
        length = 2, minimum = 0x80, value = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, minimum = 0x800, value = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, minimum = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    if (available < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xc0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (text[i] & 0x3f);
    }
    bool surrogate = value >= 0xd800 && value <= 0xdfff;
    return value < minimum || value > 0x10ffff || surrogate ? 0 : length;
}

// ISO-2022-JP keeps its shift state in the escape sequences; the state word
// holds the two bytes after ESC of the last designation (0 = initial ASCII).
bool IsJisDesignation(unsigned char first, unsigned char second) {
    return (first == '(' && (second == 'B' || second == 'J')) ||
           (first == '$' && (second == '@' || second == 'B'));
}

int32 JisStateAfter(const char* text, size_t length, int32 state) {
    for (size_t i = 0; i + 2 < length; ++i) {
        unsigned char first = static_cast<unsigned char>(text[i + 1]);
        unsigned char second = static_cast<unsigned char>(text[i + 2]);
        if (text[i] == '\x1b' && IsJisDesignation(first, second)) {
            state = (first == '(' && second == 'B') ? 0 : (first << 8) | second;
        }
    }
    return state;
}

bool JisDoubleByte(int32 state) {
    return (state >> 8) == '$';
}

// Puts the descriptor into the shift state saved in `state`.
void PrimeJis(iconv_t descriptor, int32 state) {
    if (state == 0) {
        return;
    }
    char escape[3] = {'\x1b', static_cast<char>(state >> 8), static_cast<char>(state & 0xff)};
    char scratch[8];
    Buffers primer{escape, sizeof escape, scratch, sizeof scratch};
    Run(descriptor, &primer);
}

// How many source bytes make up the character iconv refused at `at`.
size_t RejectedLength(uint32 encoding, Direction direction, const char* at, size_t left,
                      int32 jisState) {
    if (direction == kFromUtf8) {
        size_t length = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(at), left);
        return length == 0 ? 1 : length;
    }
    if (encoding == B_UNICODE_CONVERSION) {
        return left >= 2 ? 2 : left;
    }
    if (encoding == B_JIS_CONVERSION && JisDoubleByte(jisState) &&
        static_cast<unsigned char>(at[0]) > 0x20 && left >= 2) {
        return 2;
    }
    return 1;
}

// Writes the substitute; false when the output has no room for it.
bool PutSubstitute(iconv_t descriptor, Direction direction, char substitute, Buffers* buffers) {
    if (direction == kFromUtf8) {
        // Through the converter, so it lands in the right shift state and width.
        Buffers one{&substitute, 1, buffers->out, buffers->outLeft};
        int error = Run(descriptor, &one);
        if (error == 0) {
            buffers->out = one.out;
            buffers->outLeft = one.outLeft;
            return true;
        }
        if (error == E2BIG) {
            return false;
        }
        // A substitute the target cannot encode goes out as the raw byte.
    }
    if (buffers->outLeft == 0) {
        return false;
    }
    *buffers->out++ = substitute;
    buffers->outLeft--;
    return true;
}

// Converts until the input is used up, the output is full or the input ends
// inside a character. Returns the shift state for ISO-2022-JP input.
int32 ConvertRun(uint32 encoding, Direction direction, iconv_t descriptor, Buffers* buffers,
                 int32 state, char substitute) {
    const char* start = buffers->in;
    while (buffers->inLeft > 0) {
        int error = Run(descriptor, buffers);
        if (error != EILSEQ) {
            break; // done (0), output full (E2BIG) or cut sequence (EINVAL)
        }
        int32 stateHere = JisStateAfter(start, buffers->in - start, state);
        size_t skip = RejectedLength(encoding, direction, buffers->in, buffers->inLeft, stateHere);
        if (!PutSubstitute(descriptor, direction, substitute, buffers)) {
            break;
        }
        buffers->in += skip;
        buffers->inLeft -= skip;
    }
    return JisStateAfter(start, buffers->in - start, state);
}

// Ends ISO-2022-JP output in its initial (ASCII) state; false without room.
bool FlushShiftState(iconv_t descriptor, Buffers* buffers) {
    size_t result = iconv(descriptor, nullptr, nullptr, &buffers->out, &buffers->outLeft);
    return result != static_cast<size_t>(-1);
}

// The longest shift-back sequence ("ESC ( B").
constexpr size_t kShiftBackLength = 3;

status_t Convert(uint32 encoding, Direction direction, const char* src, int32* srcLen, char* dst,
                 int32* dstLen, int32* state, char substitute) {
    if (!srcLen || !dstLen || *srcLen < 0 || *dstLen < 0 || (!src && *srcLen > 0) ||
        (!dst && *dstLen > 0)) {
        return B_BAD_VALUE;
    }
    if (encoding >= kEncodingCount) {
        return B_ERROR;
    }
    iconv_t descriptor = tDescriptors.Get(encoding, direction);
    if (descriptor == kNoDescriptor) {
        return B_ERROR;
    }
    int32 savedState = state && encoding == B_JIS_CONVERSION ? *state : 0;
    bool statefulOutput = direction == kFromUtf8 && encoding == B_JIS_CONVERSION;
    if (direction == kToUtf8 && encoding == B_JIS_CONVERSION) {
        PrimeJis(descriptor, savedState);
    }

    Buffers buffers{src, static_cast<size_t>(*srcLen), dst, static_cast<size_t>(*dstLen)};
    int32 newState = ConvertRun(encoding, direction, descriptor, &buffers, savedState, substitute);
    if (statefulOutput && !FlushShiftState(descriptor, &buffers)) {
        // No room to shift back: convert again, keeping room for it.
        descriptor = tDescriptors.Get(encoding, direction);
        size_t room = static_cast<size_t>(*dstLen);
        room = room > kShiftBackLength ? room - kShiftBackLength : 0;
        buffers = Buffers{src, static_cast<size_t>(*srcLen), dst, room};
        ConvertRun(encoding, direction, descriptor, &buffers, 0, substitute);
        buffers.outLeft += static_cast<size_t>(*dstLen) - room;
        FlushShiftState(descriptor, &buffers);
    }
    if (statefulOutput && buffers.in == src) {
        buffers.out = dst; // only escape sequences, no character: drop them
    }
    *srcLen = static_cast<int32>(buffers.in - src);
    *dstLen = static_cast<int32>(buffers.out - dst);
    if (state) {
        *state = direction == kToUtf8 && encoding == B_JIS_CONVERSION ? newState : 0;
    }
    return B_OK;
}

} // namespace

status_t convert_to_utf8(uint32 srcEncoding, const char* src, int32* srcLen, char* dst,
                         int32* dstLen, int32* state, char substitute) {
    return Convert(srcEncoding, kToUtf8, src, srcLen, dst, dstLen, state, substitute);
}

status_t convert_from_utf8(uint32 dstEncoding, const char* src, int32* srcLen, char* dst,
                           int32* dstLen, int32* state, char substitute) {
    return Convert(dstEncoding, kFromUtf8, src, srcLen, dst, dstLen, state, substitute);
}

namespace zplatform {

const char* EncodingCharset(uint32 encoding) {
    return encoding < kEncodingCount ? kCharsets[encoding] : nullptr;
}

} // namespace zplatform
