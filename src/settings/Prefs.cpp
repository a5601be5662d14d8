/*
 * Keeps settings as typed attributes on two open files, one shared and one for the current user,
 * and sends the user's password to a credential store instead. Construction finds the folder
 * first, then opens the shared file and sets up the credentials; the user file exists only after a
 * user has been loaded. Typed reads and writes go through one pair of templates that pick the
 * file, and a file that is absent or failed to open gives defaults and drops writes. Public calls
 * take the same lock, which the owning thread may take again, so they can call each other.
 */
#include "Prefs.h"

#include <Autolock.h>
#include <Entry.h>
#include <FindDirectory.h>
#include <MiscStuff.h>
#include <TypeConstants.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// The user prefix includes the dash, so the digits of a user file name start right after it.
constexpr const char* kGlobalFileName = "globalprefs";
constexpr const char* kUserPrefix = "user-";
// Serves both as the key that callers pass and as the name of the old attribute that is moved
// away.
constexpr const char* kPasswordKey = "password";

// A name the store may open: one path component, not "." or "..".
bool IsPlainName(const char* name) {
    // Null and "" are refused too. Since a slash is not allowed, a name joined to the folder path
    // names a direct child of it.
    return name && *name && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// The UIN of a "user-" file name: its leading decimal digits, 0 when there
// are none or when they do not fit a UIN.
uint32 UinFromUserFileName(const char* rest) {
    // The sum is wider than a UIN and is checked after each digit, so it cannot wrap however long
    // the name is. "123abc" gives 123, "4294967295" is kept, and "4294967296" gives 0.
    uint64 value = 0;
    for (; *rest >= '0' && *rest <= '9'; rest++) {
        value = value * 10 + uint64(*rest - '0');
        if (value > UINT32_MAX) {
            return 0;
        }
    }
    return uint32(value);
}

// Needs a bufferSize of at least 1, since 0 would wrap in the subtraction. "abcdef" into 4 bytes
// becomes "abc" and its NUL.
void CopyTerminated(char* buffer, const char* text, size_t bufferSize) {
    const size_t length = strnlen(text, bufferSize - 1);
    memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Points and rectangles are stored as bare floats, 8 and 16 bytes, so ReadValue and WriteValue can
// copy them as raw memory and check their size.
struct FloatPair {
    float values[2];
};
struct FloatQuad {
    float values[4];
};

} // namespace

ZPreferences::ZPreferences() {
    Init(nullptr);
}

ZPreferences::ZPreferences(std::unique_ptr<CredentialStore> credentials) {
    Init(std::move(credentials));
}

// The folder must be found before anything else here: both the shared file and the password folder
// are placed by fSettingsPath.
void ZPreferences::Init(std::unique_ptr<CredentialStore> credentials) {
    FindSettingsFolder();
    if (fSettingsDir) {
        fGlobalFile = std::make_unique<BFile>();
        status_t status = OpenSettingsFile(kGlobalFileName, fGlobalFile.get());
        if (status != B_OK) {
            fprintf(stderr, "\tError opening global config file: %d\n",
                    int(fGlobalFile->InitCheck()));
            // Dropping the failed file leaves a null pointer, so shared settings read as their
            // defaults.
            fGlobalFile.reset();
        }
    }
    // The store takes ownership of a given credential store; otherwise it builds one from a
    // desktop store and a file store in the password folder.
    if (credentials) {
        fCredentials = std::move(credentials);
    } else {
        const std::string folder =
            fSettingsPath.empty() ? std::string() : fSettingsPath + "/" + kPasswordFolder;
        fCredentials = std::make_unique<FallbackCredentialStore>(
            MakeDesktopCredentialStore(), std::make_unique<FileCredentialStore>(folder));
    }
}

// Either file may be missing: no user was loaded, or the shared file did not open.
ZPreferences::~ZPreferences() {
    BAutolock lock(fLock);
    if (fUserFile) {
        fUserFile->Sync();
    }
    if (fGlobalFile) {
        fGlobalFile->Sync();
    }
}

// A folder that cannot be found, made or opened is kept as the problem to
// tell at start (FolderProblem); one that opens but cannot be written makes
// the store read-only.
void ZPreferences::FindSettingsFolder() {
    BPath settings;
    status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &settings, true);
    if (status != B_OK) {
        fprintf(stderr, "Failed to locate config dir. Application might behave strange.");
        fFolderProblem = status;
        // Where it was looked for, for the message.
        BPath wanted;
        if (find_directory(B_USER_SETTINGS_DIRECTORY, &wanted, false) == B_OK) {
            fFolderPath = BPath(wanted.Path(), SETTINGS_FOLDER).Path();
        }
        // fSettingsPath stays empty and fSettingsDir null here, which is what the later calls test
        // to learn that there is no folder.
        return;
    }
    BPath folder(settings.Path(), SETTINGS_FOLDER);
    auto dir = std::make_unique<BDirectory>();
    status = dir->SetTo(folder.Path());
    // Only a missing folder leads to the old name or to creation; other errors are kept as they
    // are. An old folder is used in place under its own name, and a new one is created for its
    // owner alone.
    if (status == B_ENTRY_NOT_FOUND) {
        BPath old(settings.Path(), OLD_SETTINGS_FOLDER);
        if (dir->SetTo(old.Path()) == B_OK) {
            folder = old;
            status = B_OK;
        } else {
            status = create_directory(folder.Path(), 0700);
            if (status == B_OK) {
                status = dir->SetTo(folder.Path());
            }
        }
    }
    // Set before the status is checked, so the path is known for the message even on failure.
    // fSettingsPath, in contrast, is set only on success.
    fFolderPath = folder.Path();
    if (status == B_OK) {
        status = dir->InitCheck();
    }
    if (status != B_OK) {
        // The global file then fails to open and says so.
        fFolderProblem = status;
        return;
    }
    fSettingsDir = std::move(dir);
    fSettingsPath = folder.Path();
    // A first estimate of writability; OpenSettingsFile can still turn the flag on later, but
    // never off.
    fReadOnly = access(fSettingsPath.c_str(), W_OK) != 0;
}

