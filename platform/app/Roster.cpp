/*
 * Hands web and mail links to the desktop and reports on running applications. Launch checks the
 * type, then the argument count, then the text itself, and only after that picks the hook or
 * xdg-open, so both get input that passed the same tests. The hook is shared between threads under
 * gLaunchMutex. The application queries work separately, through a local signature token, a socket
 * or be_app.
 */
#include "Roster.h"

#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstring>
#include <mutex>
#include <string>

#include "MessagePrivate.h"
#include "PlatformHooks.h"

namespace {

std::mutex gLaunchMutex;
zplatform::LaunchHook gLaunchHook;

bool HasSchemeIgnoringCase(const std::string& text, const char* scheme) {
    size_t length = std::strlen(scheme);
    return text.size() > length && strncasecmp(text.c_str(), scheme, length) == 0;
}

bool HasControlCharacters(const std::string& text) {
    // Unsigned, because as signed values the bytes of UTF-8 text from 0x80 up would be negative
    // and count as below 0x20.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// Which arguments a document type accepts.
bool AcceptableArgument(const std::string& mime, const std::string& arg) {
    if (HasControlCharacters(arg)) {
        return false;
    }
    if (mime == "text/html") {
        return HasSchemeIgnoringCase(arg, "http://") || HasSchemeIgnoringCase(arg, "https://");
    }
    if (mime == "text/x-email") {
        return HasSchemeIgnoringCase(arg, "mailto:");
    }
    return false;
}

status_t OpenWithDesktop(const std::string&, const std::string& arg) {
    bool started = QProcess::startDetached(QStringLiteral("xdg-open"),
                                           QStringList{QString::fromStdString(arg)});
    return started ? B_OK : B_LAUNCH_FAILED;
}

} // namespace

namespace zplatform {
void SetLaunchHook(LaunchHook hook) {
    std::lock_guard<std::mutex> guard(gLaunchMutex);
    gLaunchHook = std::move(hook);
}
} // namespace zplatform

static const BRoster gRoster;
const BRoster* be_roster = &gRoster;

BRoster::BRoster() = default;
BRoster::~BRoster() = default;

status_t BRoster::Launch(const char* mimeType, int argc, char** args, team_id* appTeam) const {
    // Set before the checks, so the caller finds -1 on every return, success included.
    if (appTeam) {
        *appTeam = -1;
    }
    if (!mimeType) {
        return B_BAD_VALUE;
    }
    std::string mime(mimeType);
    if (mime != "text/html" && mime != "text/x-email") {
        return B_LAUNCH_FAILED_NO_PREFERRED_APP;
    }
    if (argc != 1 || !args || !args[0]) {
        return B_BAD_VALUE;
    }
    std::string arg(args[0]);
    if (!AcceptableArgument(mime, arg)) {
        return B_BAD_VALUE;
    }
    // Copied under the lock but called after its release, so a hook may itself call SetLaunchHook
    // without deadlock.
    zplatform::LaunchHook hook;
    {
        std::lock_guard<std::mutex> guard(gLaunchMutex);
        hook = gLaunchHook;
    }
    return hook ? hook(mime, arg) : OpenWithDesktop(mime, arg);
}

status_t BRoster::Launch(const char*, BMessage*, team_id* appTeam) const {
    if (appTeam) {
        *appTeam = -1;
    }
    // Every supported type needs its URL argument.
    return B_BAD_VALUE;
}

bool BRoster::IsRunning(const char* signature) const {
    if (!signature) {
        return false;
    }
    if (zplatform::LocalSignatureToken(signature) > 0) {
        return true;
    }
    int fd = zplatform::ConnectLocalSocket(signature, nullptr);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

status_t BRoster::GetAppInfo(const char* signature, app_info* info) const {
    if (!signature || !info) {
        return B_BAD_VALUE;
    }
    // Details are available for this process's own application; another signature ends in B_ERROR
    // even if it runs.
    if (be_app && strcasecmp(be_app->Signature(), signature) == 0) {
        return be_app->GetAppInfo(info);
    }
    return B_ERROR;
}
