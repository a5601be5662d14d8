#pragma once
// Workspaces are the desktop's virtual desktops (X11 _NET_WM_DESKTOP) where
// the window manager offers them; elsewhere the calls do nothing.

#include <SupportDefs.h>

class QWidget;

namespace zplatform {
// B_ALL_WORKSPACES puts the window on every desktop; any other value on the
// current one. A shown top-level widget only; GUI thread.
void SetWindowWorkspaces(QWidget* window, uint32 workspaces);
} // namespace zplatform
