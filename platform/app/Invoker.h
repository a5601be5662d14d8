#pragma once
// BInvoker: a message and a target; Invoke sends a copy of the message (or of
// the one given) to the target. The invoker owns its message.

#include <Messenger.h>
#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

class BInvoker {
public:
    BInvoker();
    BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = nullptr);
    BInvoker(BMessage* message, BMessenger target);
    virtual ~BInvoker();

    BInvoker(const BInvoker&) = delete;
    BInvoker& operator=(const BInvoker&) = delete;

    // Takes ownership of message (null clears it).
    virtual status_t SetMessage(BMessage* message);
    BMessage* Message() const { return fMessage; }
    uint32 Command() const;

    virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
    virtual status_t SetTarget(BMessenger messenger);
    bool IsTargetLocal() const { return fMessenger.IsTargetLocal(); }
    BHandler* Target(BLooper** looper = nullptr) const { return fMessenger.Target(looper); }
    BMessenger Messenger() const { return fMessenger; }

    virtual status_t SetHandlerForReply(BHandler* handler);
    BHandler* HandlerForReply() const { return fReplyTo; }

    // Sends a copy of message, or of the invoker's own when message is null.
    virtual status_t Invoke(BMessage* message = nullptr);

    status_t SetTimeout(bigtime_t timeout);
    bigtime_t Timeout() const { return fTimeout; }

private:
    BMessage* fMessage = nullptr;
    BMessenger fMessenger;
    BHandler* fReplyTo = nullptr;
    bigtime_t fTimeout = B_INFINITE_TIMEOUT;
};
