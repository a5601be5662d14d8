#pragma once
// History: every message and URL of this run, in memory, in the order they
// were added. Add also hands each one to the HistoryIO looper, which appends
// it to the conversation's file, so the caller never waits for the disc.

#include <Locker.h>
#include <Looper.h>
#include <Message.h>
#include <PList.h>
#include <SupportDefs.h>

#include "HistoryIO.h"

#include <vector>

class History {
public:
    explicit History(ZManager* manager);
    // The same without a manager (see HistoryIO).
    History(ZPreferences* prefs, Locale* locale);
    // Quits the writer once it has written everything queued.
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    void Add(BMessage* message);
    // Posts the conversation of this run to `window` with the replay codes
    // (HISTORY_SENT_MESSAGE, ICQ_MESSAGE, CHAT_URL_SENT, ICQ_URL), then
    // HISTORY_REPLAY_DONE.
    void ReadAll(uint32 uin, uint32 ownUin, BLooper* window);
    // The same messages (without HISTORY_REPLAY_DONE), for a window that
    // shows them later.
    std::vector<BMessage> Replay(uint32 uin, uint32 ownUin);
    // Forgets the conversation in memory; the file stays.
    void Clear(uint32 uin, uint32 ownUin);

    HistoryIO* Writer() const { return fWriter; }
    int32 CountEntries();

private:
    BLocker fLock{"history_lock"};
    PList<chatEntry> fEntries;
    HistoryIO* fWriter;
};
