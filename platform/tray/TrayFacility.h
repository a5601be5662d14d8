#pragma once
// The tray facility: where the Deskbar's replicant shelf stood, it hosts
// views rebuilt from their archives and shows each as an icon in the
// desktop's system tray (QSystemTrayIcon). It offers the shelf's four
// operations: install a view from its archive, remove it by name, count by
// name, and deliver a message to it; a tray click reaches the view as a
// B_MOUSE_DOWN with "buttons".
//
// The views live in a hidden window of their own ("Deskbar"), so they are
// drawn, receive messages and run message runners as in the Deskbar, whether
// or not an icon is visible. A facility made with kNoTrayIcon shows no icon
// at all. Everything here runs on the GUI thread.

#include <Message.h>
#include <Point.h>

#include <memory>
#include <vector>

class BView;
class BWindow;
class QImage;

namespace zplatform {

class TrayFacility {
public:
    enum IconMode { kSystemTrayIcon, kNoTrayIcon };

    explicit TrayFacility(IconMode mode = kSystemTrayIcon);
    ~TrayFacility();
    TrayFacility(const TrayFacility&) = delete;
    TrayFacility& operator=(const TrayFacility&) = delete;

    // The process's facility when the desktop has a system tray (or one was
    // given with SetInstance), else null: callers then fail at once, as with
    // no Deskbar running.
    static TrayFacility* Instance();
    // Makes `facility` (owned by the caller) the process's facility, as a
    // host without a system tray may (tests do, with kNoTrayIcon); null
    // goes back to the system tray's own.
    static void SetInstance(TrayFacility* facility);
    static bool SystemTrayAvailable();

    // Rebuilds the archived view and installs it; the archive's string
    // "tooltip", if any, is the icon's tool tip (else the view's name).
    // B_BAD_VALUE for an archive that does not make a view, or that names
    // another program in "add_on".
    status_t AddReplicant(BMessage* archive);
    // Removes and deletes the first view of that name (names compare
    // without regard to case); B_NAME_NOT_FOUND when there is none.
    status_t RemoveReplicant(const char* name);
    // How many installed views have that name; all of them for null.
    int32 CountReplicants(const char* name = nullptr) const;
    // Posts a copy of message, its scripting specifiers used up, to the
    // named view (handled on the host window's queue).
    status_t DeliverToReplicant(const char* name, const BMessage* message);
    // Delivers a click with the given mouse buttons at the view's centre;
    // popups the view opens appear at the icon (or at the pointer when the
    // desktop does not tell where its icon is).
    status_t ClickReplicant(const char* name, uint32 buttons);

    BView* ReplicantView(const char* name) const;
    // The view as drawn now, with a transparent background.
    QImage RenderReplicant(const char* name) const;

private:
    struct Replicant;
    Replicant* Find(const char* name) const;
    void RefreshIcons();

    // The host window quits with the application's other windows, taking
    // the views with it; from then on the facility holds nothing.
    bool HostGone() const { return fHostLife.expired(); }

    IconMode fMode;
    BWindow* fHost = nullptr;
    std::weak_ptr<void> fHostLife;
    BView* fShelf = nullptr;
    std::vector<std::unique_ptr<Replicant>> fReplicants;
    class Ticker;
    std::unique_ptr<Ticker> fTicker;
};

} // namespace zplatform
