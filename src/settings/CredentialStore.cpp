/*
 * Stores one secret per UIN in two interchangeable places: small files in a private folder, and
 * the desktop keyring reached through QtKeychain when its header is found at build time. The
 * fallback class asks the keyring first and turns to the files when that does not succeed. Keyring
 * calls look synchronous to the caller, but the work is posted to one dedicated thread and the
 * caller blocks on a future until the answer or the timeout.
 */
#include "CredentialStore.h"

#include <cstdio>

#include <AtomicFileWriter.h>
#include <Directory.h>
#include <Entry.h>
#include <File.h>

#include <vector>

#if __has_include(<qt6keychain/keychain.h>)
#include <QCoreApplication>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#define ZABO_HAVE_KEYCHAIN 1
#endif

FileCredentialStore::FileCredentialStore(std::string folder) : fFolder(std::move(folder)) {}

std::string FileCredentialStore::PathFor(uint32 uin) const {
    return fFolder + "/" + std::to_string(uin);
}

bool FileCredentialStore::Save(uint32 uin, const std::string& secret) {
    // A secret of exactly 4096 bytes is still written and one of 4097 is refused, the same limit
    // Load applies. The folder is made here, on the first save, since the atomic writer needs it
    // to exist.
    if (secret.size() > kMaxSecretLength || create_directory(fFolder.c_str(), 0700) != B_OK) {
        return false;
    }
    return zplatform::AtomicFileWriter::ReplaceContents(PathFor(uin).c_str(), secret.data(),
                                                        secret.size()) == B_OK;
}

