/*
 * Addresses a handler or looper by registry tokens, or another application by signature, and
 * carries messages there. The SendMessage variants all end in Deliver, which either queues a copy
 * in a local looper or writes one frame to the other application's socket. Local targets are
 * looked up anew under the registry mutex on each use, so a messenger holds no pointer that could
 * go stale. When a reply is wanted, a slot shared with the queued copy's ticket brings it back,
 * and AwaitReply waits on that slot.
 */
#include "Messenger.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "Handler.h"
#include "Looper.h"
#include "Message.h"
#include "MessagePrivate.h"

using zplatform::MessageAccess;

namespace zplatform {

// Any two sides that use the same signature must arrive at the same path, so the name is
// normalised: "application/x-Foo" becomes "application_x-foo". Replacing the slash also keeps the
// name a single path component. A null signature counts as empty.
std::string LocalSocketPath(const char* signature) {
    std::string name(signature ? signature : "");
    for (char& c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (!plain) {
            c = '_';
        }
    }
    // An unset, empty or unusable runtime folder falls back to /tmp, which users share; the user
    // id in the file name keeps their sockets apart.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    std::string folder = (runtime && *runtime && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode))
                             ? std::string(runtime)
                             : std::string("/tmp");
    return folder + "/zabo-" + std::to_string(getuid()) + "-" + name;
}

// On success the caller owns the descriptor and must close it. The peer's process id is written
// only on success.
int ConnectLocalSocket(const char* signature, team_id* peerTeam) {
    std::string path = LocalSocketPath(signature);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its closing zero byte, hence >= and not >; the copy below takes
    // size() + 1 bytes.
    if (path.size() >= sizeof(address.sun_path)) {
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
        // Only an application of the same user is a valid target.
        close(fd);
        return -1;
    }
    if (peerTeam) {
        *peerTeam = static_cast<team_id>(peer.pid);
    }
    return fd;
}

status_t WriteMessageFrame(int fd, const BMessage& message, bigtime_t timeout) {
    std::string frame(4, '\0');
    std::string flat;
    status_t status = message.Flatten(&flat);
    if (status != B_OK) {
        return status;
    }
    uint32 size = static_cast<uint32>(flat.size());
    std::memcpy(frame.data(), &size, 4);
    frame += flat;
    if (timeout >= 365LL * 24 * 3600 * 1000000) {
        timeout = B_INFINITE_TIMEOUT; // and no clock overflow
    }
    // One deadline covers the waits for the whole frame, so a receiver that reads slowly does not
    // start the time-out afresh with each piece. Without a time-out the value is not used.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::microseconds(timeout == B_INFINITE_TIMEOUT ? 0 : timeout);
    size_t sent = 0;
    while (sent < frame.size()) {
        int waitMs = -1;
        if (timeout != B_INFINITE_TIMEOUT) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Clamped at 0, because a negative wait would make poll wait without end. A time-out
            // of 0 thus still sends if the socket has room at once.
            waitMs = static_cast<int>(std::max<int64>(0, left.count()));
        }
        pollfd watch{fd, POLLOUT, 0};
        int ready = poll(&watch, 1, waitMs);
        if (ready == 0) {
            return B_TIMED_OUT;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno_to_status(errno);
        }
        // MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE could end
        // the process. The call may take only part of the data, so the loop goes on from sent.
        ssize_t written = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return errno_to_status(errno);
        }
        sent += static_cast<size_t>(written);
    }
    return B_OK;
}

} // namespace zplatform

// Tokens and team stay -1: such a messenger is not valid, and sending through it gives
// B_BAD_PORT_ID.
BMessenger::BMessenger() = default;