status_t ZPreferences::OpenSettingsFile(const char* name, BFile* file) {
    status_t status = FindConfigFile(nullptr, name, file, B_READ_WRITE | B_CREATE_FILE);
    // Only these two errors lead to a second, read-only attempt, which creates nothing: a file
    // that does not exist yet then gives an error. Any other error is returned from the first
    // attempt.
    if (status == B_READ_ONLY_DEVICE || status == B_PERMISSION_DENIED) {
        fReadOnly = true;
        status = FindConfigFile(nullptr, name, file, B_READ_ONLY);
    }
    return status;
}

// Null is allowed for `path`. When given, it is filled even if the status is B_OK.
status_t ZPreferences::FolderProblem(std::string* path) {
    BAutolock lock(fLock);
    if (path) {
        *path = fFolderPath;
    }
    return fFolderProblem;
}

bool ZPreferences::IsReadOnly() {
    BAutolock lock(fLock);
    return fReadOnly;
}

void ZPreferences::SetFailureHandler(FailureHandler handler) {
    BAutolock lock(fLock);
    fFailureHandler = std::move(handler);
}

// Called by the writers while they hold the lock, so the handler runs under it too, on the writing
// thread. Successes are passed on as well, even in a read-only folder; only failures there are
// silent.
void ZPreferences::NoteWrite(bool global, status_t status) {
    if (!fFailureHandler || (fReadOnly && status != B_OK)) {
        return;
    }
    char name[B_FILE_NAME_LENGTH];
    if (global) {
        strcpy(name, kGlobalFileName);
    } else {
        MakeFilenameFromUIN(name, fUin, "user");
    }
    // The path is rebuilt from the current user, so fUin must still belong to the file just
    // written.
    const std::string path = fSettingsPath + "/" + name;
    fFailureHandler("text1303", path.c_str(), status);
}

// The one place that decides whether a file is usable. The pointer stays owned by the store and
// LoadUserFile may replace the file behind it, so callers hold the lock for as long as they use
// it.
BFile* ZPreferences::FileFor(bool global) {
    BFile* file = global ? fGlobalFile.get() : fUserFile.get();
    return file && file->InitCheck() == B_OK ? file : nullptr;
}

