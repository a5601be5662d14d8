#pragma once
// Hooks through which the other platform kits and the tests plug into the
// application kit.

#include <functional>
#include <string>

#include <InputState.h>
#include <SupportDefs.h>

class QCoreApplication;

namespace zplatform {

// Makes the Qt application object that BApplication runs. The default makes a
// QCoreApplication; the interface kit registers one that makes a QApplication.
// Not used when a Qt application object exists already.
using QtAppFactory = QCoreApplication* (*)(int& argc, char** argv);
void SetQtAppFactory(QtAppFactory factory);
QtAppFactory GetQtAppFactory();

// Replaces how BRoster::Launch opens a document with the desktop's handler
// (default: xdg-open, started detached). A null hook restores the default.
using LaunchHook = std::function<status_t(const std::string& mimeType, const std::string& arg)>;
void SetLaunchHook(LaunchHook hook);

// Called on the main thread when a second start of this application asked the
// running one to come forward (the interface kit activates its windows).
void SetActivateHook(std::function<void()> hook);

// Asks every window to quit, for BApplication::QuitRequested; returns false
// when one refuses. Without a hook (no windows) quitting is allowed.
void SetQuitAllWindowsHook(std::function<bool()> hook);

// Makes a looper of this process answer to a signature, so that
// BMessenger(signature) reaches it (used for be_app and for stand-ins of
// other applications, such as the tray facility).
void RegisterLocalSignature(const char* signature, int32 looperToken);
void UnregisterLocalSignature(const char* signature);
// The looper token serving a signature here, or -1.
int32 LocalSignatureToken(const char* signature);

} // namespace zplatform