// The pointers are used directly, so both objects must be alive during the call. A handler must
// already belong to a looper, and to the given one if there is one. On failure the team stays -1,
// which makes the messenger invalid even if no result was asked for.
BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result) {
    status_t status = B_OK;
    if (!handler && !looper) {
        status = B_BAD_VALUE;
    } else if (handler) {
        BLooper* owner = handler->Looper();
        if (!owner) {
            status = B_MISMATCHED_VALUES;
        } else if (looper && looper != owner) {
            status = B_MISMATCHED_VALUES;
        } else {
            fLooperToken = owner->Token();
            fHandlerToken = handler->Token();
        }
    } else {
        // Only a looper: its preferred handler.
        fLooperToken = looper->Token();
        fHandlerToken = looper->Token();
        fPreferred = true;
    }
    if (status == B_OK) {
        fTeam = current_team();
    }
    if (result) {
        *result = status;
    }
}

BMessenger::BMessenger(const char* signature, team_id team, status_t* result) {
    status_t status = B_BAD_VALUE;
    if (signature && *signature) {
        int32 local = zplatform::LocalSignatureToken(signature);
        // A signature served in this process is reached through the registry, without a socket. A
        // negative team accepts any process.
        if (local > 0 && (team < 0 || team == current_team())) {
            fLooperToken = local;
            fHandlerToken = local;
            fTeam = current_team();
            status = B_OK;
        } else {
            team_id peer = -1;
            // This connection only shows that the application is running and tells its process id.
            // It is closed again, since DeliverRemote opens a new one for each message.
            int fd = zplatform::ConnectLocalSocket(signature, &peer);
            if (fd >= 0) {
                close(fd);
                if (team < 0 || team == peer) {
                    fTeam = peer;
                    fSignature = signature;
                    status = B_OK;
                } else {
                    status = B_BAD_TEAM_ID;
                }
            }
        }
    }
    if (result) {
        *result = status;
    }
}

BMessenger::~BMessenger() = default;

// Takes the parts unchecked; whether they name a live target is found out when the messenger is
// used.
BMessenger BMessenger::FromParts(int32 looperToken, int32 handlerToken, bool preferred,
                                 team_id team, const std::string& signature) {
    BMessenger messenger;
    messenger.fLooperToken = looperToken;
    messenger.fHandlerToken = handlerToken;
    messenger.fPreferred = preferred;
    messenger.fTeam = team;
    messenger.fSignature = signature;
    return messenger;
}

bool BMessenger::IsTargetLocal() const {
    return fTeam == current_team() && fSignature.empty();
}

