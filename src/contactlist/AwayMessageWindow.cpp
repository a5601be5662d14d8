/*
 * Stores the away message with a list of recent ones in the preferences, and runs the window that
 * asks for the text. The window reads both when it is built and works on its own copies after
 * that. It does not write them back: Accept sends status and text to fBuddyList, and storing is
 * left to a call of AwayMessages::Remember. Keys and buttons turn into messages that
 * MessageReceived handles, and a status change arriving meanwhile alters only the prompt line.
 */
#include "AwayMessageWindow.h"

#include <Font.h>
#include <InterfaceDefs.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <ScrollView.h>
#include <StringView.h>
#include <TextView.h>

#include <algorithm>
#include <cstdio>

#include "Globals.h"
#include "Locale.h"
#include "MiscStuff.h"
#include "Prefs.h"
#include "ZButton.h"
#include "ZManager.h"

namespace {

constexpr rgb_color kBackground = {216, 216, 216, 255};
constexpr float kScrollBarWidth = 14;
constexpr const char* kCurrentKey = "aw_msg";
// The same text as kCurrentKey; only the number added by RecentKey keeps the two apart.
constexpr const char* kRecentPrefix = "aw_msg";
constexpr uint32 kRecentChosen = 'aMrc';
constexpr uint32 kOk = 'aMok';
// Labels of the recent messages: their first line, cut to this many bytes.
constexpr size_t kRecentLabelBytes = 40;

// Counts from 1 in the key: index 0 gives "aw_msg1", which cannot clash with the plain "aw_msg" of
// the current message.
std::string RecentKey(int32 index) {
    return kRecentPrefix + std::to_string(index + 1);
}

std::string ReadText(ZPreferences* prefs, const std::string& key) {
    // One byte more than the longest message, for the terminator.
    char buffer[AwayMessages::kMaxBytes + 1] = {};
    prefs->ReadString(key.c_str(), buffer, "", sizeof buffer, false);
    return buffer;
}

// Cuts UTF-8 text to `bytes` at a character boundary.
std::string CutUtf8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back until the first
    // dropped byte starts one. For "a\xC3\xA9" cut to 2, text[2] is a continuation and text[1] is
    // not, which leaves "a". The index is in range because the text is longer than the limit here.
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) {
        --bytes;
    }
    return text.substr(0, bytes);
}

std::string RecentLabel(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    const std::string cut = CutUtf8(line, kRecentLabelBytes);
    // Compared with the whole text, not the line, so dropped further lines also earn the ellipsis:
    // "Lunch\nback at 1" becomes "Lunch…". The ellipsis adds three bytes beyond the limit.
    return cut.size() < text.size() ? cut + "\xE2\x80\xA6" : cut;
}

} // namespace

// ---- The stored messages ---------------------------------------------------------------

namespace AwayMessages {

bool StatusHasMessage(int32 status) {
    // A range test, so it depends on the order of the status enum: whatever lies between these two
    // values counts as having a message.
    return status >= static_cast<int32>(ICQ_STATUS_AWAY) &&
           status <= static_cast<int32>(ICQ_STATUS_DND);
}

std::string Current(ZPreferences* prefs) {
    return prefs ? ReadText(prefs, kCurrentKey) : "";
}

// Newest first. Empty and repeated entries are skipped, so the result may be shorter than
// kRecentCount and its indexes need not match the stored key numbers.
std::vector<std::string> Recent(ZPreferences* prefs) {
    std::vector<std::string> recent;
    if (!prefs) {
        return recent;
    }
    for (int32 i = 0; i < kRecentCount; i++) {
        std::string text = ReadText(prefs, RecentKey(i));
        if (!text.empty() && std::find(recent.begin(), recent.end(), text) == recent.end()) {
            recent.push_back(std::move(text));
        }
    }
    return recent;
}

void Remember(ZPreferences* prefs, const std::string& given) {
    if (!prefs) {
        return;
    }
    // Cut to what ReadText can hold, so that the stored text and the text read back compare equal.
    const std::string text = CutUtf8(given, kMaxBytes);
    prefs->WriteString(kCurrentKey, text.c_str(), false);
    // An empty message clears the current one but leaves the recent list alone.
    if (text.empty()) {
        return;
    }
    std::vector<std::string> recent = Recent(prefs);
    // A known text moves to the front instead of appearing twice: remembering B in A, B, C gives
    // B, A, C.
    recent.erase(std::remove(recent.begin(), recent.end(), text), recent.end());
    recent.insert(recent.begin(), text);
    // Drops the oldest beyond the limit; the minimum keeps resize from padding a short list with
    // empty strings.
    recent.resize(std::min<size_t>(recent.size(), kRecentCount));
    // Every slot is written, the unused ones with an empty string, so that no older entry survives
    // behind a shorter list.
    for (int32 i = 0; i < kRecentCount; i++) {
        const std::string value = i < static_cast<int32>(recent.size()) ? recent[i] : "";
        prefs->WriteString(RecentKey(i).c_str(), value.c_str(), false);
    }
}

} // namespace AwayMessages

