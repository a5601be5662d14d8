// Message delivery between two loopers and flatten/unflatten speed, each
// printed beside a baseline measured in the same run: a plain mutex and
// condition-variable queue carrying the same message copies, and a memcpy of
// the flattened bytes. Run: bench_platform_messaging [messages]

#include <Looper.h>
#include <Message.h>
#include <OS.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes to the system time; fractions are kept, so 1500 ms
// gives 1.5.
double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A message like a session report: a code, a UIN and a text.
BMessage Payload(int32 i) {
    BMessage message('iCQt');
    message.AddInt32("FROM", 123456 + i);
    message.AddString("TEXT", "Hello there, this is a typical short instant message.");
    return message;
}

// MessageReceived runs on the looper's own thread while LooperRate watches fCount from another,
// hence the atomic. fSum is touched on the looper thread alone and needs no guard.
class Counter : public BLooper {
public:
    Counter() : BLooper("receiver") {}
    void MessageReceived(BMessage* message) override {
        if (message->what == 'iCQt') {
            fSum += message->GetInt32("FROM", 0);
            ++fCount;
        }
    }
    std::atomic<int64> fCount{0};
    // Needs 64 bits: 200,000 messages add up to 44,691,100,000.
    int64 fSum = 0;
};

// Sends the whole batch from within one 'go  ' message, on its own thread. The target is borrowed,
// so it must outlive the sending.
class Sender : public BLooper {
public:
    Sender(BLooper* target, int32 total) : BLooper("sender"), fTarget(target), fTotal(total) {}
    void MessageReceived(BMessage* message) override {
        if (message->what != 'go  ') {
            return;
        }
        for (int32 i = 0; i < fTotal; ++i) {
            BMessage report = Payload(i);
            // Posting copies the message, so the local report may go out of scope after each
            // round.
            fTarget->PostMessage(&report);
        }
    }
    BLooper* fTarget;
    int32 fTotal;
};

// Both loopers are on the heap because Quit() deletes them. They run before the clock starts,
// which keeps the creation of their threads out of the rate.
double LooperRate(int32 total) {
    auto* receiver = new Counter;
    receiver->Run();
    auto* sender = new Sender(receiver, total);
    sender->Run();
    auto start = Clock::now();
    sender->PostMessage('go  ');
    // Polls until the receiver has handled the full count; posting alone does not end the
    // measurement.
    while (receiver->fCount.load() < total) {
        std::this_thread::yield();
    }
    double rate = total / Seconds(start);
    // The rate is already taken, so shutdown is not timed. The sender goes first because it holds
    // a pointer to the receiver.
    sender->Lock();
    sender->Quit();
    receiver->Lock();
    receiver->Quit();
    return rate;
}

// The baseline: one producer thread, one consumer thread, a locked deque of
// message copies.
double PlainQueueRate(int32 total) {
    // Guards the queue only; sum belongs to the consumer until it is joined.
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<BMessage*> queue;
    std::atomic<int64> count{0};
    int64 sum = 0;
    std::thread consumer([&] {
        // The consumer stops after exactly total messages, so no end marker is queued.
        for (int64 seen = 0; seen < total; ++seen) {
            BMessage* message = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The condition is checked before sleeping and after each wake-up, which covers a
                // notification sent too early as well as a spurious one.
                ready.wait(lock, [&] { return !queue.empty(); });
                message = queue.front();
                queue.pop_front();
            }
            sum += message->GetInt32("FROM", 0);
            delete message;
            ++count;
        }
    });
    auto start = Clock::now();
    std::thread producer([&] {
        for (int32 i = 0; i < total; ++i) {
            BMessage report = Payload(i);
            // Matches the copy made by a looper's post. Ownership travels through the queue, and
            // the consumer deletes it.
            auto* copy = new BMessage(report);
            {
                std::lock_guard<std::mutex> guard(mutex);
                queue.push_back(copy);
            }
            // Notifies after the lock is released, so the woken consumer does not run straight
            // into a held mutex.
            ready.notify_one();
        }
    });
    producer.join();
    // Ends the timing once the last message is consumed, and makes sum readable here without a
    // lock.
    consumer.join();
    double rate = total / Seconds(start);
    if (sum == 42) {
        std::puts(""); // keeps the work observable
    }
    return rate;
}

// Mixes numbers, strings, a rectangle and a nested message, so flattening covers more than one
// field type.
BMessage RichMessage() {
    BMessage message('ICqL');
    message.AddInt32("UIN", 123456789);
    message.AddString("PASSWORD", "not a real one");
    message.AddInt32("STATUS", 0);
    message.AddString("HOST", "login.icq.example");
    message.AddInt32("PORT", 5190);
    message.AddRect("blrect", BRect(10, 10, 210, 410));
    message.AddInt64("time", 1700000000);
    BMessage nested('nest');
    nested.AddString("nick", "somebody");
    message.AddMessage("entry", &nested);
    return message;
}

void FlattenRates(int32 rounds) {
    BMessage message = RichMessage();
    std::string flat;
    // Flattened once beforehand to get the bytes and the size for the memcpy baseline.
    message.Flatten(&flat);
    std::vector<char> buffer(flat.size());

    auto start = Clock::now();
    int64 check = 0;
    for (int32 i = 0; i < rounds; ++i) {
        // A new string and a new message each round, so their allocations count towards the round
        // trip; the memcpy loop reuses one buffer.
        std::string bytes;
        message.Flatten(&bytes);
        BMessage copy;
        copy.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size()));
        check += copy.what;
    }
    double roundTrips = rounds / Seconds(start);

    start = Clock::now();
    for (int32 i = 0; i < rounds; ++i) {
        std::memcpy(buffer.data(), flat.data(), flat.size());
        check += buffer[static_cast<size_t>(i) % buffer.size()];
        // Emits no instruction, but tells the compiler that the buffer may be read, so it cannot
        // drop or merge the copies.
        asm volatile("" : : "r"(buffer.data()) : "memory");
    }
    double copies = rounds / Seconds(start);
    std::printf(
        "flatten+unflatten of a %zu-byte message: %12.0f /s   memcpy of its bytes: %14.0f /s"
        "   (ratio %.1f)\n",
        flat.size(), roundTrips, copies, copies / roundTrips);
    if (check == 42) {
        std::puts("");
    }
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0 and, like a negative count, falls back to 200,000.
    int32 total = argc > 1 ? std::atoi(argv[1]) : 200000;
    if (total <= 0) {
        total = 200000;
    }
    // Warm up both paths once, then measure the best of three runs each.
    LooperRate(total / 10);
    PlainQueueRate(total / 10);
    double looper = 0, plain = 0;
    for (int run = 0; run < 3; ++run) {
        // Interference from other work can only slow a run, so the fastest is kept, separately for
        // each side.
        looper = std::max(looper, LooperRate(total));
        plain = std::max(plain, PlainQueueRate(total));
    }
    // A looper rate of 1,000,000 against 2,500,000 for the queue prints 2.50; lower is better.
    std::printf("looper to looper: %12.0f messages/s   plain mutex+condvar queue: %12.0f messages/s"
                "   (baseline / looper = %.2f; target: at most 3)\n",
                looper, plain, plain / looper);
    FlattenRates(total);
    return 0;
}
