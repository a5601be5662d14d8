#pragma once
// The away-message prompt: when the user goes Away, Not Available, Occupied
// or Do Not Disturb, a small dialog asks for the text that people who ask
// are answered with. The text is optional; the last five given are offered
// again. The user's messages are kept in the per-user settings.

#include <Messenger.h>
#include <Window.h>

#include <string>
#include <vector>

class BMenuField;
class BStringView;
class BTextView;
class ZButton;
class ZManager;
class ZPreferences;

// The user's away messages in the settings of the current user.
namespace AwayMessages {

constexpr int32 kMaxBytes = 1000; // of UTF-8
constexpr int32 kRecentCount = 5;

// Whether a status (program status) is one that has an away message.
bool StatusHasMessage(int32 status);
// The message in force: the last one given, "" when none.
std::string Current(ZPreferences* prefs);
// The last messages given, newest first, no repeats, none empty.
std::vector<std::string> Recent(ZPreferences* prefs);
// Makes `text` the message in force and the newest of the recent ones
// (an empty text is in force but not remembered).
void Remember(ZPreferences* prefs, const std::string& text);

} // namespace AwayMessages

// Takes what it shows from the manager while it is built and keeps no
// pointer to it: the program may end while the prompt is still open. The
// answer goes to `buddyList` as AWAY_MESSAGE_CHOSEN.
class AwayMessageWindow : public BWindow {
public:
    // `status` is the program status the message is for.
    AwayMessageWindow(BRect frame, int32 status, ZManager* manager, BMessenger buddyList);

    static constexpr float kWidth = 360;
    static constexpr float kHeight = 134;

    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* target) override;

    BTextView* TextView() const { return fText; }
    BMenuField* RecentField() const { return fRecent; }
    BStringView* Prompt() const { return fPrompt; }
    int32 Status() const { return fStatus; }

private:
    void ShowStatus(int32 status);
    void Accept();
    void Close();

    int32 fStatus;
    BMessenger fBuddyList;
    std::string fPromptFormat;             // with one %s for the status
    std::vector<std::string> fStatusTexts; // of the program statuses 0 ... 6
    std::vector<std::string> fRecentTexts;
    BStringView* fPrompt = nullptr;
    BTextView* fText = nullptr;
    BMenuField* fRecent = nullptr;
    ZButton* fOkButton = nullptr;
    ZButton* fCancelButton = nullptr;
};
