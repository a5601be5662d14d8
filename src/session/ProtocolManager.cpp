/*
 * Keeps the signed-on user's UIN and nickname under one lock, and turns session reports into
 * windows, sounds and notices. SetProgramUser stores the new UIN and then moves settings, contacts
 * and windows over to it, in that order. HandleMessage uses neither name nor lock: it works from
 * the message and the manager's services. The manager itself must exist, while a null service is
 * skipped and a null locale gives empty texts.
 */
#include "ProtocolManager.h"

#include <Alert.h>
#include <Autolock.h>
#include <Message.h>

#include "AuthorizationWindow.h"
#include "DesktopNotifier.h"
#include "Globals.h"
#include "Locale.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "classSoundMaster.h"

namespace {

// A field that is missing or of another type gives an empty string, so callers need no check. The
// pointer refers to data inside the message, so text needed later must be copied.
const char* StringField(BMessage* message, const char* name) {
    const char* value = nullptr;
    return message->FindString(name, &value) == B_OK && value ? value : "";
}

const char* LocaleText(ZManager* manager, const char* key) {
    return manager->locale ? manager->locale->FindString(key) : "";
}

} // namespace

ProtocolManager::ProtocolManager(ZManager* manager)
    : lock(new BLocker("protocol_manager_locker")), manager(manager) {}

ProtocolManager::~ProtocolManager() {
    delete lock;
}

// The lock is kept while the services switch users, each under its own lock,
// so no window sees a UIN whose contacts are not loaded yet.
void ProtocolManager::SetProgramUser(uint32 newUin) {
    BAutolock guard(lock);
    uin = newUin;
    uinText.SetToFormat("%u", newUin);
    if (manager->prefs) {
        manager->prefs->LoadUserFile(newUin);
    }
    if (manager->people) {
        manager->people->SetProgramUser(newUin);
    }
    if (manager->windowManager) {
        manager->windowManager->SetProgramUser(newUin);
        // Goes last, because the contact list re-reads its settings on this message and must find
        // the new user's file loaded.
        BMessage reload(PREFS_RELOAD);
        manager->windowManager->SendBuddyListMessage(&reload);
    }
}

void ProtocolManager::SetNick(const char* value) {
    BAutolock guard(lock);
    nick = value ? value : "";
}

const char* ProtocolManager::GetDisplayName() {
    BAutolock guard(lock);
    return nick.IsEmpty() ? uinText.String() : nick.String();
}

BString ProtocolManager::CopyDisplayName() {
    BAutolock guard(lock);
    // GetDisplayName takes the lock again on the same thread, which BLocker allows. The copy is
    // complete before the outer guard lets go, so SetNick cannot change the text halfway.
    return BString(GetDisplayName());
}

void ProtocolManager::HandleMessage(BMessage* message) {
    if (!message) {
        return;
    }
    switch (message->what) {
    case ICQ_AUTH_REQUEST: {
        // UINs travel as signed 32-bit values: 3000000000 arrives as -1294967296, and the cast to
        // uint32 restores it.
        int32 from = 0;
        message->FindInt32("FROM", &from);
        auto* window =
            new AuthorizationWindow(StringField(message, "NICKNAME"), static_cast<uint32>(from),
                                    StringField(message, "REASON"), manager);
        if (manager->windowManager) {
            manager->windowManager->AddGeneralWindow(window);
        }
        window->Show();
        break;
    }
    case ICQ_INFO_UPDATE_RESULT: {
        // Stays false when the field is missing, so a report without a result counts as a failure.
        bool success = false;
        message->FindBool("SUCCESS", &success);
        if (!success) {
            const BString text(LocaleText(manager, "text210"));
            DesktopNotifier::Notice(manager, nullptr, text.String(),
                                    [text] { ShowAlert(text.String()); });
        }
        break;
    }
    case BUDDY_NOTIFY_ONLINE: {
        if (manager->sounds) {
            manager->sounds->PlaySound(SOUND_NOTIFY);
        }
        const BString nick(StringField(message, "NICK"));
        // The alert has an empty title, so its text must carry the nickname too.
        BString text(nick);
        text << " " << LocaleText(manager, "text211");
        // Choosing the notice opens the contact's chat window.
        BMessage open(WINDOW_OPEN_USER);
        open.AddInt32("wtype", WTYPE_CHAT);
        open.AddInt32("UIN", message->GetInt32("UIN", 0));
        open.AddBool("minimize", false);
        DesktopNotifier::Notice(
            manager, nick.String(), LocaleText(manager, "text211"),
            [text] { ShowAlert(text.String()); }, open, "presence.online");
        break;
    }
    default:
        break;
    }
}

// The alert runs on its own, so the contact list goes on at once; it deletes
// itself when closed.
void ProtocolManager::ShowAlert(const char* text) {
    auto* alert = new BAlert("", text, "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    alert->Go(nullptr);
}
