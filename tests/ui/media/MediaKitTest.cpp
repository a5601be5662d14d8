// The media kit: WAV files read into memory (good and damaged ones), the mixer
// that turns play requests into samples, and the player without a sound device.

#include <Sound.h>
#include <SoundMixer.h>
#include <SoundPlayer.h>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestEnvironment.h"

using zplatform::media::SoundMixer;

namespace {

// Describes one WAV file for MakeWav, by default 16-bit mono PCM at 8000 Hz. Tests fill it by
// position, as in {1, 2, 11025, 8, {...}}, so the order of the fields matters. Byte rate and block
// align are missing because MakeWav derives them; a header that contradicts itself has to be made
// by patching the finished bytes.
struct WavSpec {
    uint16 tag = 1;
    uint16 channels = 1;
    uint32 rate = 8000;
    uint16 bits = 16;
    std::vector<uint8> data;
};

// Writes the low byte first whatever the host's byte order, as WAV requires: 258 becomes 2, 1.
// Bits above the sixteenth are dropped.
void Put16(std::vector<uint8>& out, uint32 v) {
    out.push_back(static_cast<uint8>(v));
    out.push_back(static_cast<uint8>(v >> 8));
}
void Put32(std::vector<uint8>& out, uint32 v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}
void PutTag(std::vector<uint8>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8>(tag[i]));
    }
}

// Builds a fixed 44-byte header followed by the samples. RefusesDamagedFilesWithoutCrashing
// patches this layout by offset: form type at 8, fmt size at 16, tag at 20, channels at 22, rate
// at 24, block align at 32, bits at 34, data tag at 36. Moving a field here means changing those
// offsets too.
std::vector<uint8> MakeWav(const WavSpec& wav) {
    std::vector<uint8> out;
    PutTag(out, "RIFF");
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data chunk's header make 36.
    Put32(out, static_cast<uint32>(36 + wav.data.size()));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, wav.tag);
    Put16(out, wav.channels);
    Put32(out, wav.rate);
    // Multiplies before dividing by 8, so 11025 Hz stereo with 8 bits gives 22050 bytes per
    // second.
    Put32(out, wav.rate * wav.channels * wav.bits / 8);
    Put16(out, wav.channels * wav.bits / 8);
    Put16(out, wav.bits);
    PutTag(out, "data");
    Put32(out, static_cast<uint32>(wav.data.size()));
    out.insert(out.end(), wav.data.begin(), wav.data.end());
    return out;
}

std::string WriteFile(const std::string& name, const std::vector<uint8>& bytes) {
    // Made on the first call and shared by all later ones, so two files with the same name would
    // overwrite each other.
    static const std::string folder = zabo::test::MakeTempDir("wav");
    const std::string path = folder + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are flushed
    // before a caller opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Loads a file through an entry_ref as the program does; the caller releases it.
BSound* Load(const std::string& path) {
    entry_ref ref(path.c_str());
    return new BSound(&ref, true);
}

std::vector<uint8> Int16Samples(std::initializer_list<int16> values) {
    std::vector<uint8> out;
    for (int16 v : values) {
        // The cast keeps the two's complement bits: -2 becomes 0xfffe and is stored as fe, ff.
        Put16(out, static_cast<uint16>(v));
    }
    return out;
}

media_raw_audio_format FloatFormat(float rate, uint32 channels) {
    media_raw_audio_format f;
    f.frame_rate = rate;
    f.channel_count = channels;
    f.format = media_raw_audio_format::B_AUDIO_FLOAT;
    f.byte_order = B_MEDIA_HOST_ENDIAN;
    return f;
}

// Makes a sound straight from host-order samples, without a file. The caller holds its single
// reference and must release it.
BSound* Int16Sound(std::initializer_list<int16> values, float rate = 8000, uint32 channels = 1) {
    media_raw_audio_format f;
    f.frame_rate = rate;
    f.channel_count = channels;
    f.format = media_raw_audio_format::B_AUDIO_SHORT;
    f.byte_order = B_MEDIA_HOST_ENDIAN;
    std::vector<int16> samples(values);
    return new BSound(samples.data(), samples.size() * 2, f);
}

// The count is in floats, not frames: 4 samples from a stereo mixer are 2 frames. The mixer must
// have been made with a float format, since the buffer is read back as floats.
std::vector<float> Render(SoundMixer& mixer, size_t samples) {
    std::vector<float> out(samples);
    mixer.Render(out.data(), samples * sizeof(float));
    return out;
}

} // namespace

