/*
 * Queues messages for a looper and dispatches them one at a time to its handlers. Posting stamps a
 * copy with its target and appends it to fQueue; HandleOne later resolves the target and
 * dispatches with fLock held. The loop runs in a thread started by Run or, after
 * UseExternalDispatch, wherever DispatchOneMessage is called, under a lock shared with others.
 * fQueueMutex guards only the queue, so posting does not need the looper's lock. Quitting ends in
 * "delete this", so a looper must be allocated with new, and GoneSignal tells a waiting Quit when
 * that has happened.
 */
#include "Looper.h"

#include <algorithm>

#include "MessagePrivate.h"

using zplatform::MessageAccess;

namespace {
// The internal code that ends a looper's loop.
constexpr uint32 kQuitLooper = '_QIT';
// Bounds the specifier search, since two handlers that keep naming each other would otherwise loop
// forever.
constexpr int kMaxSpecifierSteps = 64;
} // namespace

// A capacity of zero or less becomes 1. The looper is its own first handler, at index 0, and is
// registered only after its queue, lock and handler list exist, because from then on other threads
// can find it.
BLooper::BLooper(const char* name, int32 priority, int32 portCapacity)
    : BHandler(name), fPriority(priority), fCapacity(portCapacity > 0 ? portCapacity : 1),
      fOwnLock(name ? name : "looper lock"), fLock(&fOwnLock),
      fGone(std::make_shared<GoneSignal>()), fLife(std::make_shared<int>(0)) {
    fHandlers.push_back(this);
    SetLooper(this);
    zplatform::RegisterLooper(Token(), this);
}

BLooper::BLooper(BMessage* archive)
    : BHandler(archive), fPriority(B_NORMAL_PRIORITY), fCapacity(B_LOOPER_PORT_DEFAULT_CAPACITY),
      fOwnLock(Name() ? Name() : "looper lock"), fLock(&fOwnLock),
      fGone(std::make_shared<GoneSignal>()), fLife(std::make_shared<int>(0)) {
    if (archive) {
        archive->FindInt32("_prio", &fPriority);
        int32 capacity = fCapacity;
        // FindInt32 fills a local first, so a missing or non-positive value leaves the default
        // capacity in place.
        if (archive->FindInt32("_port_cap", &capacity) == B_OK && capacity > 0) {
            fCapacity = capacity;
        }
    }
    fHandlers.push_back(this);
    SetLooper(this);
    zplatform::RegisterLooper(Token(), this);
}

BLooper::~BLooper() {
    // First make the looper unreachable, so that no messenger queues into a
    // half-destroyed object.
    zplatform::UnregisterLooper(Token());
    std::deque<BMessage*> left;
    {
        std::lock_guard<std::mutex> guard(fQueueMutex);
        // The queue is emptied under the mutex, but the messages are deleted after it is released,
        // so their destructors do not run with the queue locked.
        left.swap(fQueue);
    }
    for (BMessage* message : left) {
        delete message;
    }
    for (BHandler* handler : fHandlers) {
        if (handler != this) {
            // The handlers are not owned: they are detached and live on, and may be added to
            // another looper.
            handler->SetLooper(nullptr);
            if (handler->NextHandler() == this) {
                handler->SetNextHandler(nullptr); // would dangle
            }
        }
    }
    fHandlers.clear();
    SetLooper(nullptr);
    fLife.reset();
    // Quit keeps its own reference to this signal and can wait on it after the looper's memory is
    // gone. Setting the flag under the mutex means a thread about to wait cannot miss the
    // notification.
    std::shared_ptr<GoneSignal> gone = fGone;
    std::lock_guard<std::mutex> guard(gone->mutex);
    gone->gone = true;
    gone->cv.notify_all();
}

BArchivable* BLooper::Instantiate(BMessage* archive) {
    return validate_instantiation(archive, "BLooper") ? new BLooper(archive) : nullptr;
}

status_t BLooper::Archive(BMessage* into, bool deep) const {
    status_t status = BHandler::Archive(into, deep);
    if (status == B_OK) {
        status = into->AddInt32("_prio", fPriority);
    }
    if (status == B_OK) {
        status = into->AddInt32("_port_cap", fCapacity);
    }
    return status;
}

// ---- posting -------------------------------------------------------------

status_t BLooper::PostMessage(uint32 command) {
    BMessage message(command);
    return PostMessage(&message, this, nullptr);
}

status_t BLooper::PostMessage(BMessage* message) {
    return PostMessage(message, this, nullptr);
}

status_t BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* replyTo) {
    BMessage message(command);
    return PostMessage(&message, handler, replyTo);
}

