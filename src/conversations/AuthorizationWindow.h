#pragma once
// AuthorizationWindow: another user asks to add the signed-on user to his or
// her contact list. Yes grants it through the session, No (or closing the
// window) dismisses it, User Info opens the requester's details next to it.
// The requester's UIN travels in the buttons' messages.

#include <Window.h>

class ZManager;

class AuthorizationWindow : public BWindow {
public:
    AuthorizationWindow(const char* nick, uint32 uin, const char* reason, ZManager* manager);
    ~AuthorizationWindow() override;

    void DispatchMessage(BMessage* message, BHandler* target) override;
    void MessageReceived(BMessage* message) override;

private:
    void BuildViews(const char* nick, uint32 uin, const char* reason);
    void AddButtons(BView* content, uint32 uin);
    const char* Text(const char* key);

    ZManager* manager;
};
