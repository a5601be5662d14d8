/*
 * Holds the run's messages as chatEntry objects that fEntries points to and this class deletes.
 * Add posts the message to the writer looper and keeps its own decoded entry, so disc and memory
 * are filled independently. Replay turns matching entries back into messages and ReadAll posts
 * them. A conversation is the pair of contact UIN and own UIN, and fLock guards the list
 * throughout.
 */
#include "History.h"

#include <Autolock.h>
#include <Globals.h>

#include <memory>

namespace {

// A sent message comes back as HISTORY_SENT_MESSAGE instead of the CHAT_MESSAGE_SENT it was added
// with; the other three kinds get back their original code.
uint32 ReplayCodeForKind(int32 kind) {
    switch (kind) {
    case HISTORY_RECORD_SENT_MESSAGE:
        return HISTORY_SENT_MESSAGE;
    case HISTORY_RECORD_RECEIVED_MESSAGE:
        return ICQ_MESSAGE;
    case HISTORY_RECORD_SENT_URL:
        return CHAT_URL_SENT;
    default:
        return ICQ_URL;
    }
}

bool IsUrlKind(int32 kind) {
    return kind == int32(HISTORY_RECORD_SENT_URL) || kind == int32(HISTORY_RECORD_RECEIVED_URL);
}

} // namespace

History::History(ZManager* manager) : fWriter(new HistoryIO(manager)) {}

History::History(ZPreferences* prefs, Locale* locale) : fWriter(new HistoryIO(prefs, locale)) {}

History::~History() {
    // The quit is queued behind every record still waiting to be written.
    if (fWriter->Lock()) {
        // Quit needs the looper locked and deletes it, so fWriter must not be used or deleted
        // after this.
        fWriter->Quit();
    }
    BAutolock lock(fLock);
    for (int32 i = 0; i < fEntries.CountItems(); i++) {
        delete fEntries.ItemAt(i);
    }
    fEntries.MakeEmpty();
}

void History::Add(BMessage* message) {
    BAutolock lock(fLock);
    if (!message) {
        return;
    }
    fWriter->PostMessage(message);
    auto entry = std::make_unique<chatEntry>();
    // For a code that is no history code the entry stays with the unique_ptr, which frees it.
    if (MakeChatEntry(message, entry.get())) {
        fEntries.AddItem(entry.release());
    }
}

void History::ReadAll(uint32 uin, uint32 ownUin, BLooper* window) {
    if (!window) {
        return;
    }
    // Replay has released fLock by the time posting starts, so a slow window does not hold up Add.
    for (BMessage& replay : Replay(uin, ownUin)) {
        window->PostMessage(&replay);
    }
    window->PostMessage(HISTORY_REPLAY_DONE);
}

std::vector<BMessage> History::Replay(uint32 uin, uint32 ownUin) {
    BAutolock lock(fLock);
    std::vector<BMessage> replays;
    for (int32 i = 0; i < fEntries.CountItems(); i++) {
        const chatEntry* entry = fEntries.ItemAt(i);
        if (entry->uin != uin || entry->ownUin != ownUin) {
            continue;
        }
        BMessage replay(ReplayCodeForKind(entry->kind));
        std::string_view text(entry->text.String(), size_t(entry->text.Length()));
        if (StoredTextIsUtf8(entry->kind, &text)) {
            replay.AddBool("UTF8", true);
        }
        replay.AddString("TEXT", std::string(text).c_str());
        if (entry->offline) {
            // Shown again with the time it was sent, as it was live.
            replay.AddBool("OFFLINE", true);
            replay.AddInt64("time", int64(entry->time));
        }
        if (IsUrlKind(entry->kind)) {
            replay.AddString("URL", entry->url);
        }
        replays.push_back(std::move(replay));
    }
    return replays;
}

void History::Clear(uint32 uin, uint32 ownUin) {
    BAutolock lock(fLock);
    // Runs backwards because RemoveItem shifts later entries down; a forward loop would skip the
    // one after each removal.
    for (int32 i = fEntries.CountItems() - 1; i >= 0; i--) {
        chatEntry* entry = fEntries.ItemAt(i);
        if (entry->uin == uin && entry->ownUin == ownUin) {
            fEntries.RemoveItem(i);
            delete entry;
        }
    }
}

int32 History::CountEntries() {
    BAutolock lock(fLock);
    return fEntries.CountItems();
}
