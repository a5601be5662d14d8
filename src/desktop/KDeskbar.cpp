/*
 * Wraps the tray facility for the rest of the program. The methods that work on replicants ask
 * Tray() afresh on each call, so a null answer, as on a thread other than the GUI thread, becomes
 * an error code or a count of 0. Installing sends an archive of the view, and later talk goes to
 * the installed copy by name.
 */
#include "KDeskbar.h"

#include <AppDefs.h>
#include <Application.h>
#include <TrayFacility.h>
#include <View.h>
#include <Window.h>

#include <strings.h>

const char* const DESKBAR_SIGNATURE = "application/x-vnd.Be-TSKB";

namespace {

zplatform::TrayFacility* Tray() {
    return zplatform::IsGuiThread() ? zplatform::TrayFacility::Instance() : nullptr;
}

} // namespace

// Made on first use; a function-local static is made once even when two
// threads ask at the same moment.
KDeskbar* KDeskbar::Instance() {
    static KDeskbar instance;
    return &instance;
}

KDeskbar::KDeskbar() {
    app_info info;
    // Read once, when Instance() is first called. Without a be_app at that moment fInsideDeskbar
    // stays false for the rest of the run.
    if (be_app && be_app->GetAppInfo(&info) == B_OK) {
        fInsideDeskbar = strcasecmp(info.signature, DESKBAR_SIGNATURE) == 0;
    }
}

status_t KDeskbar::AddReplicant(BView* view, bool allowDuplicates) {
    zplatform::TrayFacility* tray = Tray();
    if (!view || !tray) {
        return B_ERROR;
    }
    if (!allowDuplicates && CountReplicant(view->Name()) > 0) {
        return B_ERROR;
    }
    BMessage archive(B_ARCHIVED_OBJECT);
    if (status_t status = view->Archive(&archive, true); status != B_OK) {
        return status;
    }
    return tray->AddReplicant(&archive);
}

status_t KDeskbar::RemoveReplicant(const char* name) {
    zplatform::TrayFacility* tray = Tray();
    if (!tray) {
        return B_ERROR;
    }
    status_t result = B_NAME_NOT_FOUND;
    // Every copy goes; the count bounds the loop.
    for (int32 left = tray->CountReplicants(name); left > 0; --left) {
        if (tray->RemoveReplicant(name) != B_OK) {
            break;
        }
        // One removed copy is enough for B_OK, even if removing a later one fails and ends the
        // loop.
        result = B_OK;
    }
    return result;
}

status_t KDeskbar::TalkToReplicant(const BMessage* message) {
    if (!message) {
        return B_BAD_VALUE;
    }
    BMessage wrapped(*message);
    // A "what2" already in the message would come first and be read in place of the original code.
    wrapped.RemoveName("what2");
    wrapped.AddInt32("what2", static_cast<int32>(message->what));
    wrapped.what = B_SET_PROPERTY;
    wrapped.AddSpecifier("View");
    // Specifiers are resolved starting with the last one added, so this names the View of the
    // replicant kViewName.
    wrapped.AddSpecifier("Replicant", kViewName);
    zplatform::TrayFacility* tray = Tray();
    return tray ? tray->DeliverToReplicant(kViewName, &wrapped) : B_ERROR;
}

int32 KDeskbar::CountReplicant(const char* name) {
    zplatform::TrayFacility* tray = Tray();
    return tray ? tray->CountReplicants(name) : 0;
}