// The caller keeps its message, as a copy is queued. A null handler means the preferred one at the
// time of dispatch, not of posting; a handler that belongs to another looper is refused.
status_t BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo) {
    if (!message) {
        return B_BAD_VALUE;
    }
    if (handler && handler->Looper() != this) {
        return B_MISMATCHED_VALUES;
    }
    BMessenger replyMessenger;
    if (replyTo) {
        replyMessenger = BMessenger(replyTo);
    }
    status_t status = QueueCopy(message, handler, handler == nullptr,
                                replyTo ? &replyMessenger : nullptr, nullptr);
    if (status == B_OK) {
        // Waking comes after queueing, so the woken thread finds the message there.
        if (std::function<void()> wake = WakeForPost()) {
            wake();
        }
    }
    return status;
}

status_t BLooper::QueueCopy(const BMessage* message, BHandler* handler, bool preferred,
                            const BMessenger* replyTo,
                            std::shared_ptr<zplatform::ReplyTicket> ticket) {
    auto* copy = new BMessage(*message);
    // The target is stored as a token, not a pointer, so a handler deleted while the message waits
    // is simply not found later.
    MessageAccess::SetTarget(*copy, handler ? handler->Token() : -1, preferred);
    if (replyTo) {
        MessageAccess::SetReplyTo(*copy, *replyTo);
    }
    MessageAccess::SetTicket(*copy, std::move(ticket));
    QueueMessage(copy);
    return B_OK;
}

void BLooper::QueueMessage(BMessage* message) {
    {
        std::lock_guard<std::mutex> guard(fQueueMutex);
        fQueue.push_back(message);
    }
    fQueueSignal.notify_one();
}

// The caller owns the returned message. Null comes back only when wait is false and the queue is
// empty; the predicate makes a spurious wakeup go on waiting.
BMessage* BLooper::PopMessage(bool wait) {
    std::unique_lock<std::mutex> lock(fQueueMutex);
    if (wait) {
        fQueueSignal.wait(lock, [this] { return !fQueue.empty(); });
    }
    if (fQueue.empty()) {
        return nullptr;
    }
    BMessage* message = fQueue.front();
    fQueue.pop_front();
    return message;
}

int32 BLooper::CountQueuedMessages() const {
    std::lock_guard<std::mutex> guard(fQueueMutex);
    return static_cast<int32>(fQueue.size());
}

// ---- dispatching ---------------------------------------------------------

void BLooper::DispatchMessage(BMessage* message, BHandler* handler) {
    if (!message || !handler) {
        return;
    }
    // Only a quit request aimed at the looper itself asks QuitRequested; one aimed at another
    // handler is delivered like any other message.
    if (message->what == B_QUIT_REQUESTED && handler == this) {
        bool quit = QuitRequested();
        // A waiting sender learns the decision either way, and gets it before Quit starts the
        // shutdown.
        if (message->IsSourceWaiting()) {
            BMessage reply(B_REPLY);
            reply.AddBool("result", quit);
            message->SendReply(&reply);
        }
        if (quit) {
            Quit();
        }
        return;
    }
    handler->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage* message) {
    BHandler::MessageReceived(message);
}

// Hands ownership to the caller: Dispatch sees fCurrentDetached and does not delete the message. A
// second call during the same dispatch returns null.
BMessage* BLooper::DetachCurrentMessage() {
    BMessage* message = fCurrentMessage;
    if (message) {
        fCurrentDetached = true;
        fCurrentMessage = nullptr;
    }
    return message;
}

// Picks the receiver: the preferred handler if the message asks for it, falling back to the
// looper; the looper for -1 or its own token; otherwise the handler in fHandlers with that token.
// A handler that has moved to another looper is not in the list, so the result is null.
BHandler* BLooper::TargetOf(BMessage* message) {
    if (MessageAccess::TargetsPreferred(*message)) {
        return fPreferredHandler ? fPreferredHandler : this;
    }
    int32 token = MessageAccess::TargetToken(*message);
    if (token == -1 || token == Token()) {
        return this;
    }
    for (BHandler* handler : fHandlers) {
        if (handler->Token() == token) {
            return handler;
        }
    }
    return nullptr; // removed or deleted since the message was sent
}

// Asks each handler in turn who should take the scripting message, until one names itself, the
// specifiers run out or the step limit is reached. A null result, whether from a handler or after
// forwarding, makes HandleOne delete the message.
BHandler* BLooper::ResolveSpecifiers(BMessage* message, BHandler* handler) {
    for (int step = 0; handler && message->HasSpecifiers() && step < kMaxSpecifierSteps; ++step) {
        int32 index = 0;
        int32 what = 0;
        const char* property = nullptr;
        BMessage specifier;
        if (message->GetCurrentSpecifier(&index, &specifier, &what, &property) != B_OK) {
            break;
        }
        BHandler* next = handler->ResolveSpecifier(message, index, &specifier, what, property);
        if (next == handler) {
            break;
        }
        if (next && next->Looper() != this) {
            // A handler elsewhere takes it: pass the message on as it stands.
            BMessenger(next).SendMessage(message);
            return nullptr;
        }
        handler = next;
    }
    return handler;
}

