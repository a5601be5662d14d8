#pragma once
// BMessageRunner: sends copies of a message to a target at a fixed interval,
// count times or without end (count -1). The first message goes out one
// interval after construction. One timer thread serves every runner of the
// process; a runner whose target has gone stops.

#include <Messenger.h>
#include <SupportDefs.h>

class BMessage;

class BMessageRunner {
public:
    BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
                   int32 count = -1);
    BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval, int32 count,
                   BMessenger replyTo);
    virtual ~BMessageRunner();

    BMessageRunner(const BMessageRunner&) = delete;
    BMessageRunner& operator=(const BMessageRunner&) = delete;

    status_t InitCheck() const { return fInitStatus; }
    status_t SetInterval(bigtime_t interval);
    status_t SetCount(int32 count);
    // B_BAD_VALUE once the runner has sent its last message.
    status_t GetInfo(bigtime_t* interval, int32* count) const;

    // A runner that lives until it has sent count messages.
    static status_t StartSending(BMessenger target, const BMessage* message, bigtime_t interval,
                                 int32 count);
    static status_t StartSending(BMessenger target, const BMessage* message, bigtime_t interval,
                                 int32 count, BMessenger replyTo);

private:
    int32 fToken = -1;
    status_t fInitStatus = B_NO_INIT;
};
