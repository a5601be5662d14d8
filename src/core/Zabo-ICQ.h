#pragma once
// ZApplication: the application object. It builds the central manager, opens
// the contact list window, and passes the messages that reach the application
// by its signature (from the tray icon, chat windows and the system) on to
// the contact list view.

#include <Application.h>

class ZManager;

class ZApplication : public BApplication {
public:
    ZApplication();
    ~ZApplication() override = default;

    bool QuitRequested() override;
    void MessageReceived(BMessage* message) override;

    // Not owned: the contact list view that it was handed to owns it.
    ZManager* manager = nullptr;
};