// Takes ownership of the message. A false result means the looper has been deleted, and the caller
// must not touch it again.
bool BLooper::HandleOne(BMessage* message) {
    MessageAccess::MarkDelivered(*message);
    // The target is looked up under the lock, so that a handler removed by a
    // thread holding the lock is never handed the message.
    fLock->Lock();
    if (message->what == kQuitLooper) {
        delete message;
        fTerminating = true;
    } else if (BHandler* handler = ResolveSpecifiers(message, TargetOf(message))) {
        Dispatch(message, handler);
    } else {
        delete message;
    }
    // The lock is released before a possible DeleteSelf, because fLock may point at the looper's
    // own fOwnLock.
    fLock->Unlock();
    // With a nested dispatch the outer one still uses this object, so deletion waits until the
    // depth is back to 0.
    if (fTerminating && fDispatchDepth == 0) {
        DeleteSelf();
        return false;
    }
    return true;
}

// Saves and restores the current message and its detached flag, so a handler that runs
// DispatchOneMessage itself finds its own message current again afterwards.
void BLooper::Dispatch(BMessage* message, BHandler* handler) {
    thread_id previousThread = fDispatchThread;
    fDispatchThread = find_thread(nullptr);
    BMessage* previous = fCurrentMessage;
    bool previousDetached = fCurrentDetached;
    fCurrentMessage = message;
    fCurrentDetached = false;
    ++fDispatchDepth;
    DispatchMessage(message, handler);
    --fDispatchDepth;
    if (!fCurrentDetached) {
        delete message;
    }
    fCurrentMessage = previous;
    fCurrentDetached = previousDetached;
    // Under external dispatch the last dispatching thread stays recorded, as Quit has only
    // fDispatchThread to tell whether it would be waiting for itself.
    if (!fExternal) {
        fDispatchThread = previousThread;
    }
}

bool BLooper::DispatchOneMessage() {
    BMessage* message = PopMessage(false);
    if (!message) {
        return false;
    }
    HandleOne(message);
    // True means a message was taken, not that the looper still exists; no member may be used
    // after HandleOne.
    return true;
}

bool BLooper::IsDispatchingHere() const {
    // Both tests are needed: the recorded thread can outlast a dispatch, and another thread may
    // call while one is in progress.
    return fDispatchDepth > 0 && fDispatchThread == find_thread(nullptr);
}

// ---- handlers ------------------------------------------------------------

void BLooper::AddHandler(BHandler* handler) {
    // A handler that already has a looper is left where it is; it must be removed there first.
    if (!handler || handler->Looper()) {
        return;
    }
    fHandlers.push_back(handler);
    handler->SetLooper(this);
    if (handler != this) {
        // Messages the handler does not understand pass on to the looper.
        handler->SetNextHandler(this);
    }
}

// The looper cannot remove itself. Clearing fPreferredHandler as well keeps TargetOf from
// returning a handler that has left.
bool BLooper::RemoveHandler(BHandler* handler) {
    if (!handler || handler == this || handler->Looper() != this) {
        return false;
    }
    fHandlers.erase(std::remove(fHandlers.begin(), fHandlers.end(), handler), fHandlers.end());
    handler->SetLooper(nullptr);
    handler->SetNextHandler(nullptr);
    if (fPreferredHandler == handler) {
        fPreferredHandler = nullptr;
    }
    return true;
}

int32 BLooper::CountHandlers() const {
    return static_cast<int32>(fHandlers.size());
}

BHandler* BLooper::HandlerAt(int32 index) const {
    return index >= 0 && index < CountHandlers() ? fHandlers[static_cast<size_t>(index)] : nullptr;
}

int32 BLooper::IndexOf(BHandler* handler) const {
    auto it = std::find(fHandlers.begin(), fHandlers.end(), handler);
    return it == fHandlers.end() ? -1 : static_cast<int32>(it - fHandlers.begin());
}

void BLooper::SetPreferredHandler(BHandler* handler) {
    // A handler that is not in this looper clears the preference instead of being ignored.
    fPreferredHandler = (handler && handler->Looper() == this) ? handler : nullptr;
}

// ---- running and quitting ------------------------------------------------

void BLooper::UseExternalDispatch(BLocker* sharedLock, std::function<void()> wake) {
    // The lock and the way of dispatching cannot change once Run has been called.
    if (fRunCalled || !sharedLock) {
        return;
    }
    fExternal = true;
    fLock = sharedLock;
    fWake = std::move(wake);
}

int32 BLooper::ThreadEntry(void* looper) {
    static_cast<BLooper*>(looper)->Loop();
    return B_OK;
}

