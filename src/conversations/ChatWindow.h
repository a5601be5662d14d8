#pragma once
// ChatWindow: the conversation with one contact. The upper pane shows every
// message and URL of this run in both directions as statements ("nick: text"),
// the lower pane takes the next message. The window converts between UTF-8
// with LF line breaks and the contact's encoding with CR LF, decides on sounds,
// pop-up, the title mark and tray flashing when a message arrives, and replays
// the conversation from the in-memory history when it opens or its encoding
// changes.

#include <Font.h>
#include <GraphicsDefs.h>
#include <StringView.h>
#include <View.h>
#include <Window.h>

#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

class BBox;
class BMessageRunner;
class ConversationSearch;
class BMenu;
class BMenuBar;
class BMenuItem;
class BScrollView;
class FancyTextView;
class HTMLView;
class Locale;
class ZButton;
class ZManager;

constexpr rgb_color kThis = {255, 0, 0, 255}; // the user's own nickname
constexpr rgb_color kThat = {0, 0, 255, 255}; // the contact's nickname

// The strip under the menu bar that tells when the last message was shown;
// the hand cursor over it.
class PointerStringView : public BStringView {
public:
    PointerStringView(BRect frame, const char* name, const char* text, uint32 resizingMode);
    void MouseMoved(BPoint point, uint32 transit, const BMessage* message) override;
    void MouseDown(BPoint) override {}
};

// The Send and Clear History buttons.
class BottomView : public BView {
public:
    BottomView(BRect frame, ZManager* manager);
    ZButton* SendButton() const { return sendButton; }
    ZButton* ClearButton() const { return clearButton; }

private:
    ZButton* sendButton;
    ZButton* clearButton;
    ZManager* manager;
};

class ChatWindow : public BWindow {
public:
    ChatWindow(uint32 uin, const char* name, BRect frame, bool minimize, uint32 encoding,
               ZManager* manager);
    ~ChatWindow() override;

    // Buffer sizes of the conversions; longer text is cut at a character.
    static constexpr int32 kIncomingSize = 2048;
    static constexpr int32 kUrlPartSize = 1024;
    static constexpr int32 kOwnLineSize = 1024;
    static constexpr int32 kOutgoingSize = 1024;
    static constexpr int32 kNickSize = 200;
    static constexpr int32 kMaxTypedBytes = 450;

    void Popup();
    void ForcePopup();
    void InformDeskbar(uint32 what);
    // A message or URL arriving while the window is not active shows a
    // desktop notification (when the user wants them).
    void NotifyDesktop(BMessage* message);
    void SetEncoding(uint32 encoding);

    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* target) override;
    bool QuitRequested() override;
    void MenusBeginning() override;
    void FrameResized(float width, float height) override;
    void WindowActivated(bool active) override;

    uint32 Uin() const { return uin; }
    // The history replay has been shown.
    bool ReplayDone() const { return replayDone; }
    uint32 Encoding() const { return encoding; }
    const char* Nick() const { return nick.c_str(); }
    FancyTextView* ConversationView() const { return textView; }
    // The find strip while it is open, else null.
    ConversationSearch* FindStrip() const { return findShown ? findStrip : nullptr; }
    // How many lines of the stored conversation a new window shows first
    // (per-user setting "cw_hl").
    static constexpr int32 kDefaultStoredLines = 10;
    HTMLView* InputView() const { return editView; }

    // Line breaks: CR LF and lone CR to LF (a final CR dropped), and back.
    static std::string FixLineBreaks(const char* text, int32 capacity);
    static std::string UnFixLineBreaks(const char* text, int32 capacity);
    // Text between UTF-8 and an encoding, into a buffer of `capacity` bytes
    // with its NUL, never ending inside a character; unconvertible
    // characters become 26.
    static std::string ToUtf8(uint32 encoding, const std::string& text, int32 capacity);
    static std::string FromUtf8(uint32 encoding, const std::string& text, int32 capacity);
    // The characters of UTF-8 `text` that `encoding` cannot hold, each once,
    // in the order they first appear; empty when it holds them all.
    static std::vector<std::string> MissingCharacters(uint32 encoding, const std::string& text);
    // The language key of an encoding's menu label ("" if none).
    static const char* EncodingKey(uint32 encoding);
    // Ends every bidirectional embedding, override and isolate that `text`
    // leaves open, so that it cannot reorder what is shown after it.
    static std::string CloseBidiControls(const std::string& text);

