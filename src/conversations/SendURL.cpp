/*
 * Collects a URL and a description, checks them and hands them on as two messages: a command for
 * the protocol side and a record for the contact list window. Both carry UTF-8, but the command
 * has CR LF line breaks while the record keeps the text as typed. Send runs its checks before it
 * posts anything, so a refused URL leaves the dialog open with its contents intact. Text can also
 * arrive by drag and drop, which only fills the URL field. Sending and cancelling both finish in
 * Close, which destroys the window.
 */
#include "SendURL.h"

#include "protoICQ.h"

#include <Alert.h>
#include <AppDefs.h>
#include <InterfaceDefs.h>
#include <Node.h>
#include <ScrollView.h>
#include <TextControl.h>
#include <TextView.h>
#include <TypeConstants.h>

#include <string>

#include "ChatWindow.h"
#include "Globals.h"
#include "Locale.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"

namespace {

constexpr rgb_color kBackground = {216, 216, 216, 255};
constexpr const char* kUntouchedUrl = "http://";
constexpr int32 kSchemeLength = 7; // of kUntouchedUrl
constexpr uint32 kSendCode = 0;

} // namespace

SendURLWindow::SendURLWindow(BRect frame, uint32 uin, const char* nick, uint32 encoding,
                             ZManager* manager)
    : BWindow(frame, "SendURLWindow", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE), uin(uin),
      encoding(encoding), manager(manager), locale(manager ? manager->locale : nullptr) {
    SetTitle((std::string(Text("title8")) + " " + (nick ? nick : "")).c_str());

    background = new BView(Bounds(), "windowBack", B_FOLLOW_ALL, B_WILL_DRAW);
    background->SetViewColor(kBackground);
    AddChild(background);

    const std::string label = std::string(Text("label140")) + ":";
    urlField =
        new BTextControl(BRect(5, 5, 250, 25), "stuff", label.c_str(), kUntouchedUrl, nullptr);
    urlField->SetDivider(30);
    urlField->SetMaxBytes(kMaxUrlBytes);
    background->AddChild(urlField);

    const BRect textFrame(8, 32, 234, 120);
    BRect textRect = textFrame;
    textRect.OffsetTo(0, 0);
    description = new BTextView(textFrame, "text_view", textRect.InsetByCopy(2, 2),
                                B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    description->SetStylable(false);
    description->SetMaxBytes(kMaxDescriptionBytes);
    BFont font(be_plain_font);
    font.SetSize(12);
    description->SetFont(&font);
    background->AddChild(new BScrollView("text_scroll_view", description,
                                         B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false, true));

    cancelButton = new ZButton(BRect(181, 128, 251, 148), "cancel", Text("cancelbutton"),
                               new BMessage(B_CANCEL));
    background->AddChild(cancelButton);
    cancelButton->ResizeRight(cancelButton->Frame());
    // Send sits 7 to the left of Cancel, whose width is known only after its resize. If Cancel
    // stays 70 wide, right is 251 - 77 = 174 and Send starts out spanning 94 to 174.
    const float right = 251 - (cancelButton->Frame().Width() + 7);
    sendButton = new ZButton(BRect(right - 80, 128, right, 148), "send", Text("sendbutton"),
                             new BMessage(kSendCode));
    background->AddChild(sendButton);
    sendButton->ResizeRight(sendButton->Frame());
    SetDefaultButton(sendButton);

    // The caret waits after the scheme, so typing completes the address.
    urlField->MakeFocus(true);
    urlField->Select(kSchemeLength, kSchemeLength);
}

const char* SendURLWindow::Text(const char* key) {
    return locale ? locale->FindString(key) : "";
}

// Works in three stages: refuse an untouched address, refuse characters the contact's encoding
// lacks, then post both messages and close. Each refusal moves the focus to a field the user can
// correct.
void SendURLWindow::Send() {
    const std::string url = urlField->Text() ? urlField->Text() : "";
    if (url.empty() || url == kUntouchedUrl) {
        BAlert* alert =
            new BAlert("", Text("text180"), "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
        alert->Go(nullptr);
        urlField->MakeFocus(true);
        return;
    }
    const std::string typed(description->Text(), static_cast<size_t>(description->TextLength()));
    // The description holds at most 100 bytes, so even 100 line breaks, each becoming CR LF, make
    // 200 bytes and fit the buffer without being cut.
    const std::string wire = ChatWindow::UnFixLineBreaks(typed.c_str(), kBufferSize);
    // A URL message has no charset: what the contact's encoding lacks would
    // arrive altered, so it is not sent and the window stays open.
    const std::vector<std::string> missing = ChatWindow::MissingCharacters(encoding, wire + url);
    if (!missing.empty()) {
        std::string text =
            std::string(Text("text1203")) + " " + Text(ChatWindow::EncodingKey(encoding)) + ":";
        for (const std::string& character : missing) {
            // Each character is shown between guillemets, given here as UTF-8 bytes. Closing its
            // bidirectional controls keeps one such character from reordering the rest of the
            // alert.
            text += " \xC2\xAB" + ChatWindow::CloseBidiControls(character) + "\xC2\xBB";
        }
        BAlert* alert =
            new BAlert("", text.c_str(), "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
        alert->Go(nullptr);
        description->MakeFocus(true);
        return;
    }

    BMessage command(ICQ_URL);
    command.AddInt32("TO", static_cast<int32>(uin));
    command.AddString("TEXT", wire.c_str());
    // Both lengths count bytes, not characters, and leave out the terminating NUL.
    command.AddInt32("LENGTH_TEXT", static_cast<int32>(wire.size()));
    command.AddString("URL", url.c_str());
    command.AddInt32("LENGTH_URL", static_cast<int32>(url.size()));
    command.AddBool("UTF8", true);
    command.AddInt32("encoding", static_cast<int32>(encoding));
    if (manager && manager->icq) {
        manager->icq->PostMessage(&command);
    }

    BMessage sent(CHAT_URL_SENT);
    // The typed text goes here, not the CR LF form, since this copy is meant for showing on this
    // side.
    sent.AddString("TEXT", typed.c_str());
    sent.AddString("URL", url.c_str());
    sent.AddInt32("wtype", WTYPE_CHAT);
    sent.AddInt32("UIN", static_cast<int32>(uin));
    if (manager && manager->windowManager) {
        manager->windowManager->SendBuddyListMessage(&sent);
    }
    // This must stay the last statement: Close ends in Quit, which deletes the window, so no
    // member may be used after it.
    Close();
}

// Tries the dragged link text first and a file's URL attribute second. A message with neither goes
// to the base class, and a file that cannot be opened or has no such attribute leaves the field as
// it was.
void SendURLWindow::Dropped(BMessage* message) {
    const char* url = nullptr;
    if (message->FindString("be:url", &url) == B_OK && url) {
        urlField->SetText(url);
        return;
    }
    entry_ref ref;
    if (message->FindRef("refs", &ref) != B_OK) {
        BWindow::MessageReceived(message);
        return;
    }
    BNode node(&ref);
    if (node.InitCheck() != B_OK) {
        return;
    }
    // Attribute data need not end in a NUL. At most 299 bytes are read into 300, so buffer[read]
    // is inside the array even for the longest read.
    char buffer[kMaxAttributeBytes + 1] = {};
    const ssize_t read = node.ReadAttr("META:url", B_STRING_TYPE, 0, buffer, kMaxAttributeBytes);
    if (read > 0) {
        buffer[read] = '\0';
        urlField->SetText(buffer);
    }
}

// Quit does not ask QuitRequested by itself, so it is called here to let the window manager know.
// Quit also requires the window to be locked.
void SendURLWindow::Close() {
    QuitRequested();
    Lock();
    Quit();
}

void SendURLWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kSendCode:
        Send();
        break;
    case B_CANCEL:
        Close();
        break;
    case B_SIMPLE_DATA:
        Dropped(message);
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

// Filters keys ahead of the focused view: break passes the key on, return consumes it.
// Command+Enter is turned into a plain Enter so that the default button sends.
void SendURLWindow::DispatchMessage(BMessage* message, BHandler* target) {
    const char* bytes = nullptr;
    if (message->what != B_KEY_DOWN || message->FindString("bytes", &bytes) != B_OK || !bytes) {
        BWindow::DispatchMessage(message, target);
        return;
    }
    int32 modifiers = 0;
    message->FindInt32("modifiers", &modifiers);
    switch (bytes[0]) {
    case B_ENTER:
        if (modifiers & B_COMMAND_KEY) {
            message->RemoveName("modifiers");
            message->AddInt32("modifiers", 0);
            break;
        }
        // A plain Enter goes into the description whichever view has the focus; passed on, it
        // would press the default button.
        description->Insert("\n");
        description->ScrollToSelection();
        return;
    case B_ESCAPE:
        // Posted instead of closing directly, so the window is not deleted while this dispatch is
        // still running.
        PostMessage(B_CANCEL);
        return;
    case B_TAB:
        // Tab moves from the description to Send instead of typing a tab character; Num Lock does
        // not count as a modifier here.
        if ((modifiers == 0 || modifiers == static_cast<int32>(B_NUM_LOCK)) &&
            CurrentFocus() == description) {
            sendButton->MakeFocus(true);
            return;
        }
        break;
    default:
        break;
    }
    BWindow::DispatchMessage(message, target);
}

bool SendURLWindow::QuitRequested() {
    if (manager && manager->windowManager) {
        manager->windowManager->CloseGeneralWindow(this, false);
    }
    return true;
}