void BLooper::Loop() {
    // HandleOne returns false only after deleting the looper, so nothing may follow the loop that
    // uses a member.
    while (HandleOne(PopMessage(true))) {
    }
}

thread_id BLooper::Run() {
    if (fRunCalled) {
        return B_ERROR;
    }
    fRunCalled = true;
    if (fExternal) {
        fThread = find_thread(nullptr);
        // Messages posted before Run() were not announced; do it now.
        int32 waiting = CountQueuedMessages();
        // WakeForPost gives nothing until fRunCalled is set, so three messages posted earlier need
        // three calls here, one for each.
        for (int32 i = 0; i < waiting && fWake; ++i) {
            fWake();
        }
        return fThread;
    }
    thread_id thread = spawn_thread(ThreadEntry, Name() ? Name() : "looper", fPriority, this);
    if (thread < 0) {
        // Clearing the flag lets Run be tried again after a failure.
        fRunCalled = false;
        return thread;
    }
    // The id is stored before the thread is resumed, so LooperForThread can already find the
    // looper while its first message is handled.
    fThread = thread;
    status_t status = resume_thread(thread);
    if (status != B_OK) {
        fRunCalled = false;
        fThread = -1;
        return status;
    }
    return thread;
}

// What happens depends on the state: a looper that never ran is deleted at once, a call from
// inside a dispatch only sets fTerminating, and otherwise a quit message is posted. It joins the
// end of the queue, so messages already waiting are handled first.
void BLooper::Quit() {
    if (!fRunCalled) {
        // Nothing dispatches yet; give back the caller's hold on a shared lock.
        if (fExternal && fLock->IsLocked()) {
            fLock->Unlock();
        }
        delete this;
        return;
    }
    if (IsDispatchingHere()) {
        fTerminating = true; // deleted when the current dispatch returns
        return;
    }
    thread_id self = find_thread(nullptr);
    thread_id dispatcher = fExternal ? fDispatchThread : fThread;
    // Everything needed later is copied to locals now, since the looper may be deleted by its
    // dispatcher once the quit message is posted.
    std::shared_ptr<GoneSignal> gone = fGone;
    BLocker* lock = fLock;
    bool external = fExternal;
    int32 held = lock->IsLocked() ? lock->CountLocks() : 0;
    PostMessage(kQuitLooper);
    // Waiting here would block the very thread that must do the deleting, and a negative id names
    // no thread to wait for.
    if (external && (dispatcher == self || dispatcher < 0)) {
        // The dispatching thread deletes the looper later; the caller's hold
        // on this looper ends here.
        if (held > 0) {
            lock->Unlock();
        }
        return;
    }
    // Release the lock so that the looper can finish (an own lock may be gone
    // right after the last Unlock), wait until it is deleted, and give back
    // the holds this thread had on a shared lock for other loopers.
    for (int32 i = 0; i < held; ++i) {
        lock->Unlock();
    }
    {
        std::unique_lock<std::mutex> wait(gone->mutex);
        gone->cv.wait(wait, [&] { return gone->gone; });
    }
    if (external) {
        for (int32 i = 1; i < held; ++i) {
            lock->Lock();
        }
    } else {
        status_t ignored = B_OK;
        // GoneSignal fires inside the destructor, before the thread has returned, so its end is
        // awaited separately. Only a looper with its own thread gets here.
        wait_for_thread(dispatcher, &ignored);
    }
}

void BLooper::DeleteSelf() {
    delete this;
}

bool BLooper::QuitRequested() {
    return true;
}

// ---- locking -------------------------------------------------------------

bool BLooper::Lock() {
    return fLock->Lock();
}
void BLooper::Unlock() {
    fLock->Unlock();
}
bool BLooper::IsLocked() const {
    return fLock->IsLocked();
}
status_t BLooper::LockWithTimeout(bigtime_t timeout) {
    return fLock->LockWithTimeout(timeout);
}
team_id BLooper::Team() const {
    return current_team();
}
thread_id BLooper::LockingThread() const {
    return fLock->LockingThread();
}
int32 BLooper::CountLocks() const {
    return fLock->CountLocks();
}
int32 BLooper::CountLockRequests() const {
    return fLock->CountLockRequests();
}

// Empty for a looper with its own thread, which fQueueSignal wakes, and before Run, which
// announces waiting messages itself.
std::function<void()> BLooper::WakeForPost() const {
    return fExternal && fRunCalled ? fWake : nullptr;
}

BLooper* BLooper::LooperForThread(thread_id thread) {
    std::lock_guard<std::mutex> guard(zplatform::RegistryMutex());
    for (BLooper* looper : zplatform::AllLoopersLocked()) {
        // Externally dispatched loopers are skipped: their fThread is just the thread that called
        // Run, and several loopers can share it.
        if (looper->fThread == thread && !looper->fExternal) {
            return looper;
        }
    }
    return nullptr;
}
