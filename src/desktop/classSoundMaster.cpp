/*
 * Plays a sound for an event number. Construction fills the slots from one folder, while the
 * output is made only when a loaded and enabled sound is first asked for. PlaySound tries its
 * reasons for refusing in a fixed order, and every way out of it passes through Record, which logs
 * the request and turns anything but a start into -1. Slots, player, master switch and log share
 * one lock; the private helpers PlaySound calls expect it to be held already.
 */
#include "classSoundMaster.h"

#include "MiscStuff.h"

#include <Application.h>
#include <Debug.h>
#include <Directory.h>
#include <Entry.h>
#include <FindDirectory.h>
#include <Path.h>

namespace {

struct EventFile {
    int32 event;
    const char* file;
};

constexpr EventFile kEventFiles[] = {
    {SOUND_CONTACT_ONLINE, "ZaboOnline.wav"},   {SOUND_CONTACT_OFFLINE, "ZaboOffline.wav"},
    {SOUND_MESSAGE_SENT, "ZaboSend.wav"},       {SOUND_MESSAGE_RECEIVED, "ZaboReceive.wav"},
    {SOUND_NEW_CONVERSATION, "ZaboNewMsg.wav"}, {SOUND_LOGGED_ON, "ZaboLogon.wav"},
    {SOUND_LOGON_FAILED, "ZaboLogoff.wav"},     {SOUND_RIBBIT, "ZaboRibbit.wav"},
    {SOUND_NOTIFY, "ZaboNotify.wav"},
};

// Has to be asked before entries is indexed: only 0 to 14 are slots of the array.
bool ValidEvent(int32 event) {
    return event >= 0 && event < classSoundMaster::kSlotCount;
}

// An empty path counts as a folder that is not there, so a failed lookup of the user's folder
// leads to the program's own. Other errors are passed on unchanged, as LoadSounds treats them
// differently.
status_t FolderStatus(const std::string& folder) {
    if (folder.empty()) {
        return B_ENTRY_NOT_FOUND;
    }
    BDirectory directory(folder.c_str());
    return directory.InitCheck();
}

} // namespace

classSoundMaster::classSoundMaster(bool enabled)
    : classSoundMaster(enabled, UserSoundsFolder(), ApplicationSoundsFolder()) {}

classSoundMaster::classSoundMaster(bool enabled, const std::string& userFolder,
                                   const std::string& appFolder, OutputFactory makeOutput)
    : masterEnabled(enabled), makeOutput(std::move(makeOutput)) {
    // The parameter has the member's name and has already been moved from, so the member must be
    // reached through this.
    if (!this->makeOutput) {
        this->makeOutput = [] { return std::make_unique<PlayerOutput>(); };
    }
    LoadSounds(userFolder, appFolder);
}

// The entries and their sounds go first, then the player.
classSoundMaster::~classSoundMaster() {
    std::lock_guard guard(lock);
    for (auto& slot : entries) {
        slot.reset();
    }
    player.reset();
}

// A user folder that exists (or cannot be read for another reason than not
// being there) is the one place sounds come from, even when files are missing
// in it; the program's own folder is only the fallback for a user without one.
void classSoundMaster::LoadSounds(const std::string& userFolder, const std::string& appFolder) {
    std::string folder = userFolder;
    if (FolderStatus(userFolder) == B_ENTRY_NOT_FOUND) {
        if (FolderStatus(appFolder) == B_ENTRY_NOT_FOUND) {
            return;
        }
        folder = appFolder;
    }
    PRINT(("classSoundMaster: sounds from %s\n", folder.c_str()));
    for (const EventFile& entry : kEventFiles) {
        AddSound(entry.event, (folder + "/" + entry.file).c_str(), true);
    }
}

