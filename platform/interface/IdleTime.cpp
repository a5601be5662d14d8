#include "IdleTime.h"

#include <InputState.h>

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>

#include <atomic>
#include <mutex>

#if __has_include(<X11/Xlib.h>) && __has_include(<X11/extensions/scrnsaver.h>)
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#define ZABO_IDLE_X11 1
// Xlib's event names hide Qt's.
#undef KeyPress
#undef KeyRelease
#endif

namespace zplatform {

namespace {

std::atomic<bool> sFromDesktop{false};

#ifdef ZABO_IDLE_X11
// A connection of our own: idle_time() may be called from any thread, and
// Qt's connection belongs to the GUI thread.
std::mutex sDisplayMutex;
Display* sDisplay = nullptr;

bigtime_t DesktopIdleTime() {
    std::lock_guard<std::mutex> guard(sDisplayMutex);
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    bigtime_t idle = -1;
    if (info && XScreenSaverQueryInfo(sDisplay, DefaultRootWindow(sDisplay), info)) {
        idle = static_cast<bigtime_t>(info->idle) * 1000;
    }
    if (info) {
        XFree(info);
    }
    return idle >= 0 ? idle : TimeSinceNotedInput();
}

bool OpenDesktopIdleTime() {
    if (QGuiApplication::platformName() != "xcb") {
        return false;
    }
    std::lock_guard<std::mutex> guard(sDisplayMutex);
    sDisplay = XOpenDisplay(nullptr);
    int eventBase = 0;
    int errorBase = 0;
    if (sDisplay && XScreenSaverQueryExtension(sDisplay, &eventBase, &errorBase)) {
        return true;
    }
    if (sDisplay) {
        XCloseDisplay(sDisplay);
        sDisplay = nullptr;
    }
    return false;
}
#else
bigtime_t DesktopIdleTime() {
    return TimeSinceNotedInput();
}
bool OpenDesktopIdleTime() {
    return false;
}
#endif

// Where the pointer was at the last move that counted: Qt also sends moves
// of its own (a window appearing under a still pointer), which are no input.
QPointF sLastPointer(-1e9, -1e9);

bool IsUserInput(const QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    case QEvent::MouseMove: {
        const QPointF where = static_cast<const QMouseEvent*>(event)->globalPosition();
        if (where == sLastPointer) {
            return false;
        }
        sLastPointer = where;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

void InstallIdleTimeSource() {
    static bool installed = false;
    if (installed || !qGuiApp) {
        return;
    }
    installed = true;
    if (OpenDesktopIdleTime()) {
        sFromDesktop = true;
        SetIdleTimeHook(&DesktopIdleTime);
    }
}

bool IdleTimeFromDesktop() {
    return sFromDesktop.load();
}

void NoteInputEvent(const QEvent* event) {
    if (IsUserInput(event)) {
        NoteUserInput();
    }
}

} // namespace zplatform
