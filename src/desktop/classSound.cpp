/*
 * Loads a sound file and starts it on an output that must have been started first: until Start has
 * made the player, Play answers B_NO_INIT and nothing counts as playing.
 */
#include "classSound.h"

#include <Entry.h>
#include <Sound.h>

status_t PlayerOutput::Start(const media_raw_audio_format& format) {
    player = std::make_unique<BSoundPlayer>(&format, "Zabo-ICQ");
    if (player->InitCheck() != B_OK) {
        return player->InitCheck();
    }
    player->SetVolume(1.0f);
    return player->Start();
}

play_id PlayerOutput::Play(BSound* sound) {
    return player ? player->StartPlaying(sound) : B_NO_INIT;
}

bool PlayerOutput::IsPlaying(play_id id) {
    return player && id > 0 && player->IsPlaying(id);
}

classSound::classSound(const char* path) {
    if (!path || !*path) {
        return;
    }
    BEntry entry(path, true);
    entry_ref ref;
    if (!entry.Exists() || entry.GetRef(&ref) != B_OK) {
        return;
    }
    // The sound begins with one reference, held by this object; the destructor gives it back with
    // ReleaseRef, as a reference-counted BSound is not deleted directly.
    sound = new BSound(&ref, true);
    format = sound->Format();
    ok = sound->InitCheck() == B_OK;
}

classSound::~classSound() {
    if (sound) {
        sound->ReleaseRef();
    }
}

play_id classSound::PlaySound(SoundOutput* player) {
    if (!ok || !player) {
        return -1;
    }
    const play_id id = player->Play(sound);
    return id > 0 ? id : -1;
}