play_id classSoundMaster::PlaySound(int32 event) {
    std::lock_guard guard(lock);
    // An event number outside the slots is logged as NoSound too, not dropped silently.
    if (!ValidEvent(event) || !entries[event]) {
        return Record(event, SoundOutcome::NoSound);
    }
    // Busy is tested before the switches, so an event that is turned off is logged as Busy, not
    // Disabled, while another sound plays.
    if (IsPlayingLocked()) {
        return Record(event, SoundOutcome::Busy);
    }
    Entry& entry = *entries[event];
    if (!entry.enabled || !masterEnabled) {
        return Record(event, SoundOutcome::Disabled);
    }
    // A sound that did not load never plays, and is not allowed to make the
    // shared player in its empty format either.
    if (!entry.sound->IsOk()) {
        return Record(event, SoundOutcome::NotLoaded);
    }
    SoundOutput* output = OutputFor(*entry.sound);
    entry.lastPlay = entry.sound->PlaySound(output);
    return Record(event, entry.lastPlay > 0 ? SoundOutcome::Started : SoundOutcome::NoDevice,
                  entry.lastPlay);
}

// The player takes the format of the first sound played; later sounds are
// converted to it by the output.
SoundOutput* classSoundMaster::OutputFor(const classSound& sound) {
    if (!player) {
        // The output is kept even when Start fails, so it is started once at most; later requests
        // go to the same object and end as NoDevice if it gives no positive identifier.
        player = makeOutput();
        const status_t status = player->Start(sound.Format());
        if (status != B_OK) {
            PRINT(("classSoundMaster: no audio output (%d)\n", int(status)));
        }
    }
    return player.get();
}

play_id classSoundMaster::Record(int32 event, SoundOutcome outcome, play_id id) {
    // The log drops its oldest request before it grows past the limit: with 64 held, the 65th
    // pushes out the first.
    if (requests.size() >= kRequestLogSize) {
        requests.erase(requests.begin());
    }
    requests.push_back({event, outcome});
    return outcome == SoundOutcome::Started ? id : -1;
}

bool classSoundMaster::IsPlaying() {
    std::lock_guard guard(lock);
    return IsPlayingLocked();
}

bool classSoundMaster::IsPlayingLocked() {
    if (!player) {
        return false;
    }
    for (const auto& slot : entries) {
        // Identifiers of finished sounds stay in lastPlay, so the output has to be asked about
        // each; the -1 of a slot that never started is skipped.
        if (slot && slot->lastPlay > 0 && player->IsPlaying(slot->lastPlay)) {
            return true;
        }
    }
    return false;
}

bool classSoundMaster::IsEnabled() {
    std::lock_guard guard(lock);
    return masterEnabled;
}

void classSoundMaster::SetEnabled(bool enabled) {
    std::lock_guard guard(lock);
    masterEnabled = enabled;
}

void classSoundMaster::AddSound(int32 event, const char* path, bool enabled) {
    if (!ValidEvent(event)) {
        return;
    }
    // The file is read before the lock is taken, so a slow disc does not hold up threads asking
    // for other sounds.
    auto entry = std::make_unique<Entry>();
    entry->sound = std::make_unique<classSound>(path);
    entry->event = event;
    entry->enabled = enabled;
    std::lock_guard guard(lock);
    entries[event] = std::move(entry);
}

void classSoundMaster::DelSound(int32 event) {
    if (!ValidEvent(event)) {
        return;
    }
    std::lock_guard guard(lock);
    entries[event].reset();
}

bool classSoundMaster::IsLoaded(int32 event) {
    std::lock_guard guard(lock);
    // The tests must keep this order: the range check guards the index, and the slot check guards
    // the pointer.
    return ValidEvent(event) && entries[event] && entries[event]->sound->IsOk();
}

std::vector<SoundRequest> classSoundMaster::Requests() {
    std::lock_guard guard(lock);
    return requests;
}

void classSoundMaster::ForgetRequests() {
    std::lock_guard guard(lock);
    requests.clear();
}

std::string classSoundMaster::UserSoundsFolder() {
    BPath sounds;
    if (find_directory(B_USER_SOUNDS_DIRECTORY, &sounds) != B_OK) {
        return std::string();
    }
    return std::string(sounds.Path()) + "/" + USER_SOUNDS_FOLDER;
}

std::string classSoundMaster::ApplicationSoundsFolder() {
    const std::string data = ProgramDataFolder();
    return data.empty() ? data : data + "/Sounds";
}
