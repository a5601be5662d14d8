#pragma once
// BHandler: an object that receives messages in its looper's thread. Every
// handler has a process-wide token by which messengers address it safely.

#include <atomic>
#include <string>

#include <Archivable.h>
#include <SupportDefs.h>

class BLooper;
class BMessage;

class BHandler : public BArchivable {
public:
    explicit BHandler(const char* name = nullptr);
    explicit BHandler(BMessage* archive);
    virtual ~BHandler();

    static BArchivable* Instantiate(BMessage* archive);
    // Adds "_name" to the archive.
    status_t Archive(BMessage* into, bool deep = true) const override;

    // Default: pass on to the next handler; at the end of the chain, answer a
    // waiting sender with B_MESSAGE_NOT_UNDERSTOOD and drop the message.
    virtual void MessageReceived(BMessage* message);

    BLooper* Looper() const { return fLooper.load(); }
    void SetName(const char* name);
    const char* Name() const { return fName.empty() && !fHasName ? nullptr : fName.c_str(); }
    virtual void SetNextHandler(BHandler* handler);
    BHandler* NextHandler() const { return fNextHandler; }

    bool LockLooper();
    status_t LockLooperWithTimeout(bigtime_t timeout);
    void UnlockLooper();

    // Scripting: which handler takes a message with specifiers. The default
    // keeps the message here.
    virtual BHandler* ResolveSpecifier(BMessage* message, int32 index, BMessage* specifier,
                                       int32 what, const char* property);
    virtual status_t GetSupportedSuites(BMessage* data);

    // Platform use.
    int32 Token() const { return fToken; }
    // The handler with this token, or null; only safe while its looper is locked
    // or the caller otherwise knows it lives.
    static BHandler* HandlerForToken(int32 token);

private:
    friend class BLooper;
    void SetLooper(BLooper* looper);

    std::string fName;
    bool fHasName = false;
    int32 fToken;
    std::atomic<BLooper*> fLooper{nullptr};
    BHandler* fNextHandler = nullptr;
};
