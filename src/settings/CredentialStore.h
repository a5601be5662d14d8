#pragma once
// Protected storage for the saved password of each UIN.
//
// The desktop's credential store (Secret Service or KWallet, through
// QtKeychain) is used when the program runs a Qt application and a store
// answers in time; otherwise the password goes to a file readable only by its
// owner in a hidden folder of the settings folder. Passwords are never kept in
// a setting attribute and never logged.

#include <SupportDefs.h>

#include <memory>
#include <string>

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // True when the secret is stored.
    virtual bool Save(uint32 uin, const std::string& secret) = 0;
    // True with the secret when one is stored for uin.
    virtual bool Load(uint32 uin, std::string* secret) = 0;
    // Removes what is stored for uin (nothing stored is fine).
    virtual void Forget(uint32 uin) = 0;
};

// One file per UIN, mode 0600, in `folder` (created 0700 when missing); each
// rewrite is atomic.
class FileCredentialStore : public CredentialStore {
public:
    explicit FileCredentialStore(std::string folder);

    bool Save(uint32 uin, const std::string& secret) override;
    bool Load(uint32 uin, std::string* secret) override;
    void Forget(uint32 uin) override;

    // Secrets longer than this are neither written nor read.
    static constexpr size_t kMaxSecretLength = 4096;

private:
    std::string PathFor(uint32 uin) const;

    std::string fFolder;
};

// The desktop store first, the file as fallback. Once the desktop store has
// failed to answer it is not asked again during this run, so no call waits
// more than once.
class FallbackCredentialStore : public CredentialStore {
public:
    FallbackCredentialStore(std::unique_ptr<CredentialStore> primary,
                            std::unique_ptr<CredentialStore> fallback);

    bool Save(uint32 uin, const std::string& secret) override;
    bool Load(uint32 uin, std::string* secret) override;
    void Forget(uint32 uin) override;

private:
    std::unique_ptr<CredentialStore> fPrimary;
    std::unique_ptr<CredentialStore> fFallback;
};

// The desktop credential store, or null when this build has none.
// Each call fails fast (false) when no Qt application runs, and gives up
// after `timeoutMs` when the store does not answer.
std::unique_ptr<CredentialStore> MakeDesktopCredentialStore(int timeoutMs = 3000);

// Name of the hidden folder of the settings folder that holds the fallback files.
inline constexpr const char* kPasswordFolder = ".passwords";
