/*
 * Asks the X11 window manager to put a top-level widget on the current desktop or on all of them.
 * The display comes from Qt and the current desktop from a root window property; the request goes
 * out as a client message, with no reply awaited.
 */
#include "Workspaces.h"

#include <QGuiApplication>
#include <QWidget>

#include "InterfaceDefs.h"

#if __has_include(<X11/Xlib.h>) && __has_include(<X11/extensions/scrnsaver.h>)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#define ZABO_WORKSPACES_X11 1
#endif

namespace zplatform {

#ifdef ZABO_WORKSPACES_X11
namespace {

Display* X11Display() {
    // Null without an application object or when Qt runs on another platform such as Wayland.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

long CurrentDesktop(Display* display) {
    Atom current = XInternAtom(display, "_NET_CURRENT_DESKTOP", True);
    if (current == None) {
        return 0;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long desktop = 0;
    // Xlib returns format 32 items as longs, even where long has 64 bits, hence the cast below.
    if (XGetWindowProperty(display, DefaultRootWindow(display), current, 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32) {
        desktop = *reinterpret_cast<long*>(data);
    }
    // Data can be allocated even when the checks above reject it.
    if (data) {
        XFree(data);
    }
    return desktop;
}

} // namespace

void SetWindowWorkspaces(QWidget* window, uint32 workspaces) {
    Display* display = X11Display();
    if (!display || !window || !window->isWindow()) {
        return;
    }
    Atom desktopAtom = XInternAtom(display, "_NET_WM_DESKTOP", True);
    if (desktopAtom == None) {
        return;
    }
    // 0xFFFFFFFF is the EWMH value for all desktops.
    const long desktop = workspaces == B_ALL_WORKSPACES ? 0xFFFFFFFFL : CurrentDesktop(display);
    // A mapped window asks the window manager; the property alone would be ignored.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window->winId());
    event.xclient.message_type = desktopAtom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = desktop;
    event.xclient.data.l[1] = 1;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Xlib buffers requests, so without a flush this one could linger unsent.
    XFlush(display);
}
#else
void SetWindowWorkspaces(QWidget*, uint32) {}
#endif

} // namespace zplatform
