/*
 * Pairs an owned message with a messenger and sends the one through the other on Invoke. The
 * message is deleted when it is replaced and when the invoker dies, so it must come from new and
 * must not be freed elsewhere.
 */
#include "Invoker.h"

#include "Handler.h"
#include "Looper.h"
#include "Message.h"

BInvoker::BInvoker() = default;

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
    : fMessage(message) {
    SetTarget(handler, looper);
}

BInvoker::BInvoker(BMessage* message, BMessenger target) : fMessage(message), fMessenger(target) {}

BInvoker::~BInvoker() {
    delete fMessage;
}

status_t BInvoker::SetMessage(BMessage* message) {
    // Setting the current message again must not delete it, or fMessage would dangle.
    if (message != fMessage) {
        delete fMessage;
        fMessage = message;
    }
    return B_OK;
}

uint32 BInvoker::Command() const {
    return fMessage ? fMessage->what : 0;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper) {
    status_t status = B_OK;
    // With neither handler nor looper the target is cleared, and that counts as success.
    fMessenger = (handler || looper) ? BMessenger(handler, looper, &status) : BMessenger();
    return status;
}

status_t BInvoker::SetTarget(BMessenger messenger) {
    fMessenger = messenger;
    return B_OK;
}

status_t BInvoker::SetHandlerForReply(BHandler* handler) {
    fReplyTo = handler;
    return B_OK;
}

status_t BInvoker::Invoke(BMessage* message) {
    // A message passed in is used for this call only and stays the caller's; fMessage is
    // untouched.
    BMessage* toSend = message ? message : fMessage;
    if (!toSend) {
        return B_BAD_VALUE;
    }
    return fMessenger.SendMessage(toSend, fReplyTo, fTimeout);
}

status_t BInvoker::SetTimeout(bigtime_t timeout) {
    fTimeout = timeout;
    return B_OK;
}
