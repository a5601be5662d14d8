#pragma once
// ProtocolManager: who the signed-on user is (UIN and nickname), the switch of
// every per-user service to a new user at sign-on, and the session reports
// that need more than a redraw: authorization requests, the result of an
// own-details update and a watched contact coming online.

#include <Locker.h>
#include <String.h>
#include <SupportDefs.h>

#include <atomic>

class BMessage;
class ZManager;

class ProtocolManager {
public:
    explicit ProtocolManager(ZManager* manager);
    ~ProtocolManager();
    ProtocolManager(const ProtocolManager&) = delete;
    ProtocolManager& operator=(const ProtocolManager&) = delete;

    // Makes uin the current user: that user's settings, contacts and window
    // positions are loaded, then the contact list re-reads its settings.
    void SetProgramUser(uint32 uin);
    void SetNick(const char* nick);
    // The nickname, or the UIN in decimal until one is known; never null.
    // The text belongs to the handler: copy it before the nickname can change.
    const char* GetDisplayName();
    // A copy of the same, for callers on other threads.
    BString CopyDisplayName();
    uint32 GetUin() const { return uin.load(); }

    void HandleMessage(BMessage* message);

private:
    static void ShowAlert(const char* text);

    BLocker* lock;
    std::atomic<uint32> uin{0};
    BString nick;
    BString uinText;
    ZManager* manager;
};