TEST(WavLoading, ReadsEveryPlayableSampleFormat) {
    struct Case {
        const char* name;
        WavSpec wav;
        uint32 format;
        size_t bytes;
    };
    // Sizes are those after loading. Only the 24-bit case grows: its 6 bytes are two packed
    // samples, each widened to a 4-byte integer, which makes 8. The float case holds 1.0 as
    // little-endian bytes.
    const Case cases[] = {
        {"pcm16-mono",
         {1, 1, 8000, 16, Int16Samples({1, -2, 300})},
         media_raw_audio_format::B_AUDIO_SHORT,
         6},
        {"pcm8-stereo",
         {1, 2, 11025, 8, {0, 128, 255, 1}},
         media_raw_audio_format::B_AUDIO_UCHAR,
         4},
        {"pcm24-mono",
         {1, 1, 48000, 24, {1, 2, 3, 4, 5, 6}},
         media_raw_audio_format::B_AUDIO_INT,
         8},
        {"float-mono",
         {3, 1, 22050, 32, {0, 0, 0x80, 0x3f}},
         media_raw_audio_format::B_AUDIO_FLOAT,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSound* sound = Load(WriteFile(std::string(c.name) + ".wav", MakeWav(c.wav)));
        ASSERT_EQ(sound->InitCheck(), B_OK);
        EXPECT_EQ(sound->Format().format, c.format);
        EXPECT_EQ(sound->Format().channel_count, c.wav.channels);
        EXPECT_FLOAT_EQ(sound->Format().frame_rate, static_cast<float>(c.wav.rate));
        EXPECT_EQ(sound->Data().size(), c.bytes);
        sound->ReleaseRef();
    }
}

TEST(WavLoading, KeepsSampleValuesInHostOrder) {
    // 258 is the value that shows the byte order, since swapped bytes would read as 513; -1 looks
    // the same either way.
    BSound* sound =
        Load(WriteFile("values.wav", MakeWav({1, 1, 8000, 16, Int16Samples({-1, 258})})));
    ASSERT_EQ(sound->InitCheck(), B_OK);
    int16 values[2];
    size_t used = 0;
    ASSERT_TRUE(sound->GetDataAt(0, values, sizeof values, &used));
    EXPECT_EQ(used, sizeof values);
    EXPECT_EQ(values[0], -1);
    EXPECT_EQ(values[1], 258);
    // Offset 4 is exactly the end of the two samples, where nothing is left to read.
    EXPECT_FALSE(sound->GetDataAt(4, values, sizeof values, &used));
    sound->ReleaseRef();
}

TEST(WavLoading, RefusesDamagedFilesWithoutCrashing) {
    const std::vector<uint8> good = MakeWav({1, 1, 8000, 16, Int16Samples({1, 2, 3, 4})});
    // Overwrites bytes in a copy of the good file without changing its length. The patch has to
    // fit within the 52 bytes of that file, as nothing checks the range.
    auto patched = [&](size_t at, std::initializer_list<uint8> bytes) {
        std::vector<uint8> copy = good;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<long>(at));
        return copy;
    };
    struct Case {
        const char* name;
        std::vector<uint8> bytes;
        status_t status;
    };
    // Each case breaks one thing in a file that would otherwise load. The twelve-bit patch starts
    // at the block align, rewrites it as 2 and then sets the bits to 12. Only the adpcm case
    // expects B_UNSUPPORTED, for a format tag that is not played; the others count as bad data.
    const Case cases[] = {
        {"empty", {}, B_BAD_DATA},
        {"not-riff", patched(0, {'R', 'I', 'F', 'X'}), B_BAD_DATA},
        {"not-wave", patched(8, {'A', 'V', 'I', ' '}), B_BAD_DATA},
        {"header-only", std::vector<uint8>(good.begin(), good.begin() + 12), B_BAD_DATA},
        {"fmt-size-beyond-file", patched(16, {0xff, 0xff, 0xff, 0x7f}), B_BAD_DATA},
        {"fmt-too-short", patched(16, {8, 0, 0, 0}), B_BAD_DATA},
        {"no-channels", patched(22, {0, 0}), B_BAD_DATA},
        {"zero-rate", patched(24, {0, 0, 0, 0}), B_BAD_DATA},
        {"block-align-lies", patched(32, {7, 0}), B_BAD_DATA},
        {"adpcm", patched(20, {2, 0}), B_UNSUPPORTED},
        {"twelve-bit", patched(32, {2, 0, 12, 0}), B_BAD_DATA},
        {"no-data-chunk", patched(36, {'l', 'i', 's', 't'}), B_BAD_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSound* sound = Load(WriteFile(std::string(c.name) + ".wav", c.bytes));
        EXPECT_EQ(sound->InitCheck(), c.status);
        // A failed load must not leave samples behind from a partly read file.
        EXPECT_TRUE(sound->Data().empty());
        sound->ReleaseRef();
    }
}

TEST(WavLoading, TornDataChunkKeepsWholeFrames) {
    std::vector<uint8> bytes = MakeWav({1, 2, 8000, 16, Int16Samples({1, 2, 3, 4, 5, 6})});
    // The 12 data bytes shrink to 9 while the header still announces 12. A stereo 16-bit frame
    // takes 4 bytes, so two whole frames, 8 bytes, remain.
    bytes.resize(bytes.size() - 3); // cuts into the last frame
    BSound* sound = Load(WriteFile("torn.wav", bytes));
    ASSERT_EQ(sound->InitCheck(), B_OK);
    EXPECT_EQ(sound->Data().size(), 8u);
    sound->ReleaseRef();
}

TEST(WavLoading, MissingFileOrAFolderIsAnError) {
    BSound* sound = Load(zabo::test::TestHome() + "/no/such.wav");
    EXPECT_NE(sound->InitCheck(), B_OK);
    sound->ReleaseRef();
    BSound* folder = Load(zabo::test::MakeTempDir("not-a-sound"));
    EXPECT_NE(folder->InitCheck(), B_OK);
    folder->ReleaseRef();
    // The typed null selects the entry_ref constructor, which must report the error through
    // InitCheck.
    BSound* noRef = new BSound(static_cast<const entry_ref*>(nullptr));
    EXPECT_EQ(noRef->InitCheck(), B_BAD_VALUE);
    noRef->ReleaseRef();
}

TEST(SoundReferences, LastReleaseDeletes) {
    BSound* sound = Int16Sound({1});
    EXPECT_EQ(sound->AcquireRef(), sound);
    // The result tells whether this release was the last one. A new sound starts with one
    // reference, so the first release only undoes AcquireRef; after the one that returns true the
    // pointer is dead.
    EXPECT_FALSE(sound->ReleaseRef());
    EXPECT_EQ(sound->RefCount(), 1);
    EXPECT_TRUE(sound->ReleaseRef());
}

TEST(SoundMixing, PlaysEachSoundToItsEndAndThenNoLonger) {
    SoundMixer mixer(FloatFormat(8000, 1));
    BSound* sound = Int16Sound({16384, -16384, 8192});
    const int32 id = mixer.Start(*sound);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(mixer.IsPlaying(id));
    // 16-bit samples are scaled by 32768, so 16384 becomes 0.5. Two of the three frames are taken,
    // which leaves the sound playing.
    std::vector<float> first = Render(mixer, 2);
    EXPECT_FLOAT_EQ(first[0], 0.5f);
    EXPECT_FLOAT_EQ(first[1], -0.5f);
    EXPECT_TRUE(mixer.IsPlaying(id));
    // Asks for more than the one frame left: the remainder is filled with silence and the sound
    // ends within this call.
    std::vector<float> rest = Render(mixer, 4);
    EXPECT_FLOAT_EQ(rest[0], 0.25f);
    EXPECT_FLOAT_EQ(rest[1], 0.0f);
    EXPECT_FALSE(mixer.IsPlaying(id));
    // The id of a finished sound is not handed out again, so an old id cannot refer to a newer
    // request.
    EXPECT_NE(mixer.Start(*sound), id);
    sound->ReleaseRef();
}

TEST(SoundMixing, OverlappingSoundsAreSummedAndClipped) {
    SoundMixer mixer(FloatFormat(8000, 1));
    BSound* a = Int16Sound({16384, 24576});
    BSound* b = Int16Sound({8192, 24576});
    mixer.Start(*a);
    mixer.Start(*b);
    // The first frame sums to 0.5 + 0.25 = 0.75. The second would be 0.75 + 0.75 = 1.5 and is held
    // at 1.0.
    std::vector<float> out = Render(mixer, 2);
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    a->ReleaseRef();
    b->ReleaseRef();
}

TEST(SoundMixing, ConvertsChannelsRateAndVolume) {
    BSound* mono = Int16Sound({16384, 0, -16384, 0});
    {
        SoundMixer stereo(FloatFormat(8000, 2));
        stereo.Start(*mono);
        // Four samples are two stereo frames, with each mono sample copied to both channels.
        std::vector<float> out = Render(stereo, 4);
        EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, 0.0f, 0.0f}));
    }
    {
        SoundMixer half(FloatFormat(4000, 1));
        const int32 id = half.Start(*mono);
        // Halving the rate takes every second source frame, 0.5 and -0.5, without averaging
        // neighbours. Two output frames therefore use up all four source frames and end the sound.
        std::vector<float> out = Render(half, 2);
        EXPECT_EQ(out, (std::vector<float>{0.5f, -0.5f}));
        EXPECT_FALSE(half.IsPlaying(id));
    }
    {
        SoundMixer quiet(FloatFormat(8000, 1));
        quiet.SetVolume(0.5f);
        quiet.Start(*mono, 0.5f);
        // The mixer's volume and the request's volume multiply: 0.5 * 0.5 * 0.5 = 0.125.
        EXPECT_FLOAT_EQ(Render(quiet, 1)[0], 0.125f);
    }
    mono->ReleaseRef();
}