template <typename T>
T ZPreferences::ReadValue(const char* key, T defaultValue, type_code type, bool global) {
    BAutolock lock(fLock);
    BFile* file = FileFor(global);
    attr_info info;
    // Type and size must both match exactly. A key stored as an int32 and read as a bool therefore
    // gives the default, not a part of the number.
    if (!file || !key || file->GetAttrInfo(key, &info) != B_OK || info.type != type ||
        info.size != off_t(sizeof(T))) {
        return defaultValue;
    }
    T value;
    // A short read counts as a failure, so a partly filled value is never returned.
    if (file->ReadAttr(key, type, 0, &value, sizeof(T)) != ssize_t(sizeof(T))) {
        return defaultValue;
    }
    return value;
}

template <typename T>
void ZPreferences::WriteValue(const char* key, const T& value, type_code type, bool global) {
    BAutolock lock(fLock);
    BFile* file = FileFor(global);
    if (file && key) {
        const ssize_t written = file->WriteAttr(key, type, 0, &value, sizeof(T));
        // WriteAttr returns a byte count or a negative error; only the error is passed on as a
        // status.
        NoteWrite(global, written < 0 ? status_t(written) : B_OK);
    }
}

bool ZPreferences::ReadBool(const char* key, bool defaultValue, bool global) {
    // Stored as one byte of bool type; any value but 0 reads as true.
    const uint8 stored = ReadValue<uint8>(key, defaultValue ? 1 : 0, B_BOOL_TYPE, global);
    return stored != 0;
}

int32 ZPreferences::ReadInt32(const char* key, int32 defaultValue, bool global) {
    return ReadValue<int32>(key, defaultValue, B_INT32_TYPE, global);
}

float ZPreferences::ReadFloat(const char* key, float defaultValue, bool global) {
    return ReadValue<float>(key, defaultValue, B_FLOAT_TYPE, global);
}

BRect ZPreferences::ReadRect(const char* key, BRect defaultValue, bool global) {
    // The order left, top, right, bottom is the stored layout and must stay the same as in
    // WriteRect.
    const FloatQuad fallback{
        {defaultValue.left, defaultValue.top, defaultValue.right, defaultValue.bottom}};
    const FloatQuad stored = ReadValue<FloatQuad>(key, fallback, B_RECT_TYPE, global);
    return BRect(stored.values[0], stored.values[1], stored.values[2], stored.values[3]);
}

BPoint ZPreferences::ReadPoint(const char* key, BPoint defaultValue, bool global) {
    const FloatPair fallback{{defaultValue.x, defaultValue.y}};
    const FloatPair stored = ReadValue<FloatPair>(key, fallback, B_POINT_TYPE, global);
    return BPoint(stored.values[0], stored.values[1]);
}

void ZPreferences::ReadString(const char* key, char* buffer, const char* defaultValue,
                              uint32 bufferSize, bool global) {
    if (!buffer || bufferSize == 0) {
        return;
    }
    BAutolock lock(fLock);
    // The default goes in first, so each early return below, and a password that cannot be loaded,
    // leaves a terminated default in the buffer.
    CopyTerminated(buffer, defaultValue ? defaultValue : "", bufferSize);
    if (IsPasswordKey(key, global)) {
        ReadPassword(buffer, bufferSize);
        return;
    }
    BFile* file = FileFor(global);
    attr_info info;
    if (!file || !key || file->GetAttrInfo(key, &info) != B_OK || info.type != B_STRING_TYPE) {
        return;
    }
    // Read into a separate buffer so that a failed read cannot damage the default already in
    // place.
    std::vector<char> stored(bufferSize);
    const ssize_t read = file->ReadAttr(key, B_STRING_TYPE, 0, stored.data(), bufferSize);
    if (read < 0) {
        return;
    }
    memcpy(buffer, stored.data(), size_t(read));
    // The stored bytes need not end in a NUL, so one is added after them or over the last byte.
    // With a 4-byte buffer, a stored "abcdef" reads "abcd" and ends as "abc".
    buffer[size_t(read) < bufferSize ? size_t(read) : bufferSize - 1] = '\0';
}

void ZPreferences::WriteBool(const char* key, bool value, bool global) {
    const uint8 stored = value ? 1 : 0;
    WriteValue(key, stored, B_BOOL_TYPE, global);
}

void ZPreferences::WriteInt32(const char* key, int32 value, bool global) {
    WriteValue(key, value, B_INT32_TYPE, global);
}

void ZPreferences::WriteFloat(const char* key, float value, bool global) {
    WriteValue(key, value, B_FLOAT_TYPE, global);
}

