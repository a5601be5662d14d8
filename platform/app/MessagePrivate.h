#pragma once
// Internals shared by the application kit's own sources: reply bookkeeping,
// the registries of handlers, loopers and local signatures, and the local
// socket that links applications. Not for use outside platform/app.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <Message.h>
#include <PlatformHooks.h>

class BLooper;

namespace zplatform {

// Where a synchronous sender waits for its reply.
struct ReplySlot {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    BMessage reply;
};

// Travels with the one delivered copy of a message whose sender waits. When
// that copy goes without an answer, the sender gets B_NO_REPLY.
struct ReplyTicket {
    explicit ReplyTicket(std::shared_ptr<ReplySlot> waiting) : slot(std::move(waiting)) {}
    ~ReplyTicket();
    // False when a reply was already given.
    bool Fulfil(const BMessage& reply);
    bool Replied() const { return replied.load(); }

    std::shared_ptr<ReplySlot> slot;
    std::atomic<bool> replied{false};
};

// Friend access to BMessage's delivery state.
struct MessageAccess {
    static void SetTarget(BMessage& m, int32 token, bool preferred) {
        m.fTargetToken = token;
        m.fPreferredTarget = preferred;
    }
    static int32 TargetToken(const BMessage& m) { return m.fTargetToken; }
    static bool TargetsPreferred(const BMessage& m) { return m.fPreferredTarget; }
    static void SetReplyTo(BMessage& m, const BMessenger& to) { m.fReplyTo = to; }
    static void SetTicket(BMessage& m, std::shared_ptr<ReplyTicket> t) { m.fTicket = std::move(t); }
    static void MarkDelivered(BMessage& m) { m.fDelivered = true; }
    static void MarkReply(BMessage& m) { m.fIsReply = true; }
    static void MarkRemote(BMessage& m) { m.fRemote = true; }
    // Removes pointer fields (and messengers' meaning) from a message that came
    // from another process: its addresses mean nothing here.
    static void StripPointers(BMessage& m);
};

// Registry of live handlers and loopers, by token. Lock RegistryMutex() around
// lookups and keep it held while using the result.
std::mutex& RegistryMutex();
int32 RegisterHandler(BHandler* handler);
void UnregisterHandler(int32 token);
BHandler* HandlerForTokenLocked(int32 token);
void RegisterLooper(int32 token, BLooper* looper);
void UnregisterLooper(int32 token);
BLooper* LooperForTokenLocked(int32 token);
std::vector<BLooper*> AllLoopersLocked();

// The local socket of the application with this signature.
std::string LocalSocketPath(const char* signature);
// Connects to it (non-blocking connect of a Unix socket); -1 on failure.
int ConnectLocalSocket(const char* signature, team_id* peerTeam);
// One frame: the flattened size as 4 bytes little-endian, then the bytes.
status_t WriteMessageFrame(int fd, const BMessage& message, bigtime_t timeout);

} // namespace zplatform
