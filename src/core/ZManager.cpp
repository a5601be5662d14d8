#include "ZManager.h"

#include <Looper.h>

#include "Locale.h"
#include "Prefs.h"
#include "protoICQ.h"

// Services are built in an order that lets none of the early ones read
// settings in its constructor: the settings store comes after the session,
// the window manager, the history store and the contact model, and the
// language table, which reads its language choice, comes last. Services whose
// class is not part of the program yet stay null.
ZManager::ZManager() {
    icq = new protoICQ(this);
    // windowManager, history, people, sounds and protocolManager: not built here yet.
    prefs = new ZPreferences();
    locale = new Locale(this);
    defaultEncoding = 14;
    deskbarIconShown = false;
    loggedIn = false;
    for (BBitmap*& bitmap : statusBitmaps) {
        bitmap = nullptr;
    }
    // Status icons (resources 3701 to 3706) are loaded once the resource
    // bitmaps exist; until then every slot stays empty and draws nothing.
    ownUin = 0;
}

// The session is signed off and its socket threads are joined (protoICQ::Quit)
// before any other service goes away.
ZManager::~ZManager() {
    if (icq) {
        icq->Lock();
        icq->Quit(); // deletes the looper
        icq = nullptr;
    }
    delete locale;
    locale = nullptr;
    delete prefs;
    prefs = nullptr;
}