void ZPreferences::WriteRect(const char* key, BRect value, bool global) {
    const FloatQuad stored{{value.left, value.top, value.right, value.bottom}};
    WriteValue(key, stored, B_RECT_TYPE, global);
}

void ZPreferences::WritePoint(const char* key, BPoint value, bool global) {
    const FloatPair stored{{value.x, value.y}};
    WriteValue(key, stored, B_POINT_TYPE, global);
}

void ZPreferences::WriteString(const char* key, const char* value, bool global) {
    BAutolock lock(fLock);
    if (!value) {
        value = "";
    }
    if (IsPasswordKey(key, global)) {
        WritePassword(value);
        return;
    }
    BFile* file = FileFor(global);
    if (!file || !key) {
        return;
    }
    // Removing first leaves no bytes of a longer old value behind.
    file->RemoveAttr(key);
    // The NUL is stored too: "abc" takes 4 bytes and an empty string 1, so an empty value differs
    // from a missing one.
    const ssize_t written = file->WriteAttr(key, B_STRING_TYPE, 0, value, strlen(value) + 1);
    NoteWrite(global, written < 0 ? status_t(written) : B_OK);
}

bool ZPreferences::IsPasswordKey(const char* key, bool global) const {
    // Only the user's key is special; a shared setting of the same name is an ordinary attribute.
    return !global && key && strcmp(key, kPasswordKey) == 0;
}

void ZPreferences::ReadPassword(char* buffer, uint32 bufferSize) {
    // Without a usable user file there is no current user to look up, and the caller's default
    // stays.
    if (!FileFor(false)) {
        return;
    }
    std::string secret;
    if (fCredentials->Load(fUin, &secret)) {
        CopyTerminated(buffer, secret.c_str(), bufferSize);
    }
}

void ZPreferences::WritePassword(const char* value) {
    BFile* file = FileFor(false);
    if (!file) {
        return;
    }
    // Writing an empty password means forgetting it, so no empty secret is saved.
    if (*value) {
        fCredentials->Save(fUin, value);
    } else {
        fCredentials->Forget(fUin);
    }
    // Whatever an earlier version left in the clear goes.
    file->RemoveAttr(kPasswordKey);
}

// Runs on each user load and does nothing once the attribute is gone. It needs fUin and fUserFile
// to belong to the same user already.
void ZPreferences::MoveOldPasswordAttribute() {
    BFile* file = FileFor(false);
    attr_info info;
    if (!file || file->GetAttrInfo(kPasswordKey, &info) != B_OK) {
        return;
    }
    // An attribute over the limit is left in place and not read, which also bounds the allocation
    // below.
    if (info.size > off_t(FileCredentialStore::kMaxSecretLength)) {
        fprintf(stderr, "Ignoring a saved password of %lld bytes\n",
                static_cast<long long>(info.size));
        return;
    }
    // One zeroed byte more than is read keeps the text terminated. An attribute holding "abc" and
    // its NUL has size 4, gets 5 bytes, and yields a secret of 3.
    std::vector<char> stored(size_t(info.size > 0 ? info.size : 0) + 1, '\0');
    const ssize_t read =
        file->ReadAttr(kPasswordKey, B_STRING_TYPE, 0, stored.data(), stored.size() - 1);
    if (read < 0) {
        return;
    }
    const std::string secret(stored.data(), strnlen(stored.data(), size_t(read)));
    // Only once the secret is safe elsewhere is the old copy removed.
    if (secret.empty() || fCredentials->Save(fUin, secret)) {
        file->RemoveAttr(kPasswordKey);
    }
}

void ZPreferences::LoadUserFile(uint32 uin) {
    BAutolock lock(fLock);
    // Set before the password is moved, because the secret is saved under this UIN.
    fUin = uin;
    char name[B_FILE_NAME_LENGTH];
    MakeFilenameFromUIN(name, uin, "user");
    auto file = std::make_unique<BFile>();
    // The result is not needed: a file that failed to open is still installed, and FileFor then
    // treats it as absent. The previous user's file is closed by the replacement.
    OpenSettingsFile(name, file.get());
    fUserFile = std::move(file);
    MoveOldPasswordAttribute();
}

