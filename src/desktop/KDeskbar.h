#pragma once
// KDeskbar: installs, removes, counts and talks to the views the program puts
// into the desktop's tray (the tray facility of the platform, which stands
// where the Deskbar's replicant shelf stood). A view is installed from its
// archive, so the tray holds a copy of its own; everything said to it goes as
// a message. No call waits longer than the time-out: without a tray they all
// fail at once.
//
// The tray and its views live on the GUI thread, where every window runs;
// calls from any other thread fail as without a tray.

#include <Message.h>
#include <SupportDefs.h>

class BView;

// The Deskbar's signature, kept for callers that compare it.
extern const char* const DESKBAR_SIGNATURE;
// The name of the program's tray icon.
constexpr const char* kViewName = "Zabo-ICQDeskbar";

class KDeskbar {
public:
    static KDeskbar* Instance();

    // Installs a copy of `view` (made from its deep archive). B_ERROR when
    // there is no view, no tray, or, unless duplicates are allowed, a view
    // of that name is installed already; else the tray's answer.
    status_t AddReplicant(BView* view, bool allowDuplicates);
    // Removes every installed view of that name; B_NAME_NOT_FOUND when there
    // was none, B_ERROR without a tray.
    status_t RemoveReplicant(const char* name);
    // Delivers a copy of `message` to the program's icon, wrapped as a
    // scripting message: `what` becomes B_SET_PROPERTY and the int32 "what2"
    // holds the original code. The caller's message is left as it was.
    // B_OK when it is on its way; an error when there is no icon to take it.
    status_t TalkToReplicant(const BMessage* message);
    // How many installed views have that name (all of them for null).
    int32 CountReplicant(const char* name = nullptr);

    bigtime_t Timeout() const { return fTimeout; }
    bool InsideDeskbar() const { return fInsideDeskbar; }

    KDeskbar(const KDeskbar&) = delete;
    KDeskbar& operator=(const KDeskbar&) = delete;

private:
    KDeskbar();

    const bigtime_t fTimeout = 1000000;
    bool fInsideDeskbar = false;
};
