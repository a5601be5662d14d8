#pragma once
// Loopers that record what they receive, for the application kit tests.

#include <Looper.h>
#include <Message.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zabo::test {

// Waits (generously) until a condition holds; false if it never does.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Keeps a copy of every message it receives; an optional action runs first.
class RecordingLooper : public BLooper {
public:
    explicit RecordingLooper(const char* name = "recorder", std::atomic<bool>* deleted = nullptr)
        : BLooper(name), fDeleted(deleted) {}
    ~RecordingLooper() override {
        if (fDeleted) {
            fDeleted->store(true);
        }
    }

    void MessageReceived(BMessage* message) override {
        if (fAction && fAction(this, message)) {
            return;
        }
        Record(*message);
    }
    bool QuitRequested() override { return fQuitRequested ? fQuitRequested() : true; }

    void Record(const BMessage& message) {
        std::lock_guard<std::mutex> guard(fMutex);
        fReceived.push_back(message);
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(fMutex);
        return fReceived.size();
    }
    std::vector<BMessage> Received() {
        std::lock_guard<std::mutex> guard(fMutex);
        return fReceived;
    }
    bool WaitForCount(size_t count) {
        return WaitFor([&] { return Count() >= count; });
    }

    // Returns true when it handled the message itself (nothing recorded).
    std::function<bool(RecordingLooper*, BMessage*)> fAction;
    std::function<bool()> fQuitRequested;

private:
    std::atomic<bool>* fDeleted;
    std::mutex fMutex;
    std::vector<BMessage> fReceived;
};

// Quits a running own-thread looper from the calling thread; returns once it is gone.
inline void QuitFromOutside(BLooper* looper) {
    if (looper->Lock()) {
        looper->Quit();
    }
}

} // namespace zabo::test
