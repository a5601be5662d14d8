#pragma once
// classSoundMaster: the event sounds, loaded once at start-up and kept by
// event number, played one at a time through one shared output. A request
// made while a sound still plays is dropped, as is every request while the
// master switch ("gm_ps") is off.
//
// Every request is also remembered with what became of it (the last
// kRequestLogSize of them), so a machine without a sound card still shows
// which sounds the program asked for.

#include <SupportDefs.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classSound.h"

// Event numbers.
enum : int32 {
    SOUND_CONTACT_ONLINE = 1,
    SOUND_CONTACT_OFFLINE = 2,
    SOUND_MESSAGE_SENT = 3,
    SOUND_MESSAGE_RECEIVED = 4,
    SOUND_NEW_CONVERSATION = 5,
    SOUND_LOGGED_ON = 7,
    SOUND_LOGON_FAILED = 8,
    SOUND_RIBBIT = 9,
    SOUND_NOTIFY = 11,
};

#define USER_SOUNDS_FOLDER "Zabo-ICQ"

enum class SoundOutcome {
    Started,   // handed to the output, which plays it
    NoDevice,  // handed to the output, which cannot play (no audio output)
    NotLoaded, // the event's file is missing or unreadable
    NoSound,   // nothing registered for the event
    Busy,      // another sound was still playing
    Disabled,  // the master switch or the event is off
};

struct SoundRequest {
    int32 event;
    SoundOutcome outcome;
};

class classSoundMaster {
public:
    using OutputFactory = std::function<std::unique_ptr<SoundOutput>()>;

    static constexpr int32 kSlotCount = 15;
    static constexpr size_t kRequestLogSize = 64;

    // Loads the sounds from the user's sound folder or, when that does not
    // exist, from the "Sounds" folder beside the program.
    explicit classSoundMaster(bool enabled);
    // The same with the two folders and the output given (the output is made
    // on the first play; by default the desktop's audio output).
    classSoundMaster(bool enabled, const std::string& userFolder, const std::string& appFolder,
                     OutputFactory makeOutput = nullptr);
    ~classSoundMaster();
    classSoundMaster(const classSoundMaster&) = delete;
    classSoundMaster& operator=(const classSoundMaster&) = delete;

    // The play identifier, or -1 when the sound was not played.
    play_id PlaySound(int32 event);
    bool IsPlaying();
    bool IsEnabled();
    void SetEnabled(bool enabled);
    // Replaces whatever the slot held; events outside 0 ... 14 are ignored.
    void AddSound(int32 event, const char* path, bool enabled);
    void DelSound(int32 event);

    // Whether the event has a sound whose file loaded.
    bool IsLoaded(int32 event);
    // The recent requests, oldest first.
    std::vector<SoundRequest> Requests();
    void ForgetRequests();

    // $XDG_DATA_HOME/sounds/Zabo-ICQ, the user's own sounds.
    static std::string UserSoundsFolder();
    // The "Sounds" folder beside the running program; empty when unknown.
    static std::string ApplicationSoundsFolder();

private:
    struct Entry {
        std::unique_ptr<classSound> sound;
        int32 event = 0;
        play_id lastPlay = -1;
        bool enabled = true;
    };

    void LoadSounds(const std::string& userFolder, const std::string& appFolder);
    bool IsPlayingLocked();
    SoundOutput* OutputFor(const classSound& sound);
    play_id Record(int32 event, SoundOutcome outcome, play_id id = -1);

    // One lock for the slots, the player and the log: sounds are asked for
    // from several window threads, and the player must be made only once.
    std::recursive_mutex lock;
    std::unique_ptr<Entry> entries[kSlotCount];
    bool masterEnabled;
    OutputFactory makeOutput;
    std::unique_ptr<SoundOutput> player;
    std::vector<SoundRequest> requests;
};