// The position is kept in the shared directory object, so a walk starts with `rewind` true and
// goes on with false. Two walks at once would take entries from each other.
bool ZPreferences::GetNextUser(uint32& uin, bool rewind) {
    BAutolock lock(fLock);
    if (!fSettingsDir) {
        return false;
    }
    if (rewind) {
        fSettingsDir->Rewind();
    }
    const size_t prefixLength = strlen(kUserPrefix);
    for (;;) {
        BEntry entry;
        const status_t status = fSettingsDir->GetNextEntry(&entry);
        if (status == B_ENTRY_NOT_FOUND) {
            return false;
        }
        char name[B_FILE_NAME_LENGTH];
        if (status == B_OK) {
            status_t nameStatus = entry.GetName(name);
            if (nameStatus != B_OK) {
                // One unreadable name is skipped, while an error from the directory itself ends
                // the walk below.
                continue;
            }
        } else {
            fprintf(stderr, "\tError reading ref in config dir: %d\n", int(status));
            return false;
        }
        if (strncmp(name, kUserPrefix, prefixLength) != 0) {
            continue;
        }
        uin = UinFromUserFileName(name + prefixLength);
        // A name that gives 0 is still reported with true, but the current user stays as it was.
        if (uin != 0) {
            LoadUserFile(uin);
        }
        return true;
    }
}

void ZPreferences::GetUserLoginParameters(uint32 uin, char* password, int passwordSize,
                                          bool& autoLogin, bool& savePassword) {
    BAutolock lock(fLock);
    savePassword = false;
    // Loading comes first because the reads below go to the current user's file. The user stays
    // current after the call.
    LoadUserFile(uin);
    savePassword = ReadBool("savepassword", false, false);
    // Automatic login counts only together with a saved password: a stored "autologin" of true
    // with "savepassword" false gives false.
    autoLogin = savePassword && ReadBool("autologin", false, false);
    // When no password is to be saved, the caller's buffer is not touched, so the caller must have
    // initialised it.
    if (savePassword && password && passwordSize > 0) {
        ReadString(kPasswordKey, password, "", uint32(passwordSize), false);
    }
}

status_t ZPreferences::FindConfigDir(const char* subfolder, BDirectory* dir) {
    if (!subfolder) {
        return B_ERROR;
    }
    BAutolock lock(fLock);
    if (!dir) {
        return B_BAD_VALUE;
    }
    // An empty path means that no folder was found or opened; without this check the name would be
    // joined to the root folder.
    if (fSettingsPath.empty()) {
        return B_NO_INIT;
    }
    if (!IsPlainName(subfolder)) {
        return B_BAD_VALUE;
    }
    const std::string path = fSettingsPath + "/" + subfolder;
    // An existing folder also gives B_OK, so this serves both first and later use.
    status_t status = create_directory(path.c_str(), 0700);
    if (status != B_OK) {
        return status;
    }
    return dir->SetTo(path.c_str());
}

status_t ZPreferences::FindConfigFile(const char* subfolder, const char* name, BFile* file,
                                      uint32 openMode, BPath* path) {
    BAutolock lock(fLock);
    if (!file) {
        return B_BAD_VALUE;
    }
    if (fSettingsPath.empty()) {
        return B_NO_INIT;
    }
    if (!IsPlainName(name)) {
        return B_BAD_VALUE;
    }
    std::string folder = fSettingsPath;
    if (subfolder) {
        BDirectory dir;
        // Takes the lock a second time on the same thread, which BLocker allows. The subfolder is
        // created even if the file is only to be read.
        status_t status = FindConfigDir(subfolder, &dir);
        if (status != B_OK) {
            return status;
        }
        folder += "/";
        folder += subfolder;
    }
    const std::string full = folder + "/" + name;
    // Set before opening, so a caller can name the file in a message when the open fails. Earlier
    // returns leave `path` as it was.
    if (path) {
        path->SetTo(full.c_str());
    }
    return file->SetTo(full.c_str(), openMode);
}

BPath ZPreferences::SettingDir() {
    BAutolock lock(fLock);
    // Without a folder the result is an unset BPath, whose Path() is null.
    return fSettingsPath.empty() ? BPath() : BPath(fSettingsPath.c_str());
}

// 0 until a user has been loaded.
uint32 ZPreferences::CurrentUser() {
    BAutolock lock(fLock);
    return fUin;
}
