#pragma once
// BSoundPlayer: plays BSounds through the desktop's default audio output.
// Playback runs in a media thread of its own, so sounds can be started from
// any thread, also from a window holding the interface lock: no call waits
// for the interface lock or for an event loop. Start() waits only while the
// media thread opens the output (a few milliseconds); Stop() and the
// destructor return at once and leave the thread to end by itself. Without an
// audio output (no sound card, no sound server) Start() and StartPlaying()
// fail quickly and quietly and nothing counts as playing.

#include <memory>

#include "MediaDefs.h"

class BSound;

enum sound_player_notification {
    B_STARTED = 1,
    B_STOPPED,
    B_SOUND_DONE,
};

typedef int32 play_id;

class BSoundPlayer {
public:
    typedef ::play_id play_id;
    typedef void (*BufferPlayerFunc)(void* cookie, void* buffer, size_t size,
                                     const media_raw_audio_format& format);
    typedef void (*EventNotifierFunc)(void* cookie, sound_player_notification what, ...);

    explicit BSoundPlayer(const char* name = nullptr, BufferPlayerFunc playBuffer = nullptr,
                          EventNotifierFunc notifier = nullptr, void* cookie = nullptr);
    explicit BSoundPlayer(const media_raw_audio_format* format, const char* name = nullptr,
                          BufferPlayerFunc playBuffer = nullptr,
                          EventNotifierFunc notifier = nullptr, void* cookie = nullptr);
    virtual ~BSoundPlayer();

    BSoundPlayer(const BSoundPlayer&) = delete;
    BSoundPlayer& operator=(const BSoundPlayer&) = delete;

    status_t InitCheck() const;
    const media_raw_audio_format& Format() const;

    // Opens the audio output; B_ERROR when there is none.
    status_t Start();
    // Silences every sound at once; the buffer hook is not called after it
    // returns. Never waits for the output to close, whatever `block` says.
    void Stop(bool block = true, bool flush = true);

    // Starts `sound` at once (the time is not waited for); returns its play
    // identifier, or a negative status when the player is not running.
    play_id StartPlaying(BSound* sound, bigtime_t atTime = 0);
    play_id StartPlaying(BSound* sound, bigtime_t atTime, float withVolume);
    status_t StopPlaying(play_id id);
    bool IsPlaying(play_id id);

    float Volume();
    void SetVolume(float volume);

    class Backend;

private:
    std::unique_ptr<Backend> backend;
};
