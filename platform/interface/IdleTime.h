#pragma once
// The source of idle_time() for the interface kit: the X11 screen saver
// extension's idle time of the whole desktop when the application runs on an
// X display that offers it, else the support kit's time since the last input
// event the application saw (every Qt key, button, wheel, touch and tablet
// event, and pointer moves that really move, count as input).

class QEvent;

namespace zplatform {

// Chooses the source once the Qt GUI application exists (GUI thread).
void InstallIdleTimeSource();
// True when idle_time() asks the X server.
bool IdleTimeFromDesktop();
// Records the event as user input when it is one (GUI thread).
void NoteInputEvent(const QEvent* event);

} // namespace zplatform
