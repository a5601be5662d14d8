// The manager's reports of storage faults: told once, on standard error and
// in an alert, until the same file works again.
#include "ZManager.h"

#include <Alert.h>
#include <Errors.h>
#include <Message.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "Globals.h"
#include "History.h"
#include "Locale.h"
#include "Prefs.h"
#include "WindowManager.h"

// Told once at start, when the language table can give the texts.
void ZManager::ReportSettingsFolderProblems() {
    prefs->SetFailureHandler([this](const char* what, const char* path, status_t status) {
        if (status == B_OK) {
            ReportStorageSuccess(what, path);
        } else {
            ReportStorageFailure(what, path, status);
        }
    });
    std::string path;
    const status_t status = prefs->FolderProblem(&path);
    if (status != B_OK) {
        ReportStorageFailure("text1300", path.c_str(), status);
    } else if (prefs->IsReadOnly()) {
        ReportStorageFailure("text1304", path.c_str(), B_READ_ONLY_DEVICE);
    }
    // A conversation whose history stops (or starts again) being saved tells
    // its chat window.
    history->Writer()->SetProblemListener([this](uint32 uin, uint32, status_t status) {
        BMessage told(HISTORY_WRITE_STATUS);
        told.AddInt32("status", status);
        windowManager->PostToUserWindow(uin, WTYPE_CHAT, &told);
    });
}

void ZManager::ReportStorageFailure(const char* what, const char* path, status_t status) {
    const std::string key = std::string(what) + "\n" + (path ? path : "");
    {
        std::lock_guard<std::mutex> guard(fStorageLock);
        if (!fToldStorageProblems.insert(key).second) {
            return;
        }
    }
    const char* text = locale ? locale->FindString(what) : what;
    std::fprintf(stderr, "%s %s: %s\n", text, path ? path : "", status_text(status));
    const std::string message =
        std::string(text) + "\n\n" + (path ? path : "") + "\n" + status_text(status);
    // The alert runs on its own and deletes itself when closed.
    auto* alert = new BAlert("", message.c_str(), locale ? locale->FindString("okbutton") : "OK",
                             nullptr, nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
    alert->Go(nullptr);
}

void ZManager::ReportStorageSuccess(const char* what, const char* path) {
    std::lock_guard<std::mutex> guard(fStorageLock);
    fToldStorageProblems.erase(std::string(what) + "\n" + (path ? path : ""));
}
