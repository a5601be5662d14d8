#pragma once
// The password changer: the new password typed twice, sent to the session,
// which asks the server to change it. The window reports the server's answer:
// on success the saved password (when the user keeps one) becomes the new one
// and the window closes; on failure it says so and stays open. Nothing here
// keeps the password beyond the two fields.

#include <Window.h>

class BTextControl;
class ZButton;
class ZManager;

class PasswordChanger : public BWindow {
public:
    PasswordChanger(BRect frame, ZManager* manager);
    // Also a window quit without QuitRequested leaves the general windows.
    ~PasswordChanger() override;

    bool QuitRequested() override;
    void DispatchMessage(BMessage* message, BHandler* target) override;
    void MessageReceived(BMessage* message) override;

    // True when the change was sent to the session.
    bool Save();
    bool IsWaiting() const { return waiting; }

private:
    void TakeResult(BMessage* result);
    const char* Text(const char* key) const;
    void ShowAlert(const char* text);

    BTextControl* password = nullptr;
    BTextControl* retyped = nullptr;
    ZButton* saveButton = nullptr;
    bool waiting = false;
    ZManager* manager;
};