// For another application this does not try to connect, so true does not mean that it is still
// running. For a local target both tokens must resolve, and the handler must still belong to that
// looper: one moved to another looper makes the messenger invalid.
bool BMessenger::IsValid() const {
    if (!fSignature.empty()) {
        return fTeam != current_team();
    }
    if (!IsTargetLocal()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(zplatform::RegistryMutex());
    BLooper* looper = zplatform::LooperForTokenLocked(fLooperToken);
    if (!looper) {
        return false;
    }
    BHandler* handler = zplatform::HandlerForTokenLocked(fHandlerToken);
    return handler && (handler == looper || handler->Looper() == looper);
}

// A null return with the looper set means either the preferred handler or a handler that is gone
// or has moved. The registry mutex is released on return, so the caller must see to it that the
// objects stay alive while it uses them.
BHandler* BMessenger::Target(BLooper** looper) const {
    if (looper) {
        *looper = nullptr;
    }
    if (!IsTargetLocal()) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(zplatform::RegistryMutex());
    BLooper* owner = zplatform::LooperForTokenLocked(fLooperToken);
    if (!owner) {
        return nullptr;
    }
    if (looper) {
        *looper = owner;
    }
    if (fPreferred) {
        return nullptr;
    }
    BHandler* handler = zplatform::HandlerForTokenLocked(fHandlerToken);
    return handler && (handler == owner || handler->Looper() == owner) ? handler : nullptr;
}

bool BMessenger::LockTarget() const {
    return LockTargetWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BMessenger::LockTargetWithTimeout(bigtime_t timeout) const {
    BLooper* looper = nullptr;
    // The handler result is ignored on purpose: the looper is reported, and can be locked, even
    // when the handler is preferred or gone. On B_OK the caller holds the looper's lock and has to
    // release it.
    Target(&looper);
    if (!looper) {
        return B_BAD_VALUE;
    }
    status_t status = looper->LockWithTimeout(timeout);
    if (status == B_OK) {
        // Still the same looper? (It may have been deleted while we waited.)
        BLooper* again = nullptr;
        Target(&again);
        if (again != looper) {
            return B_BAD_VALUE;
        }
    }
    return status;
}

status_t BMessenger::SendMessage(uint32 command, BHandler* replyTo) const {
    BMessage message(command);
    return SendMessage(&message, replyTo);
}

// Without a handler Deliver gets a null pointer and not an empty messenger, so the two cases stay
// distinct. The time-out matters only for another application.
status_t BMessenger::SendMessage(BMessage* message, BHandler* replyTo, bigtime_t timeout) const {
    BMessenger replyMessenger;
    if (replyTo) {
        replyMessenger = BMessenger(replyTo);
    }
    return Deliver(message, replyTo ? &replyMessenger : nullptr, nullptr, timeout, 0);
}

status_t BMessenger::SendMessage(BMessage* message, BMessenger replyTo, bigtime_t timeout) const {
    return Deliver(message, &replyTo, nullptr, timeout, 0);
}

status_t BMessenger::SendMessage(uint32 command, BMessage* reply) const {
    BMessage message(command);
    return SendMessage(&message, reply);
}

status_t BMessenger::SendMessage(BMessage* message, BMessage* reply, bigtime_t deliveryTimeout,
                                 bigtime_t replyTimeout) const {
    // Deliver takes a null reply to mean that none is wanted and would return at once, so the
    // mistake is caught here.
    if (!reply) {
        return B_BAD_VALUE;
    }
    return Deliver(message, nullptr, reply, deliveryTimeout, replyTimeout);
}

// B_OK means that the whole frame was handed to the socket, not that the receiver has handled it.
// Failure to connect is reported as B_BAD_PORT_ID, as for a local looper that is gone.
status_t BMessenger::DeliverRemote(const BMessage* message, bigtime_t deliveryTimeout) const {
    int fd = zplatform::ConnectLocalSocket(fSignature.c_str(), nullptr);
    if (fd < 0) {
        return B_BAD_PORT_ID;
    }
    status_t status = zplatform::WriteMessageFrame(fd, *message, deliveryTimeout);
    close(fd);
    return status;
}

namespace {

// Waits for the reply; when this thread is the one that dispatches the
// target, works off the target's queue meanwhile.
status_t AwaitReply(zplatform::ReplySlot& slot, BMessage* reply, bigtime_t timeout,
                    BLooper* pumpTarget, std::weak_ptr<void> targetLife) {
    // Time-outs of a year or more are waits without end (and cannot overflow).
    constexpr bigtime_t kYear = 365LL * 24 * 3600 * 1000000;
    if (timeout >= kYear) {
        timeout = B_INFINITE_TIMEOUT;
    }
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::microseconds(timeout == B_INFINITE_TIMEOUT ? 0 : timeout);
    // A dispatched message may delete the looper, so its life is checked before each round. The
    // slot's mutex is held only for the check, which leaves a handler run by this thread free to
    // fill the slot. The deadline is not looked at here: with a time-out of 1 second and a handler
    // that answers after 3, the wait below finds the slot done and still returns B_OK.
    while (pumpTarget && !targetLife.expired()) {
        {
            std::lock_guard<std::mutex> guard(slot.mutex);
            if (slot.done) {
                break;
            }
        }
        if (!pumpTarget->DispatchOneMessage()) {
            break;
        }
    }
    std::unique_lock<std::mutex> lock(slot.mutex);
    // Testing the flag under the mutex catches a reply that came before the wait began, and
    // ignores spurious wake-ups.
    auto done = [&] { return slot.done; };
    if (timeout == B_INFINITE_TIMEOUT) {
        slot.cv.wait(lock, done);
    } else if (!slot.cv.wait_until(lock, deadline, done)) {
        reply->MakeEmpty();
        reply->what = B_NO_REPLY;
        return B_TIMED_OUT;
    }
    *reply = slot.reply;
    MessageAccess::MarkReply(*reply);
    return B_OK;
}

} // namespace

// Checks that need no lock come first. The registry mutex is then held from the token lookup until
// the copy is queued, so the looper cannot be unregistered in between. B_BAD_PORT_ID means the
// looper is gone, B_BAD_HANDLER that only the handler is.
status_t BMessenger::Deliver(BMessage* message, const BMessenger* replyTo, BMessage* reply,
                             bigtime_t deliveryTimeout, bigtime_t replyTimeout) const {
    if (!message) {
        return B_BAD_VALUE;
    }
    if (!fSignature.empty()) {
        // Another process cannot answer through our memory.
        return reply ? B_UNSUPPORTED : DeliverRemote(message, deliveryTimeout);
    }
    if (!IsTargetLocal()) {
        return B_BAD_PORT_ID;
    }
    std::shared_ptr<zplatform::ReplySlot> slot;
    std::shared_ptr<zplatform::ReplyTicket> ticket;
    if (reply) {
        // Shared ownership lets the slot outlive this call: after a time-out, a late answer still
        // has somewhere to go and is simply discarded.
        slot = std::make_shared<zplatform::ReplySlot>();
        ticket = std::make_shared<zplatform::ReplyTicket>(slot);
    }
    BLooper* pumpTarget = nullptr;
    std::weak_ptr<void> targetLife;
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> guard(zplatform::RegistryMutex());
        BLooper* looper = zplatform::LooperForTokenLocked(fLooperToken);
        if (!looper) {
            return B_BAD_PORT_ID;
        }
        BHandler* handler = nullptr;
        if (!fPreferred) {
            handler = zplatform::HandlerForTokenLocked(fHandlerToken);
            if (!handler || (handler != looper && handler->Looper() != looper)) {
                return B_BAD_HANDLER;
            }
        }
        status_t status = looper->QueueCopy(message, handler, fPreferred, replyTo, ticket);
        if (status != B_OK) {
            return status;
        }
        // A reference kept here would hold the ticket alive after the message was dropped
        // unanswered, and a wait without time-out would never end.
        ticket.reset(); // the queued copy holds it now
        wake = looper->WakeForPost();
        thread_id dispatcher = looper->fExternal ? looper->fDispatchThread : looper->fThread;
        // If this thread is the one that dispatches the looper, nobody else would work off the
        // queue while it waits. The weak pointer notices the looper's deletion without keeping it
        // alive.
        if (reply && dispatcher == find_thread(nullptr)) {
            pumpTarget = looper;
            targetLife = looper->fLife;
        }
    }
    // Called outside the registry lock, so a wake that dispatches at once
    // cannot deadlock.
    if (wake) {
        wake();
    }
    if (!reply) {
        return B_OK;
    }
    return AwaitReply(*slot, reply, replyTimeout, pumpTarget, targetLife);
}

// Compares the address, not the object reached: a messenger to a looper's preferred handler and
// one to the looper itself differ even when both tokens match.
bool BMessenger::operator==(const BMessenger& other) const {
    return fLooperToken == other.fLooperToken && fHandlerToken == other.fHandlerToken &&
           fPreferred == other.fPreferred && fTeam == other.fTeam && fSignature == other.fSignature;
}

// The order rests on stored numbers and text, so it does not change when a target is deleted.
bool BMessenger::operator<(const BMessenger& other) const {
    if (fTeam != other.fTeam) {
        return fTeam < other.fTeam;
    }
    if (fLooperToken != other.fLooperToken) {
        return fLooperToken < other.fLooperToken;
    }
    if (fHandlerToken != other.fHandlerToken) {
        return fHandlerToken < other.fHandlerToken;
    }
    return fSignature < other.fSignature;
}
