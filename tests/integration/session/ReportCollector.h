#pragma once
// Test helpers: a plain looper whose handler keeps every report it receives,
// and a count of the process's threads by name.

#include <Handler.h>
#include <Looper.h>
#include <Message.h>

#include "Account.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ReportCollector : public BHandler {
public:
    ReportCollector();

    void MessageReceived(BMessage* message) override;

    // The next report of that code, waiting up to `patience`; earlier reports
    // of other codes stay queued. Null when none came.
    std::unique_ptr<BMessage>
    WaitFor(uint32 what, std::chrono::milliseconds patience = std::chrono::seconds(10));
    // The codes of every report received so far, in order of arrival.
    std::vector<uint32> Received();
    // Drops every report received so far.
    void Clear();

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::unique_ptr<BMessage>> reports;
    std::vector<uint32> received;
};

// A running looper owning a collector; Quit and delete on destruction.
class ReportTarget {
public:
    ReportTarget();
    ~ReportTarget();
    ReportCollector* collector;
    BLooper* looper;
};

// Threads of this process whose name is `name` ("" for all threads).
int CountThreads(const std::string& name = "");
// Waits until CountThreads(name) is `expected`; gives the last count.
int WaitForThreadCount(const std::string& name, int expected,
                       std::chrono::milliseconds patience = std::chrono::seconds(10));

// A test server account with a password and a nickname; fill in the rest.
icqtest::Account MakeAccount(uint32 uin, const char* password, const char* nick);
