#pragma once
// BApplication: the main thread's looper, registered under a signature.
//
// It runs on Qt: the constructor makes the Qt application object through the
// factory hook (PlatformHooks.h) unless one exists, Run() runs the Qt event
// loop on the calling (main) thread, and the application's own messages are
// dispatched there one by one (external dispatch, see Looper.h), each
// posting waking the event loop with a queued call.
//
// Single launch: the application listens on a local socket named after its
// signature (in $XDG_RUNTIME_DIR, else /tmp; same user only). A second start
// of the same signature finds it, asks it to come forward (it receives
// B_SILENT_RELAUNCH, which calls the activate hook) and ends: the plain
// constructor exits the process with status 0; the constructor with an error
// pointer reports B_ALREADY_RUNNING instead and leaves the decision to the
// caller. Other processes reach the application through the same socket:
// BMessenger(signature) delivers flattened messages, which arrive with
// IsSourceRemote() true and without pointer fields.

#include <memory>
#include <string>

#include <AppDefs.h>
#include <EntryRef.h>
#include <Locker.h>
#include <Looper.h>
#include <Messenger.h>

class QObject;

struct app_info {
    thread_id thread = -1;
    team_id team = -1;
    port_id port = -1;
    uint32 flags = 0;
    entry_ref ref;
    char signature[B_MIME_TYPE_LENGTH] = {};
};

class BApplication : public BLooper {
public:
    explicit BApplication(const char* signature);
    BApplication(const char* signature, status_t* error);
    virtual ~BApplication();

    status_t InitCheck() const { return fInitStatus; }

    // Runs the event loop until Quit; returns the main thread's id. While it
    // runs, SIGTERM, SIGINT and SIGHUP post B_QUIT_REQUESTED to the
    // application (a desktop logout or Ctrl+C quits as Command+Q does).
    thread_id Run() override;
    // Ends the event loop (after the current message). Unlike BLooper::Quit it
    // does not delete the application object.
    void Quit() override;
    // Default: asks every window (through the quit-all-windows hook).
    bool QuitRequested() override;

    virtual void ReadyToRun();
    virtual void ArgvReceived(int32 argc, char** argv);
    virtual void RefsReceived(BMessage* message);
    virtual void AboutRequested();

    void DispatchMessage(BMessage* message, BHandler* handler) override;
    void MessageReceived(BMessage* message) override;

    status_t GetAppInfo(app_info* info) const;
    const char* Signature() const { return fSignature.c_str(); }
    bool IsLaunching() const { return !fReadyToRunDone; }

private:
    struct Link;

    void InitData(const char* signature, status_t* error);
    void EnsureQtApplication();
    bool AnotherInstanceAnswers();
    void StartListening();
    void WatchQuitSignals(bool watch);

    std::string fSignature;
    status_t fInitStatus = B_OK;
    BLocker fAppLock{"application lock"};
    std::unique_ptr<Link> fLink;
    bool fRunning = false;
    bool fReadyToRunDone = false;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;
