#pragma once
// ZPreferences: the settings store. Settings are typed attributes of two files
// in the settings folder: "globalprefs" (shared) and "user-<UIN>" (the current
// user; its body is that user's contacts file). Every call says which file it
// means; nothing is cached. It also finds and creates the files and folders
// other parts keep in the settings folder.
//
// The per-user "password" is special: WriteString and ReadString (and
// GetUserLoginParameters) route it to protected storage under the UIN, never
// to an attribute. An old "password" attribute is moved there when the user
// file is loaded.

// Before the storage kit: both kits name B_MIME_TYPE_LENGTH.
#include <AppDefs.h>
#include <Directory.h>
#include <File.h>
#include <Locker.h>
#include <Path.h>
#include <Point.h>
#include <Rect.h>
#include <SupportDefs.h>

#include <functional>
#include <memory>
#include <string>

#include "CredentialStore.h"

#define SETTINGS_FOLDER "Zabo-ICQ"
#define OLD_SETTINGS_FOLDER "ZaboICQ"

class ZPreferences {
public:
    ZPreferences();
    // For tests and tools: the given store stands in for the default one.
    explicit ZPreferences(std::unique_ptr<CredentialStore> credentials);
    ~ZPreferences();
    ZPreferences(const ZPreferences&) = delete;
    ZPreferences& operator=(const ZPreferences&) = delete;

    bool ReadBool(const char* key, bool defaultValue, bool global);
    int32 ReadInt32(const char* key, int32 defaultValue, bool global);
    float ReadFloat(const char* key, float defaultValue, bool global);
    BRect ReadRect(const char* key, BRect defaultValue, bool global);
    BPoint ReadPoint(const char* key, BPoint defaultValue, bool global);
    // Fills `buffer` (`bufferSize` bytes, always NUL-terminated) with the
    // stored string, or with the default when there is none.
    void ReadString(const char* key, char* buffer, const char* defaultValue, uint32 bufferSize,
                    bool global);

    void WriteBool(const char* key, bool value, bool global);
    void WriteInt32(const char* key, int32 value, bool global);
    void WriteFloat(const char* key, float value, bool global);
    void WriteRect(const char* key, BRect value, bool global);
    void WritePoint(const char* key, BPoint value, bool global);
    void WriteString(const char* key, const char* value, bool global);

    // Makes uin the current user, creating its settings file when missing.
    void LoadUserFile(uint32 uin);
    // Steps through the "user-" files of the settings folder; every step makes
    // that user current. True with uin set (0 for a name without digits).
    bool GetNextUser(uint32& uin, bool rewind);
    void GetUserLoginParameters(uint32 uin, char* password, int passwordSize, bool& autoLogin,
                                bool& savePassword);

    // Opens `name` in the settings folder, or in its subfolder (created when
    // missing). Names are single path components; anything else gives
    // B_BAD_VALUE. `path`, when given, is set first.
    status_t FindConfigFile(const char* subfolder, const char* name, BFile* file, uint32 openMode,
                            BPath* path = nullptr);
    // Opens (creating) the subfolder; a null name gives B_ERROR.
    status_t FindConfigDir(const char* subfolder, BDirectory* dir);
    BPath SettingDir();

    uint32 CurrentUser();

    // The settings folder could not be found, made or opened: the status, and
    // the path it was looked for at. B_OK when the folder is in use.
    status_t FolderProblem(std::string* path);
    // The folder and its files can be read but not written (a read-only
    // file system or permissions): every setting reads as stored, and
    // writes are lost.
    bool IsReadOnly();

    // Told about writes of settings: (language key of the kind of file,
    // path, status), with B_OK after a success. Writes in a read-only folder
    // are not told one by one.
    using FailureHandler = std::function<void(const char*, const char*, status_t)>;
    void SetFailureHandler(FailureHandler handler);

private:
    void Init(std::unique_ptr<CredentialStore> credentials);
    void FindSettingsFolder();
    BFile* FileFor(bool global);

    template <typename T> T ReadValue(const char* key, T defaultValue, type_code type, bool global);
    template <typename T>
    void WriteValue(const char* key, const T& value, type_code type, bool global);

    bool IsPasswordKey(const char* key, bool global) const;
    void ReadPassword(char* buffer, uint32 bufferSize);
    void WritePassword(const char* value);
    void MoveOldPasswordAttribute();
    // Opens a settings file for reading and writing (created when missing),
    // or only for reading where it cannot be written.
    status_t OpenSettingsFile(const char* name, BFile* file);
    void NoteWrite(bool global, status_t status);

    uint32 fUin = 0;
    BLocker fLock{"prefs_locker"};
    std::unique_ptr<BFile> fUserFile;
    std::unique_ptr<BFile> fGlobalFile;
    std::unique_ptr<BDirectory> fSettingsDir;
    std::string fSettingsPath;
    std::unique_ptr<CredentialStore> fCredentials;
    status_t fFolderProblem = B_OK;
    std::string fFolderPath;
    bool fReadOnly = false;
    FailureHandler fFailureHandler;
};
