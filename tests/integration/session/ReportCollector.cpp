/*
 * Gathers the messages a looper delivers so that a test thread can wait for one by its code, and
 * counts this process's threads through /proc. The looper thread copies each message into a queue
 * and logs its code under one mutex, then wakes the waiters. Waiting takes a message out of the
 * queue, while the log of codes keeps its entry until both are cleared. ReportTarget ties a
 * collector to a running looper and takes both down again.
 */
#include "ReportCollector.h"

#include <filesystem>
#include <fstream>
#include <thread>

ReportCollector::ReportCollector() : BHandler("report collector") {}

void ReportCollector::MessageReceived(BMessage* message) {
    std::lock_guard<std::mutex> lock(mutex);
    // A copy is needed because the looper deletes the message once this handler returns.
    reports.push_back(std::make_unique<BMessage>(*message));
    received.push_back(message->what);
    arrived.notify_all();
}

std::unique_ptr<BMessage> ReportCollector::WaitFor(uint32 what,
                                                   std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex);
    std::unique_ptr<BMessage> found;
    // The predicate both finds and takes the report, under the lock, so no other waiter can get
    // it. With zero patience the queue is still searched once.
    arrived.wait_for(lock, patience, [&] {
        for (auto it = reports.begin(); it != reports.end(); ++it) {
            if ((*it)->what == what) {
                found = std::move(*it);
                reports.erase(it);
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<uint32> ReportCollector::Received() {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

void ReportCollector::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    reports.clear();
    received.clear();
}

ReportTarget::ReportTarget() : collector(new ReportCollector), looper(new BLooper("reports")) {
    looper->AddHandler(collector);
    looper->Run();
}

ReportTarget::~ReportTarget() {
    // Quit() needs the lock and deletes the looper itself, hence no unlock and no delete for it.
    looper->Lock();
    looper->RemoveHandler(collector);
    looper->Quit();
    delete collector;
}

int CountThreads(const std::string& name) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (name.empty()) {
            count++;
            continue;
        }
        // A thread can end between listing and opening; its name then reads as empty and matches
        // nothing.
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName == name) {
            count++;
        }
    }
    return count;
}

int WaitForThreadCount(const std::string& name, int expected, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int count = CountThreads(name);
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = CountThreads(name);
    }
    return count;
}

icqtest::Account MakeAccount(uint32 uin, const char* password, const char* nick) {
    icqtest::Account account;
    account.uin = uin;
    account.password = password;
    account.nick = nick;
    return account;
}
