#pragma once
// ZManager: the central manager. It owns one instance of every service and
// hands them to windows and views, which reach each other only through it.

#include <SupportDefs.h>

#include <mutex>
#include <set>
#include <string>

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

    // A file that could not be written, or a folder that cannot be used: the
    // text of language key `what`, the path and the reason go to standard
    // error and to an alert. The same problem with the same path is told once
    // until a success for it is reported. Any thread may call these.
    void ReportStorageFailure(const char* what, const char* path, status_t status);
    void ReportStorageSuccess(const char* what, const char* path);

private:
    void LoadStatusBitmaps();
    void ReportSettingsFolderProblems();

    std::mutex fStorageLock;
    std::set<std::string> fToldStorageProblems;
};
