#pragma once
// ZManager: the central manager. It owns one instance of every service and
// hands them to windows and views, which reach each other only through it.

#include <SupportDefs.h>

class BBitmap;
class protoICQ;
class WindowManager;
class ZPreferences;
class PeopleList;
class History;
class ProtocolManager;
class classSoundMaster;
class Locale;

constexpr int kStatusBitmapCount = 17;

class ZManager {
public:
    ZManager();
    ~ZManager();
    ZManager(const ZManager&) = delete;
    ZManager& operator=(const ZManager&) = delete;

    protoICQ* icq = nullptr;
    WindowManager* windowManager = nullptr;
    ZPreferences* prefs = nullptr;
    PeopleList* people = nullptr;
    History* history = nullptr;
    ProtocolManager* protocolManager = nullptr;
    classSoundMaster* sounds = nullptr;
    Locale* locale = nullptr;
    uint32 defaultEncoding = 14;
    bool deskbarIconShown = false;
    bool loggedIn = false;
    // Sign-ons refused or failed in a row; automatic sign-on tries once more,
    // then waits for the user. Reset by a sign-on that works.
    int32 failedSignOns = 0;
    uint32 ownUin = 0;
    BBitmap* statusBitmaps[kStatusBitmapCount] = {};

private:
    void LoadStatusBitmaps();
};
