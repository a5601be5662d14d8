#pragma once
// classSound: one event sound, read into memory once so that playing it never
// touches the disc. SoundOutput: where sounds are played; the program uses the
// desktop's audio output through one shared BSoundPlayer (PlayerOutput).

#include <MediaDefs.h>
#include <SoundPlayer.h>
#include <SupportDefs.h>

#include <memory>

class BSound;

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Opens the output for sounds of `format`; B_OK or why it cannot play.
    virtual status_t Start(const media_raw_audio_format& format) = 0;
    // Starts the sound at once: its play identifier (> 0) or a negative status.
    virtual play_id Play(BSound* sound) = 0;
    virtual bool IsPlaying(play_id id) = 0;
};

// The desktop's default audio output. Without one (no sound card, no sound
// server) Start fails quickly and nothing ever counts as playing.
class PlayerOutput : public SoundOutput {
public:
    status_t Start(const media_raw_audio_format& format) override;
    play_id Play(BSound* sound) override;
    bool IsPlaying(play_id id) override;

private:
    std::unique_ptr<BSoundPlayer> player;
};

class classSound {
public:
    // Loads the file at `path` (links followed); IsOk tells whether it worked.
    explicit classSound(const char* path);
    ~classSound();
    classSound(const classSound&) = delete;
    classSound& operator=(const classSound&) = delete;

    // Starts the sound on `player`: its play identifier, or -1 when the
    // sound is not loaded or the player refuses it.
    play_id PlaySound(SoundOutput* player);

    bool IsOk() const { return ok; }
    const media_raw_audio_format& Format() const { return format; }

private:
    media_raw_audio_format format;
    BSound* sound = nullptr;
    bool ok = false;
};
