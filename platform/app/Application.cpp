/*
 * Runs an application's looper on the Qt event loop and keeps one listening process per signature.
 * Construction validates the signature, makes sure a Qt application exists, ties message dispatch
 * to a QObject, and looks for a running instance before it listens and publishes be_app. Startup,
 * termination signals and frames from other processes become posted messages, which
 * DispatchMessage handles one at a time in the event loop. Window-related work is left to two
 * hooks, which share a mutex and are copied out before being called.
 */
#include "Application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "MessagePrivate.h"
#include "PlatformHooks.h"

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

using zplatform::MessageAccess;

namespace {

// Posted by Quit() from other threads, so that the main thread itself leaves the event loop.
constexpr uint32 kQuitApplication = '_QAP';

std::atomic<zplatform::QtAppFactory> gQtAppFactory{nullptr};

// Guards both hooks below; hold it whenever ActivateHook() or QuitAllWindowsHook() is used.
std::mutex gHookMutex;
std::function<void()>& ActivateHook() {
    static std::function<void()> hook;
    return hook;
}
std::function<bool()>& QuitAllWindowsHook() {
    static std::function<bool()> hook;
    return hook;
}

QCoreApplication* MakeCoreApplication(int& argc, char** argv) {
    return new QCoreApplication(argc, argv);
}

// Qt keeps references to argc and argv for the life of its application object.
int gQtArgc = 1;
char gQtArgv0[PATH_MAX] = "zabo";
char* gQtArgv[] = {gQtArgv0, nullptr};

// Copies at most PATH_MAX - 1 bytes into a zero-filled array, so the last byte stays a terminator.
// A null or empty name keeps the default.
void SetProgramName() {
    const char* name = program_invocation_name;
    if (name && *name) {
        std::strncpy(gQtArgv0, name, sizeof gQtArgv0 - 1);
    }
}

// The prefix is 12 characters long and something must follow it: "application/" fails,
// "application/x" passes with 13. The upper bound leaves room for the terminator in
// app_info::signature.
bool ValidSignature(const char* signature) {
    return signature && std::strncmp(signature, "application/", 12) == 0 &&
           std::strlen(signature) < B_MIME_TYPE_LENGTH && std::strlen(signature) > 12;
}

// Termination signals become quit requests handled by the event loop: the
// handler only writes the signal's number to a pipe, which the main thread
// watches.
int gSignalPipe[2] = {-1, -1};
// The position in this array is also the index into Link::previous.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed. errno is
// put back so that the interrupted code does not see it change. The pipe is non-blocking: when it
// is full the byte is dropped, and those already waiting still cause the quit request.
extern "C" void NoteQuitSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] ssize_t ignored = write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

namespace zplatform {

void SetQtAppFactory(QtAppFactory factory) {
    gQtAppFactory.store(factory);
}
QtAppFactory GetQtAppFactory() {
    QtAppFactory factory = gQtAppFactory.load();
    return factory ? factory : &MakeCoreApplication;
}

void SetActivateHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(gHookMutex);
    ActivateHook() = std::move(hook);
}

void SetQuitAllWindowsHook(std::function<bool()> hook) {
    std::lock_guard<std::mutex> guard(gHookMutex);
    QuitAllWindowsHook() = std::move(hook);
}

} // namespace zplatform

// The Qt side: the object that queued dispatch calls are bound to, and the
// local server of single launch.
struct BApplication::Link {
    // Qt discards calls still queued for this object when it is destroyed.
    QObject pump;
    QLocalServer* server = nullptr;
    std::string socketPath;
    QSocketNotifier* quitSignals = nullptr;
    struct sigaction previous[std::size(kQuitSignals)] = {};
};

namespace {

// Reads frames from one client; a malformed or oversized frame ends the
// connection, and nothing of it is delivered.
void ServeClient(QLocalSocket* socket, BApplication* app) {
    // Shared by the copies of the lambda, it keeps a partial frame between readyRead signals and
    // goes away with the connection.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, app] {
        buffer->append(socket->readAll());
        while (buffer->size() >= 4) {
            // A frame is a 4-byte length in native byte order and then that many bytes. For a
            // length of 20, 10 buffered bytes give 6 < 20 and the loop waits; 30 bytes yield one
            // message and leave 6 for the next.
            uint32 size = 0;
            std::memcpy(&size, buffer->constData(), 4);
            // Tested before waiting for the body, so an excessive length is refused without
            // collecting its data.
            if (size > zplatform::kMaxFlattenedMessage) {
                std::fprintf(stderr, "Dropping an oversized message from another process.\n");
                socket->abort();
                buffer->clear();
                return;
            }
            if (static_cast<uint32>(buffer->size()) - 4 < size) {
                return;
            }
            BMessage message;
            if (message.Unflatten(buffer->constData() + 4, static_cast<ssize_t>(size)) != B_OK) {
                std::fprintf(stderr, "Dropping a malformed message from another process.\n");
                socket->abort();
                buffer->clear();
                return;
            }
            buffer->remove(0, static_cast<qsizetype>(size) + 4);
            // Another process's pointers mean nothing in this address space, so they are removed,
            // and the origin marked, before any handler can see the message.
            MessageAccess::StripPointers(message);
            MessageAccess::MarkRemote(message);
            app->PostMessage(&message);
        }
    });
    // Deletion is deferred because abort() can emit disconnected while the readyRead lambda of the
    // same socket is still running.
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace

