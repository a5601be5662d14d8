#pragma once
// BLooper: a thread with a name and a message queue. PostMessage queues a copy
// and returns at once; the queue is not bounded and loses nothing. Messages
// are handled in order: the looper takes its lock, sets CurrentMessage and
// calls DispatchMessage, which hands the message to the target handler's
// MessageReceived (B_QUIT_REQUESTED to the looper itself calls QuitRequested
// and then Quit). The lock is recursive; the looper's thread holds it while
// it handles a message, and other threads take it with Lock/LockWithTimeout.
//
// Life: construct, Run() (spawns the thread, returns its id), Quit() with the
// lock held. Quit from the looper's own thread (inside a handler) ends the
// loop after the current message and deletes the looper. Quit from another
// thread posts the quit, releases the lock and waits until the thread has
// ended and the looper is deleted; wait_for_thread(Thread()) afterwards
// returns at once. Quit before Run deletes the looper at once. Unlike BeOS,
// the constructor does not leave the looper locked.
//
// External dispatch (windows, the application): a subclass calls
// UseExternalDispatch(sharedLock, wake) in its constructor, before Run().
// Then Run() spawns no thread; Lock()/Unlock() use sharedLock; every
// PostMessage calls wake() from the posting thread after queueing, once per
// message; the owner of the event loop calls DispatchOneMessage() once per
// wake on its thread (it returns false when the queue was empty). Quit()
// inside a dispatch deletes the looper when that dispatch returns; Quit() from
// the dispatching thread outside a dispatch posts the quit and returns; Quit()
// from any other thread (holding the lock) posts the quit, releases the lock
// and waits until the dispatching thread has deleted the looper. Because a
// dispatch may delete the looper, whoever calls DispatchOneMessage from a
// queued call should hold LifeToken() and skip the call once it has expired.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <Handler.h>
#include <Locker.h>
#include <Message.h>
#include <OS.h>
#include <SupportDefs.h>

class BLooper : public BHandler {
public:
    explicit BLooper(const char* name = nullptr, int32 priority = B_NORMAL_PRIORITY,
                     int32 portCapacity = B_LOOPER_PORT_DEFAULT_CAPACITY);
    explicit BLooper(BMessage* archive);
    virtual ~BLooper();

    static BArchivable* Instantiate(BMessage* archive);
    status_t Archive(BMessage* into, bool deep = true) const override;

    // The looper itself is the target.
    status_t PostMessage(uint32 command);
    status_t PostMessage(BMessage* message);
    // handler must belong to this looper (B_MISMATCHED_VALUES otherwise); null
    // means the preferred handler.
    status_t PostMessage(uint32 command, BHandler* handler, BHandler* replyTo = nullptr);
    status_t PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo = nullptr);

    virtual void DispatchMessage(BMessage* message, BHandler* handler);
    void MessageReceived(BMessage* message) override;
    BMessage* CurrentMessage() const { return fCurrentMessage; }
    // Takes the current message over; the caller deletes it.
    BMessage* DetachCurrentMessage();
    int32 CountQueuedMessages() const;

    void AddHandler(BHandler* handler);
    bool RemoveHandler(BHandler* handler);
    int32 CountHandlers() const;
    BHandler* HandlerAt(int32 index) const;
    int32 IndexOf(BHandler* handler) const;
    BHandler* PreferredHandler() const { return fPreferredHandler; }
    void SetPreferredHandler(BHandler* handler);

    virtual thread_id Run();
    virtual void Quit();
    virtual bool QuitRequested();

    bool Lock();
    void Unlock();
    bool IsLocked() const;
    status_t LockWithTimeout(bigtime_t timeout);
    thread_id Thread() const { return fThread; }
    team_id Team() const;
    thread_id LockingThread() const;
    int32 CountLocks() const;
    int32 CountLockRequests() const;
    int32 PortCapacity() const { return fCapacity; }
    int32 Priority() const { return fPriority; }

    static BLooper* LooperForThread(thread_id thread);

    // External dispatch (see above). Handles at most one message.
    bool DispatchOneMessage();
    // Expires when the looper is deleted.
    std::weak_ptr<void> LifeToken() const { return fLife; }

protected:
    void UseExternalDispatch(BLocker* sharedLock, std::function<void()> wake);
    bool UsesExternalDispatch() const { return fExternal; }
    // Is the calling thread inside this looper's dispatch?
    bool IsDispatchingHere() const;

private:
    friend class BMessenger;
    struct GoneSignal {
        std::mutex mutex;
        std::condition_variable cv;
        bool gone = false;
    };

    static int32 ThreadEntry(void* looper);
    void Loop();
    BMessage* PopMessage(bool wait);
    void QueueMessage(BMessage* message);
    // Queues a copy addressed to handler (null: the preferred handler).
    status_t QueueCopy(const BMessage* message, BHandler* handler, bool preferred,
                       const BMessenger* replyTo, std::shared_ptr<zplatform::ReplyTicket> ticket);
    // Returns false when the looper was deleted.
    bool HandleOne(BMessage* message);
    void Dispatch(BMessage* message, BHandler* handler);
    BHandler* TargetOf(BMessage* message);
    BHandler* ResolveSpecifiers(BMessage* message, BHandler* handler);
    void DeleteSelf();
    std::function<void()> WakeForPost() const;

    int32 fPriority;
    int32 fCapacity;
    BLocker fOwnLock;
    BLocker* fLock;
    bool fExternal = false;
    std::function<void()> fWake;
    thread_id fThread = -1;
    thread_id fDispatchThread = -1;
    std::atomic<bool> fRunCalled{false};
    std::atomic<bool> fTerminating{false};
    int32 fDispatchDepth = 0;
    BMessage* fCurrentMessage = nullptr;
    bool fCurrentDetached = false;

    mutable std::mutex fQueueMutex;
    std::condition_variable fQueueSignal;
    std::deque<BMessage*> fQueue;

    std::vector<BHandler*> fHandlers;
    BHandler* fPreferredHandler = nullptr;
    std::shared_ptr<GoneSignal> fGone;
    std::shared_ptr<int> fLife;
};
