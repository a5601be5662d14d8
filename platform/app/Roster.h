#pragma once
// BRoster: launching the desktop's handler for a document type. Supported are
// "text/html" (an http:// or https:// URL) and "text/x-email" (a mailto: URL),
// each with exactly one argument; the link is handed to the desktop's opener
// (xdg-open, started detached, never through a shell) or to the launch hook
// (PlatformHooks.h). Other schemes are refused with B_BAD_VALUE, so that a link
// in a received message cannot make the opener run a local file.

#include <Application.h>
#include <SupportDefs.h>

class BMessage;

class BRoster {
public:
    BRoster();
    ~BRoster();

    status_t Launch(const char* mimeType, int argc, char** args, team_id* appTeam = nullptr) const;
    status_t Launch(const char* mimeType, BMessage* initialMessage = nullptr,
                    team_id* appTeam = nullptr) const;

    // True when an application with this signature runs (here or elsewhere).
    bool IsRunning(const char* signature) const;
    status_t GetAppInfo(const char* signature, app_info* info) const;
};

extern const BRoster* be_roster;