TEST(SoundMixing, StoppedAndUnloadedSounds) {
    SoundMixer mixer(FloatFormat(8000, 1));
    BSound* sound = Int16Sound({100, 100, 100});
    const int32 id = mixer.Start(*sound);
    EXPECT_EQ(mixer.Stop(id), B_OK);
    EXPECT_FALSE(mixer.IsPlaying(id));
    EXPECT_EQ(Render(mixer, 1)[0], 0.0f);
    // Stopping works once; afterwards the id is unknown and gives an error.
    EXPECT_NE(mixer.Stop(id), B_OK);
    // A sound that failed to load is still an object with a reference to release, but the mixer
    // refuses it with a negative id.
    BSound* broken = Load(zabo::test::TestHome() + "/missing.wav");
    EXPECT_LT(mixer.Start(*broken), 0);
    broken->ReleaseRef();
    sound->ReleaseRef();
}

TEST(SoundMixing, RendersIntegerOutput) {
    media_raw_audio_format format = FloatFormat(8000, 1);
    format.format = media_raw_audio_format::B_AUDIO_SHORT;
    SoundMixer mixer(format);
    BSound* sound = Int16Sound({1234, -1234});
    mixer.Start(*sound);
    // Filled with 7 so that the final zero proves the mixer wrote silence past the sound's end
    // instead of leaving the buffer alone.
    int16 out[3] = {7, 7, 7};
    mixer.Render(out, sizeof out);
    EXPECT_EQ(out[0], 1234);
    EXPECT_EQ(out[1], -1234);
    EXPECT_EQ(out[2], 0);
    sound->ReleaseRef();
}

