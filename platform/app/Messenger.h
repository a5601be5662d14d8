#pragma once
// BMessenger: an address for messages. It names a handler in a looper of this
// process (by the handler's and looper's tokens, so a messenger to a deleted
// target is simply invalid), or another application by its signature.
//
// Local delivery posts a copy into the target looper's queue; queues are not
// bounded, so the delivery time-out never expires for a local target. With a
// reply wanted, SendMessage waits up to the reply time-out; a target that
// drops the message without answering gives a B_NO_REPLY reply. When the
// calling thread is the one that dispatches the target (a window on the GUI
// thread, or a looper sending to itself), the target's queue is worked off
// while waiting instead of deadlocking.
//
// An application by signature: be_app when the signature is this process's
// own, else a running application reached over its local socket (one-way
// messages only; a reply cannot be awaited from another process).

#include <string>

#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

class BMessenger {
public:
    BMessenger();
    BMessenger(const BHandler* handler, const BLooper* looper = nullptr,
               status_t* result = nullptr);
    BMessenger(const char* signature, team_id team = -1, status_t* result = nullptr);
    BMessenger(const BMessenger& other) = default;
    BMessenger& operator=(const BMessenger& other) = default;
    ~BMessenger();

    bool IsValid() const;
    bool IsTargetLocal() const;
    BHandler* Target(BLooper** looper) const;
    team_id Team() const { return fTeam; }

    bool LockTarget() const;
    status_t LockTargetWithTimeout(bigtime_t timeout) const;

    status_t SendMessage(uint32 command, BHandler* replyTo = nullptr) const;
    status_t SendMessage(BMessage* message, BHandler* replyTo = nullptr,
                         bigtime_t timeout = B_INFINITE_TIMEOUT) const;
    status_t SendMessage(BMessage* message, BMessenger replyTo,
                         bigtime_t timeout = B_INFINITE_TIMEOUT) const;
    status_t SendMessage(uint32 command, BMessage* reply) const;
    status_t SendMessage(BMessage* message, BMessage* reply,
                         bigtime_t deliveryTimeout = B_INFINITE_TIMEOUT,
                         bigtime_t replyTimeout = B_INFINITE_TIMEOUT) const;

    bool operator==(const BMessenger& other) const;
    bool operator!=(const BMessenger& other) const { return !(*this == other); }
    bool operator<(const BMessenger& other) const;

    // Platform use: the parts a flattened messenger is made of.
    int32 LooperToken() const { return fLooperToken; }
    int32 HandlerToken() const { return fHandlerToken; }
    bool TargetsPreferredHandler() const { return fPreferred; }
    const std::string& Signature() const { return fSignature; }
    static BMessenger FromParts(int32 looperToken, int32 handlerToken, bool preferred, team_id team,
                                const std::string& signature);

private:
    status_t Deliver(BMessage* message, const BMessenger* replyTo, BMessage* reply,
                     bigtime_t deliveryTimeout, bigtime_t replyTimeout) const;
    status_t DeliverRemote(const BMessage* message, bigtime_t deliveryTimeout) const;

    int32 fLooperToken = -1;
    int32 fHandlerToken = -1;
    bool fPreferred = false;
    team_id fTeam = -1;
    std::string fSignature; // set only for another application
};
