#include "ZManager.h"

#include <Looper.h>
#include <Message.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "Globals.h"
#include "History.h"
#include "Locale.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "ResourceBitmaps.h"
#include "WindowManager.h"
#include "classSoundMaster.h"
#include "protoICQ.h"

// Services are built in an order that lets none of the early ones read
// settings in its constructor: the settings store comes after the session,
// the window manager, the history store and the contact model, and the
// language table, which reads its language choice, comes last. Each pointer
// is stored before the next service is built, so a service may keep the
// manager and look its neighbours up later.
ZManager::ZManager() {
    icq = new protoICQ(this);
    windowManager = new WindowManager(this);
    history = new History(this);
    people = new PeopleList(this);
    sounds = new classSoundMaster(true);
    protocolManager = new ProtocolManager(this);
    prefs = new ZPreferences();
    locale = new Locale(this);
    defaultEncoding = 14;
    deskbarIconShown = false;
    loggedIn = false;
    for (BBitmap*& bitmap : statusBitmaps) {
        bitmap = nullptr;
    }
    LoadStatusBitmaps();
    ownUin = 0;
    ReportSettingsFolderProblems();
}

namespace {

// The status icons are loaded once and live as long as the program: every
// manager (a replicant builds one of its own) shares them, and none frees them.
BBitmap* const* SharedStatusBitmaps() {
    static BBitmap* icons[kStatusBitmapIdCount] = {};
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        for (int32 slot = 0; slot < kStatusBitmapIdCount; slot++) {
            icons[slot] = FindBitmapInResources(kFirstStatusBitmapId + slot);
        }
    });
    return icons;
}

} // namespace

// A missing or unreadable status icon leaves its slot empty; whoever draws the
// slot then draws nothing, and the program runs on.
void ZManager::LoadStatusBitmaps() {
    BBitmap* const* icons = SharedStatusBitmaps();
    for (int32 slot = 0; slot < kStatusBitmapIdCount; slot++) {
        statusBitmaps[slot] = icons[slot];
    }
}

// The session is signed off and its socket threads are joined (protoICQ::Quit)
// before any other service goes away; then the rest go in the order protocol
// result handler, sounds, history, contact model, window manager, language
// table, settings store.
//
// Windows still open go first, while every service they use is there.
ZManager::~ZManager() {
    if (windowManager) {
        windowManager->CloseEveryWindow();
    }
    if (icq) {
        icq->Lock();
        icq->Quit(); // deletes the looper
        icq = nullptr;
    }
    delete protocolManager;
    protocolManager = nullptr;
    delete sounds;
    sounds = nullptr;
    delete history;
    history = nullptr;
    delete people;
    people = nullptr;
    delete windowManager;
    windowManager = nullptr;
    delete locale;
    locale = nullptr;
    delete prefs;
    prefs = nullptr;
}