// ---- The prompt --------------------------------------------------------------------------

AwayMessageWindow::AwayMessageWindow(BRect frame, int32 status, ZManager* manager,
                                     BMessenger buddyList)
    : BWindow(frame, "", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE), fStatus(status),
      fBuddyList(buddyList) {
    // A null manager is allowed: labels come out empty and there are no stored messages.
    Locale* locale = manager ? manager->locale : nullptr;
    auto Text = [locale](const char* key) { return locale ? locale->FindString(key) : ""; };
    SetTitle(Text("title20"));
    fPromptFormat = Text("text250");
    // Filled in enum order from 0, because ShowStatus uses the status number as the index.
    for (int32 i = 0; i <= static_cast<int32>(ICQ_STATUS_INVISIBLE); i++) {
        fStatusTexts.push_back(Text(StatusTextKey(static_cast<ICQStatus>(i))));
    }
    BView* background = new BView(Bounds(), "windowBack", B_FOLLOW_ALL, B_WILL_DRAW);
    background->SetViewColor(kBackground);
    AddChild(background);
    const float right = Bounds().right - 8;

    fPrompt = new BStringView(BRect(8, 6, right, 22), "prompt", "");
    background->AddChild(fPrompt);

    // Leaves room at the right for the scroll bar: with right at 300 the text ends at 300 - 14 - 2
    // = 284.
    const BRect textFrame(8, 28, right - kScrollBarWidth - 2, 94);
    // The text rectangle is in the view's own coordinates, hence the shift to the origin before
    // the inset.
    BRect textRect = textFrame.OffsetToCopy(0, 0);
    fText = new BTextView(textFrame, "away_text", textRect.InsetByCopy(2, 2),
                          B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    fText->SetStylable(false);
    fText->SetWordWrap(true);
    fText->SetMaxBytes(AwayMessages::kMaxBytes);
    BFont font(be_plain_font);
    font.SetSize(12);
    fText->SetFont(&font);
    background->AddChild(
        new BScrollView("away_scroll", fText, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false, true));

    ZPreferences* prefs = manager ? manager->prefs : nullptr;
    fRecentTexts = AwayMessages::Recent(prefs);
    const std::string current = AwayMessages::Current(prefs);
    // The field shows the recent message in force, or "(no message)".
    const std::string none = std::string("(") + Text("text40") + ")";
    auto* menu = new BPopUpMenu(none.c_str(), true, true);
    for (size_t i = 0; i < fRecentTexts.size(); i++) {
        auto* choose = new BMessage(kRecentChosen);
        // The index points into fRecentTexts, which must keep its order while the menu exists; the
        // label may be shortened and cannot stand for the text.
        choose->AddInt32("index", static_cast<int32>(i));
        auto* item = new BMenuItem(RecentLabel(fRecentTexts[i]).c_str(), choose);
        // With no current message nothing is marked, as the list has no empty entries, and the
        // menu's own name shows.
        item->SetMarked(fRecentTexts[i] == current);
        menu->AddItem(item);
    }
    const std::string recentLabel = std::string(Text("text251")) + ":";
    fRecent = new BMenuField(BRect(8, 104, 188, 126), "recent", recentLabel.c_str(), menu, true);
    fRecent->SetDivider(be_plain_font->StringWidth(recentLabel.c_str()) + 6);
    fRecent->SetEnabled(!fRecentTexts.empty());
    background->AddChild(fRecent);

    // Anchored at their right edges: each fits its label leftwards.
    fOkButton = new ZButton(BRect(right - 60, 106, right, 126), "ok", Text("okbutton"),
                            new BMessage(kOk), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    background->AddChild(fOkButton);
    // Read back from the finished button, whose left edge depends on its label. At the given width
    // of 60 this is right - 67.
    const float cancelRight = fOkButton->Frame().left - 7;
    fCancelButton =
        new ZButton(BRect(cancelRight - 60, 106, cancelRight, 126), "cancel", Text("cancelbutton"),
                    new BMessage(B_CANCEL), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    background->AddChild(fCancelButton);
    SetDefaultButton(fOkButton);

    // The message in force, selected: kept with OK or typed over.
    fText->SetText(current.c_str());
    fText->SelectAll();
    fText->MakeFocus(true);
    // Needs the prompt view and the status texts to exist. A status out of range leaves the prompt
    // empty.
    ShowStatus(status);
}

void AwayMessageWindow::ShowStatus(int32 status) {
    // An unknown status changes neither fStatus nor the prompt, so Accept still sends the last
    // valid one shown.
    if (status < 0 || status >= static_cast<int32>(fStatusTexts.size())) {
        return;
    }
    fStatus = status;
    // The language text holds one %s for the status; one without it is shown as it is.
    std::string prompt = fPromptFormat;
    if (const size_t at = prompt.find("%s"); at != std::string::npos) {
        // Replaced as plain text, not used as a printf format, so other percent signs in a
        // translation do no harm.
        prompt.replace(at, 2, fStatusTexts[status]);
    }
    fPrompt->SetText(prompt.c_str());
}

// Sends the text even when it is empty. Closing comes last because it ends the window.
void AwayMessageWindow::Accept() {
    BMessage chosen(AWAY_MESSAGE_CHOSEN);
    chosen.AddInt32("status", fStatus);
    chosen.AddString("TEXT", std::string(fText->Text(), fText->TextLength()).c_str());
    fBuddyList.SendMessage(&chosen);
    Close();
}

// Quit requires the lock. It destroys the window, so callers must not touch members afterwards.
void AwayMessageWindow::Close() {
    Lock();
    Quit();
}

void AwayMessageWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kOk:
        Accept();
        break;
    case B_CANCEL:
        Close();
        break;
    case kRecentChosen: {
        // Stays -1 when the message has no index, which the range check then rejects.
        int32 index = -1;
        message->FindInt32("index", &index);
        if (index >= 0 && index < static_cast<int32>(fRecentTexts.size())) {
            fText->SetText(fRecentTexts[index].c_str());
            fText->SelectAll();
            fText->MakeFocus(true);
        }
        break;
    }
    case BUDDY_MY_STATUS: {
        // Another away status chosen while the prompt is open.
        int32 status = fStatus;
        // Without a "status" field the current value stays and the prompt is merely set again.
        // Text already typed is kept either way.
        message->FindInt32("status", &status);
        ShowStatus(status);
        break;
    }
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

// Escape cancels; in the text Enter starts a new line and Command+Enter
// accepts, as in every dialog of the program.
void AwayMessageWindow::DispatchMessage(BMessage* message, BHandler* target) {
    const char* bytes = nullptr;
    if (message->what != B_KEY_DOWN || message->FindString("bytes", &bytes) != B_OK || !bytes) {
        BWindow::DispatchMessage(message, target);
        return;
    }
    int32 modifiers = 0;
    // A missing field leaves 0, so Enter counts as plain.
    message->FindInt32("modifiers", &modifiers);
    if (bytes[0] == B_ESCAPE) {
        // Posted instead of calling Close here, so the window is not destroyed while this key is
        // still being dispatched.
        PostMessage(B_CANCEL);
        return;
    }
    // Caught before the base class, since the default button would otherwise answer Enter. With
    // the focus elsewhere the key goes on as usual.
    if (bytes[0] == B_ENTER && CurrentFocus() == fText) {
        if (modifiers & B_COMMAND_KEY) {
            PostMessage(kOk);
            return;
        }
        fText->Insert("\n");
        // Keeps the insertion point visible once the text is taller than its frame.
        fText->ScrollToSelection();
        return;
    }
    BWindow::DispatchMessage(message, target);
}