// No sound server runs in the test environment: the player must say so at
// once, refuse to play and never report a sound as playing.
TEST(SoundPlayerWithoutDevice, FailsQuicklyAndQuietly) {
    // QCoreApplication keeps references to argc and argv, so they are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "media_kit_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (!QMediaDevices::defaultAudioOutput().isNull()) {
        GTEST_SKIP() << "an audio output exists here";
    }
    BSound* sound = Int16Sound({1, 2, 3});
    // Covers a player left to choose its format and one given the sound's own.
    for (bool withFormat : {false, true}) {
        media_raw_audio_format format = sound->Format();
        BSoundPlayer player(withFormat ? &format : nullptr, "Zabo-ICQ");
        // Making the player succeeds even without a device; the failure shows up only in Start and
        // StartPlaying.
        EXPECT_EQ(player.InitCheck(), B_OK);
        player.SetVolume(1.0f);
        EXPECT_NE(player.Start(), B_OK);
        const play_id id = player.StartPlaying(sound);
        EXPECT_LT(id, 0);
        EXPECT_FALSE(player.IsPlaying(id));
        // 1 is a plausible valid id, unlike the negative one just returned, so this also catches a
        // player that believes any positive id.
        EXPECT_FALSE(player.IsPlaying(1));
    }
    sound->ReleaseRef();
}

TEST(SoundPlayerWithoutDevice, RefusesUnplayableFormat) {
    // No field is filled in, and a format in that state must be refused when the player is made.
    media_raw_audio_format format;
    BSoundPlayer player(&format);
    EXPECT_EQ(player.InitCheck(), B_BAD_VALUE);
    EXPECT_NE(player.Start(), B_OK);
    EXPECT_LT(player.StartPlaying(nullptr), 0);
}
