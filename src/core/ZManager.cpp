#include "ZManager.h"

#include <Looper.h>

#include "History.h"
#include "Locale.h"
#include "Prefs.h"
#include "protoICQ.h"

// Services are built in an order that lets none of the early ones read
// settings in its constructor: the settings store comes after the session,
// the window manager, the history store and the contact model, and the
// language table, which reads its language choice, comes last. Each pointer
// is stored before the next service is built, so a service may keep the
// manager and look its neighbours up later. Services whose class is not part
// of the program yet (window manager, contact model, sounds, protocol result
// handler) stay null.
ZManager::ZManager() {
    icq = new protoICQ(this);
    history = new History(this);
    prefs = new ZPreferences();
    locale = new Locale(this);
    defaultEncoding = 14;
    deskbarIconShown = false;
    loggedIn = false;
    for (BBitmap*& bitmap : statusBitmaps) {
        bitmap = nullptr;
    }
    // The status icons (resources 3701 to 3706) are loaded into slots 0 to 5
    // once the resource bitmaps are part of the program; an empty slot draws
    // nothing.
    ownUin = 0;
}

// The session is signed off and its socket threads are joined (protoICQ::Quit)
// before any other service goes away; then the rest go in the order protocol
// result handler, sounds, history, contact model, window manager, language
// table, settings store.
ZManager::~ZManager() {
    if (icq) {
        icq->Lock();
        icq->Quit(); // deletes the looper
        icq = nullptr;
    }
    delete history;
    history = nullptr;
    delete locale;
    locale = nullptr;
    delete prefs;
    prefs = nullptr;
}