BApplication::BApplication(const char* signature) : BLooper("main", B_NORMAL_PRIORITY) {
    InitData(signature, nullptr);
}

BApplication::BApplication(const char* signature, status_t* error)
    : BLooper("main", B_NORMAL_PRIORITY) {
    InitData(signature, error);
}

// Only an object that ends with B_OK listens, registers its signature and becomes be_app. A failed
// one still has its Qt link and dispatch set up.
void BApplication::InitData(const char* signature, status_t* error) {
    fInitStatus = ValidSignature(signature) ? B_OK : B_BAD_VALUE;
    fSignature = signature ? signature : "";
    if (fInitStatus == B_OK && be_app) {
        fInitStatus = B_ALREADY_RUNNING; // one application object per process
    }
    // Must come first: the server and the queued calls set up below depend on a Qt application
    // object.
    EnsureQtApplication();
    fLink = std::make_unique<Link>();
    // A queued call can outlive its target, so it checks this token before it touches the
    // application.
    std::weak_ptr<void> life = LifeToken();
    QObject* pump = &fLink->pump;
    UseExternalDispatch(&fAppLock, [this, life, pump] {
        QMetaObject::invokeMethod(
            pump,
            [this, life] {
                if (!life.expired()) {
                    DispatchOneMessage();
                }
            },
            Qt::QueuedConnection);
    });
    if (fInitStatus == B_OK && AnotherInstanceAnswers()) {
        if (!error) {
            // _exit() skips stdio flushing, destructors and atexit handlers, so buffered output
            // has to be written here.
            std::fflush(nullptr);
            _exit(0);
        }
        fInitStatus = B_ALREADY_RUNNING;
    }
    if (fInitStatus == B_OK) {
        StartListening();
        zplatform::RegisterLocalSignature(fSignature.c_str(), Token());
        be_app = this;
        be_app_messenger = BMessenger(this);
    }
    if (error) {
        *error = fInitStatus;
    }
}

BApplication::~BApplication() {
    // Unreachable for messengers before the Qt side goes away.
    zplatform::UnregisterLooper(Token());
    // A second object that failed with B_ALREADY_RUNNING must not withdraw the registration of the
    // first.
    if (be_app == this) {
        zplatform::UnregisterLocalSignature(fSignature.c_str());
        be_app = nullptr;
        be_app_messenger = BMessenger();
    }
    if (fLink && fLink->server) {
        fLink->server->close();
        // The accepted sockets are children of the server and go with it, which ends the callbacks
        // holding a pointer to this application.
        delete fLink->server;
    }
    fLink.reset();
}

void BApplication::EnsureQtApplication() {
    if (QCoreApplication::instance()) {
        return;
    }
    SetProgramName();
    zplatform::GetQtAppFactory()(gQtArgc, gQtArgv);
}

bool BApplication::AnotherInstanceAnswers() {
    team_id peer = -1;
    int fd = zplatform::ConnectLocalSocket(fSignature.c_str(), &peer);
    if (fd < 0) {
        return false;
    }
    // The listener is this very process, so it does not count as another instance.
    if (peer == current_team()) {
        close(fd);
        return false;
    }
    BMessage relaunch(B_SILENT_RELAUNCH);
    zplatform::WriteMessageFrame(fd, relaunch, 1000000);
    close(fd);
    return true;
}

void BApplication::StartListening() {
    fLink->socketPath = zplatform::LocalSocketPath(fSignature.c_str());
    QString path = QString::fromStdString(fLink->socketPath);
    auto* server = new QLocalServer;
    // Access options take effect only if set before listen().
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        // Nobody answered on it, so the socket is left over from a crash.
        QLocalServer::removeServer(path);
        if (!server->listen(path)) {
            std::fprintf(stderr, "Cannot listen on %s: %s\n", fLink->socketPath.c_str(),
                         server->errorString().toLocal8Bit().constData());
            // Not fatal: the application runs on with fLink->server null, but other processes
            // cannot reach it through the socket.
            delete server;
            return;
        }
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, this] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            ServeClient(socket, this);
        }
    });
    fLink->server = server;
}

thread_id BApplication::Run() {
    thread_id thread = BLooper::Run();
    if (thread < 0) {
        return thread;
    }
    // Waits in the queue until exec() starts, so ReadyToRun() runs inside the event loop.
    PostMessage(B_READY_TO_RUN);
    fRunning = true;
    WatchQuitSignals(true);
    QCoreApplication::exec();
    WatchQuitSignals(false);
    fRunning = false;
    return thread;
}