private:
    void BuildMenus(BRect bounds);
    void BuildViews(BRect bounds);
    void ReadSettings();
    void LoadPrefs();
    void TellSessionEncoding();
    void LayoutPanes(float width, float height);
    void OpenFind();
    void CloseFind();
    void ReadStoredLines();
    void ShowStoredLines(BMessage* message);
    void AddStoredLine(int32 kind, const std::string& text, const std::string& url);
    void ReplayThisRun();

    void SendTypedMessage(BMessage* message, bool asUnicode);
    void ShowNotSent(const std::vector<std::string>& missing);
    void OfferEncodings();
    bool OpenAction(const char* url);
    void AddMyStatement(const char* text);
    void AddIncomingMessage(BMessage* message);
    void AddIncomingURL(BMessage* message);
    void AddSentURL(BMessage* message);
    void AddOfflineDone(bool force);
    void AddNotice(const std::string& text);
    void ConnectionChanged(BMessage* message);
    void ShowUndelivered(BMessage* message);
    void RememberSent(int32 id, const std::string& typed);
    void ShowMarkup(const char* markup, std::time_t when = 0);
    void ShowURL(const std::string& url, const std::string& description, std::time_t when = 0);
    // The nickname, a colon and a blank, in bold and a colour; a message the
    // server stored also shows when it was sent.
    void AddSenderPrefix(const char* name, rgb_color color, std::time_t storedAt);
    // Received text in UTF-8: as it came when the session marked it so,
    // otherwise decoded with the contact's encoding.
    std::string ReceivedText(BMessage* message, const char* raw, int32 capacity);
    void UpdateLastMessage(std::time_t when = 0);
    // Shows on the last-message line why this conversation's history is not
    // being saved, until appends work again (B_OK).
    void ShowHistoryProblem(status_t status);
    void MarkUnseen();
    void MarkUnread();
    void UpdateTitle();
    void InsertNewline();
    void PlaySound(int32 event);

    void SendToContactList(BMessage* message);
    bool InContactList();
    void SetUnreadMark(bool unread);
    std::string OwnDisplayName();
    bool ReadUserBool(const char* key, bool defaultValue);
    const char* Text(const char* key);

    uint32 uin;
    std::string nick;
    uint32 encoding = 0;
    ZManager* manager;
    Locale* locale;
    BFont windowFont;

    BMenuBar* menuBar = nullptr;
    PointerStringView* lastMessage = nullptr;
    FancyTextView* textView = nullptr;
    HTMLView* editView = nullptr;
    BScrollView* textScroll = nullptr;
    BScrollView* editScroll = nullptr;
    BBox* separator = nullptr;
    BottomView* bottomView = nullptr;

    BMenuItem* undoItem = nullptr;
    BMenuItem* cutItem = nullptr;
    BMenuItem* copyItem = nullptr;
    BMenuItem* addContactItem = nullptr;
    BMenuItem* pasteItem = nullptr;
    BMenuItem* selectAllItem = nullptr;
    BMenuItem* thisWorkspaceItem = nullptr;
    BMenuItem* allWorkspacesItem = nullptr;
    BMenuItem* popupItem = nullptr;
    BMenuItem* linksItem = nullptr;
    BMenu* userMenu = nullptr;
    BMenu* encodingMenu = nullptr;

    bool replayDone = true;
    bool popupOnMessage = false;
    bool showLinks = true;
    bool unseenMark = false;
    bool markTitle = false;
    bool modEnterSends = true;
    bool keepMinimized = false;
    bool flashing = false;

    ConversationSearch* findStrip = nullptr;
    bool findShown = false;
    std::thread storedReader;
    int32 storedGeneration = 0;
    bool storedPending = false;       // this run's replay waits for the earlier lines
    std::vector<BMessage> heldReplay; // this run's conversation, as it was then
    std::vector<BMessage> heldLive;   // messages that came meanwhile
    BMessageRunner* findCheck = nullptr;

    float paneTop = 0;
    static constexpr float kSeparatorHeight = 9;
    static constexpr float kBottomHeight = 37;
    static constexpr float kConversationShare = 0.73f;
    float lastWidth = -1;
    float lastHeight = -1;
    uint32 randomState = 1;

    // Whether the session was signed on when this window last heard.
    bool online = false;
    // The start of recently sent lines by their message id, to name the one
    // the server did not deliver.
    std::map<int32, std::string> sentLines;
    std::string lastMessageText;
    std::string historyProblem; // empty while the history is saved
};
