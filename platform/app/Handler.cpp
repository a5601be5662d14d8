/*
 * Implements handlers and the process-wide registry that maps tokens to handlers and loopers, and
 * signatures to looper tokens. A handler gets its token on construction and gives it up on
 * destruction, so whoever stored the token finds null afterwards instead of a stale pointer. One
 * mutex guards the whole registry; functions ending in Locked expect the caller to hold it, the
 * others take it themselves. Unhandled messages travel along the chain of next handlers, and the
 * last one answers a waiting sender.
 */
#include "Handler.h"

#include <unordered_map>

#include "Looper.h"
#include "Message.h"
#include "MessagePrivate.h"

namespace zplatform {

namespace {
// A looper appears in both handlers and loopers under the same token, because it is a handler too.
// Tokens count up from 1 and are not handed out again after erasure, which leaves -1 free to mean
// "none".
struct Registry {
    std::mutex mutex;
    std::unordered_map<int32, BHandler*> handlers;
    std::unordered_map<int32, BLooper*> loopers;
    std::unordered_map<std::string, int32> signatures;
    int32 nextToken = 1;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry; // outlives static destructors
    return *registry;
}

// Makes signature lookup case-insensitive for ASCII letters: "Application/X-Demo" and
// "application/x-demo" share one key. Null is treated like the empty string.
std::string SignatureKey(const char* signature) {
    std::string key(signature ? signature : "");
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}
} // namespace

// Lets a caller keep the registry locked across a Locked lookup and its use of the result. The
// mutex is not recursive, so calling a function that locks it again while holding it would
// deadlock.
std::mutex& RegistryMutex() {
    return TheRegistry().mutex;
}

int32 RegisterHandler(BHandler* handler) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    int32 token = registry.nextToken++;
    registry.handlers[token] = handler;
    return token;
}

void UnregisterHandler(int32 token) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.handlers.erase(token);
}

BHandler* HandlerForTokenLocked(int32 token) {
    auto& handlers = TheRegistry().handlers;
    auto it = handlers.find(token);
    return it == handlers.end() ? nullptr : it->second;
}

void RegisterLooper(int32 token, BLooper* looper) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.loopers[token] = looper;
}

void UnregisterLooper(int32 token) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.loopers.erase(token);
    // Signatures pointing at the looper go with it, so LocalSignatureToken cannot return the token
    // of a looper that has been unregistered.
    std::erase_if(registry.signatures,
                  [token](const auto& entry) { return entry.second == token; });
}

BLooper* LooperForTokenLocked(int32 token) {
    auto& loopers = TheRegistry().loopers;
    auto it = loopers.find(token);
    return it == loopers.end() ? nullptr : it->second;
}

// The list is a copy, but its pointers are good only while the mutex is held: BLooper's destructor
// needs the same mutex to unregister before it tears anything down.
std::vector<BLooper*> AllLoopersLocked() {
    std::vector<BLooper*> all;
    for (const auto& entry : TheRegistry().loopers) {
        all.push_back(entry.second);
    }
    return all;
}

void RegisterLocalSignature(const char* signature, int32 looperToken) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.signatures[SignatureKey(signature)] = looperToken;
}

void UnregisterLocalSignature(const char* signature) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.signatures.erase(SignatureKey(signature));
}

int32 LocalSignatureToken(const char* signature) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    auto it = registry.signatures.find(SignatureKey(signature));
    return it == registry.signatures.end() ? -1 : it->second;
}

} // namespace zplatform

BHandler::BHandler(const char* name)
    : fName(name ? name : ""), fHasName(name != nullptr), fToken(zplatform::RegisterHandler(this)) {
}

BHandler::BHandler(BMessage* archive)
    : BArchivable(archive), fToken(zplatform::RegisterHandler(this)) {
    const char* name = nullptr;
    // Without a "_name" field fHasName stays false and Name() returns null, as it was for the
    // archived handler.
    if (archive && archive->FindString("_name", &name) == B_OK) {
        SetName(name);
    }
}

BHandler::~BHandler() {
    // Taking the handler out of its looper's list keeps the looper from dispatching to a dead
    // object. For a BLooper this is skipped, as its own destructor has already cleared fLooper.
    // RemoveHandler does not lock, so the caller has to hold the looper's lock.
    if (BLooper* looper = Looper()) {
        looper->RemoveHandler(this);
    }
    zplatform::UnregisterHandler(fToken);
}

BArchivable* BHandler::Instantiate(BMessage* archive) {
    return validate_instantiation(archive, "BHandler") ? new BHandler(archive) : nullptr;
}

status_t BHandler::Archive(BMessage* into, bool deep) const {
    status_t status = BArchivable::Archive(into, deep);
    // The test is on fHasName, not on the text, so an empty name is archived as "" and stays
    // distinct from no name.
    if (status == B_OK && fHasName) {
        status = into->AddString("_name", fName.c_str());
    }
    return status;
}

void BHandler::MessageReceived(BMessage* message) {
    // Each handler forwards to the next, so only the end of the chain replies and the sender gets
    // one answer.
    if (fNextHandler) {
        fNextHandler->MessageReceived(message);
        return;
    }
    if (message && message->IsSourceWaiting()) {
        BMessage reply(B_MESSAGE_NOT_UNDERSTOOD);
        reply.AddInt32("error", B_BAD_SCRIPT_SYNTAX);
        reply.AddString("message", "Didn't understand the specifier(s)");
        message->SendReply(&reply);
    }
}

void BHandler::SetName(const char* name) {
    fName = name ? name : "";
    fHasName = name != nullptr;
}

void BHandler::SetNextHandler(BHandler* handler) {
    // A handler that followed itself would make MessageReceived recurse without end.
    if (handler != this) {
        fNextHandler = handler;
    }
}

bool BHandler::LockLooper() {
    return LockLooperWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

// The lock is held on return only for B_OK. A handler without a looper gives B_BAD_VALUE, and one
// that changed loopers during the wait gives B_MISMATCHED_VALUES with the old looper unlocked
// again.
status_t BHandler::LockLooperWithTimeout(bigtime_t timeout) {
    BLooper* looper = Looper();
    if (!looper) {
        return B_BAD_VALUE;
    }
    status_t status = looper->LockWithTimeout(timeout);
    if (status == B_OK && Looper() != looper) {
        // Moved to another looper while we waited.
        looper->Unlock();
        return B_MISMATCHED_VALUES;
    }
    return status;
}

void BHandler::UnlockLooper() {
    if (BLooper* looper = Looper()) {
        looper->Unlock();
    }
}

BHandler* BHandler::ResolveSpecifier(BMessage*, int32, BMessage*, int32, const char*) {
    return this;
}

status_t BHandler::GetSupportedSuites(BMessage* data) {
    if (!data) {
        return B_BAD_VALUE;
    }
    return data->AddString("suites", "suite/vnd.Be-handler");
}

BHandler* BHandler::HandlerForToken(int32 token) {
    std::lock_guard<std::mutex> guard(zplatform::RegistryMutex());
    return zplatform::HandlerForTokenLocked(token);
}

void BHandler::SetLooper(BLooper* looper) {
    // The store is atomic because Looper() is read without any lock, for instance by
    // LockLooperWithTimeout before it has one.
    fLooper.store(looper);
}