// While the loop runs, SIGTERM, SIGINT and SIGHUP ask the application to quit
// (B_QUIT_REQUESTED) instead of ending the process on the spot; before and
// after, they do what they did before.
void BApplication::WatchQuitSignals(bool watch) {
    if (watch) {
        // If a pipe is already open or none can be made, the signals keep their present handling,
        // and the later call with false finds no notifier and does nothing.
        if (gSignalPipe[0] >= 0 || pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        fLink->quitSignals = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(fLink->quitSignals, &QSocketNotifier::activated, fLink->quitSignals,
                         [this] {
                             char bytes[16];
                             // Empties the pipe until the non-blocking read fails, so signals that
                             // arrive close together make one quit request.
                             while (read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
                             }
                             PostMessage(B_QUIT_REQUESTED);
                         });
        // Installed after the pipe and notifier exist, since the handler writes to the pipe at
        // once.
        struct sigaction action = {};
        action.sa_handler = &NoteQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(kQuitSignals); ++i) {
            sigaction(kQuitSignals[i], &action, &fLink->previous[i]);
        }
        return;
    }
    if (!fLink->quitSignals) {
        return;
    }
    // The old handlers return before the pipe closes; otherwise a late signal would write to a
    // closed or reused descriptor.
    for (size_t i = 0; i < std::size(kQuitSignals); ++i) {
        sigaction(kQuitSignals[i], &fLink->previous[i], nullptr);
    }
    delete fLink->quitSignals;
    fLink->quitSignals = nullptr;
    close(gSignalPipe[0]);
    close(gSignalPipe[1]);
    // Lets a later Run() open a new pipe.
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

// Does nothing unless Run() is in its event loop. On the main thread it can end the loop directly.
void BApplication::Quit() {
    if (!fRunning) {
        return;
    }
    if (find_thread(nullptr) == Thread()) {
        QCoreApplication::exit(0);
        return;
    }
    // From another thread: the main thread ends its loop; the caller's hold on
    // the application's lock ends here, as with any quitting looper.
    PostMessage(kQuitApplication);
    if (IsLocked()) {
        Unlock();
    }
}

bool BApplication::QuitRequested() {
    std::function<bool()> hook;
    {
        // The hook is copied under the mutex and called without it, so it may take long or set a
        // hook itself without deadlock. With no hook set, quitting is allowed.
        std::lock_guard<std::mutex> guard(gHookMutex);
        hook = QuitAllWindowsHook();
    }
    return hook ? hook() : true;
}

void BApplication::ReadyToRun() {}
void BApplication::ArgvReceived(int32, char**) {}
void BApplication::RefsReceived(BMessage*) {}
void BApplication::AboutRequested() {}

void BApplication::DispatchMessage(BMessage* message, BHandler* handler) {
    // The cases below apply only to messages aimed at the application itself; other handlers get
    // the looper's normal dispatch.
    if (handler != this || !message) {
        BLooper::DispatchMessage(message, handler);
        return;
    }
    switch (message->what) {
    case kQuitApplication:
        QCoreApplication::exit(0);
        break;
    case B_READY_TO_RUN:
        if (!fReadyToRunDone) {
            // Set before the call, so IsLaunching() is already false inside ReadyToRun() and a
            // repeated message is ignored.
            fReadyToRunDone = true;
            ReadyToRun();
        }
        break;
    case B_SILENT_RELAUNCH: {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(gHookMutex);
            hook = ActivateHook();
        }
        if (hook) {
            hook();
        }
        // The message still reaches MessageReceived() after the hook, so a subclass can react to a
        // relaunch too.
        MessageReceived(message);
        break;
    }
    case B_ABOUT_REQUESTED:
        AboutRequested();
        break;
    case B_REFS_RECEIVED:
        RefsReceived(message);
        break;
    default:
        BLooper::DispatchMessage(message, handler);
        break;
    }
}

void BApplication::MessageReceived(BMessage* message) {
    BLooper::MessageReceived(message);
}

status_t BApplication::GetAppInfo(app_info* info) const {
    if (!info) {
        return B_BAD_VALUE;
    }
    if (fInitStatus != B_OK) {
        return B_NO_INIT;
    }
    info->thread = Thread();
    info->team = current_team();
    info->port = -1;
    info->flags = B_SINGLE_LAUNCH;
    char path[PATH_MAX] = {};
    // readlink() adds no terminator; the zeroed array and the byte held back supply it. On failure
    // the ref is made from an empty path.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    info->ref = entry_ref(length > 0 ? path : "");
    std::strncpy(info->signature, fSignature.c_str(), sizeof info->signature - 1);
    // strncpy() adds no terminator when the source fills the space, so the last byte is set
    // explicitly.
    info->signature[sizeof info->signature - 1] = '\0';
    return B_OK;
}