bool FileCredentialStore::Load(uint32 uin, std::string* secret) {
    BFile file(PathFor(uin).c_str(), B_READ_ONLY);
    off_t size = 0;
    if (file.InitCheck() != B_OK || file.GetSize(&size) != B_OK || size < 0) {
        return false;
    }
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    // The log line names the path and the size, never the contents.
    if (size > off_t(kMaxSecretLength)) {
        fprintf(stderr, "Ignoring the saved password file %s: %lld bytes is too large\n",
                PathFor(uin).c_str(), static_cast<long long>(size));
        return false;
    }
    std::vector<char> bytes(size);
    // A short read counts as failure. The caller's string is assigned only after the full read, so
    // it keeps its old value on every false return.
    if (file.ReadAt(0, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        return false;
    }
    secret->assign(bytes.begin(), bytes.end());
    return true;
}

void FileCredentialStore::Forget(uint32 uin) {
    BEntry entry(PathFor(uin).c_str());
    if (entry.Exists()) {
        entry.Remove();
    }
}

// The primary may be null, as on a build without a keyring, and each method tests for it. The
// fallback is used without a test and must not be null.
FallbackCredentialStore::FallbackCredentialStore(std::unique_ptr<CredentialStore> primary,
                                                 std::unique_ptr<CredentialStore> fallback)
    : fPrimary(std::move(primary)), fFallback(std::move(fallback)) {}

bool FallbackCredentialStore::Save(uint32 uin, const std::string& secret) {
    if (fPrimary && fPrimary->Save(uin, secret)) {
        // No second copy stays behind in the file.
        fFallback->Forget(uin);
        return true;
    }
    return fFallback->Save(uin, secret);
}

// Any false from the primary leads on to the file, whether the keyring failed or just holds no
// entry for this UIN.
bool FallbackCredentialStore::Load(uint32 uin, std::string* secret) {
    if (fPrimary && fPrimary->Load(uin, secret)) {
        return true;
    }
    return fFallback->Load(uin, secret);
}

void FallbackCredentialStore::Forget(uint32 uin) {
    if (fPrimary) {
        fPrimary->Forget(uin);
    }
    fFallback->Forget(uin);
}

#ifdef ZABO_HAVE_KEYCHAIN
namespace {

constexpr const char* kServiceName = "Zabo-ICQ";

// The thread on which every QtKeychain job runs, so the caller (often the GUI
// thread) never spins a nested event loop. It is one for the whole process and
// lives until the process ends: the keyring libraries keep per-process state
// tied to the thread that first used them.
QObject* KeychainContext() {
    static std::mutex lock;
    static QObject* context = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!context) {
        auto* thread = new QThread();
        thread->setObjectName("credentials");
        context = new QObject();
        // The object is moved before the thread starts; calls posted to it meanwhile wait in the
        // queue until the thread's event loop runs.
        context->moveToThread(thread);
        thread->start();
    }
    return context;
}

// The desktop store through QtKeychain; each call waits for its job with a
// limit. Once the store has failed or not answered, it is not asked again.
class DesktopCredentialStore : public CredentialStore {
public:
    explicit DesktopCredentialStore(int timeoutMs) : fTimeout(timeoutMs) {}

    bool Save(uint32 uin, const std::string& secret) override {
        return Run(Kind::Write, uin, QByteArray(secret.data(), qsizetype(secret.size()))) ==
               Outcome::Done;
    }

    bool Load(uint32 uin, std::string* secret) override {
        QByteArray data;
        if (Run(Kind::Read, uin, {}, &data) != Outcome::Done) {
            return false;
        }
        secret->assign(data.constData(), size_t(data.size()));
        return true;
    }

    void Forget(uint32 uin) override { Run(Kind::Delete, uin, {}); }

private:
    enum class Kind { Read, Write, Delete };
    // NotFound is a normal answer from a working store, so it is kept apart from Failed, which
    // stops further use.
    enum class Outcome { Done, NotFound, Failed };
    struct Answer {
        QKeychain::Error error;
        QByteArray data;
    };

    static QKeychain::Job* MakeJob(Kind kind, const QString& key, const QByteArray& secret) {
        QKeychain::Job* job = nullptr;
        switch (kind) {
        case Kind::Read:
            job = new QKeychain::ReadPasswordJob(kServiceName);
            break;
        case Kind::Write: {
            auto* write = new QKeychain::WritePasswordJob(kServiceName);
            write->setBinaryData(secret);
            job = write;
            break;
        }
        case Kind::Delete:
            job = new QKeychain::DeletePasswordJob(kServiceName);
            break;
        }
        job->setAutoDelete(true);
        // Makes QtKeychain report an error rather than store the secret in plain text when no
        // keyring is available.
        job->setInsecureFallback(false);
        job->setKey(key);
        return job;
    }

    Outcome Run(Kind kind, uint32 uin, const QByteArray& secret, QByteArray* data = nullptr) {
        // Tested before KeychainContext() is called, so the thread is not created without a Qt
        // application.
        if (fBroken || !QCoreApplication::instance()) {
            return Outcome::Failed;
        }
        // The promise is shared with the posted lambdas because the job may finish after Run has
        // timed out and returned. A late answer then lands in a promise that still exists and is
        // dropped with it.
        auto promise = std::make_shared<std::promise<Answer>>();
        std::future<Answer> answer = promise->get_future();
        const QString key = QString::number(uin);
        // The job is created inside the lambda so that it belongs to the keychain thread, whose
        // event loop delivers its finished signal.
        QMetaObject::invokeMethod(KeychainContext(), [promise, kind, key, secret]() {
            QKeychain::Job* job = MakeJob(kind, key, secret);
            QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* done) {
                QByteArray bytes;
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) {
                    bytes = read->binaryData();
                }
                promise->set_value(Answer{done->error(), bytes});
            });
            job->start();
        });
        if (answer.wait_for(std::chrono::milliseconds(fTimeout)) != std::future_status::ready) {
            // Set on a timeout and on any error except a missing entry; later calls return at
            // once. With the default limit of 3000 ms, a silent keyring holds up the first call
            // for three seconds and those after it not at all.
            fBroken = true;
            return Outcome::Failed;
        }
        Answer result = answer.get();
        if (result.error == QKeychain::EntryNotFound) {
            return Outcome::NotFound;
        }
        if (result.error != QKeychain::NoError) {
            fBroken = true;
            return Outcome::Failed;
        }
        if (data) {
            *data = result.data;
        }
        return Outcome::Done;
    }

    const int fTimeout;
    // Atomic because Run may be called from several threads at once.
    std::atomic<bool> fBroken{false};
};

} // namespace

std::unique_ptr<CredentialStore> MakeDesktopCredentialStore(int timeoutMs) {
    return std::make_unique<DesktopCredentialStore>(timeoutMs);
}
#else
std::unique_ptr<CredentialStore> MakeDesktopCredentialStore(int) {
    return nullptr;
}
#endif
