/*
 * Runs the conversation with one contact: an upper pane shows the statements, a lower one takes
 * the typed text. Incoming messages reach MessageReceived, are turned into UTF-8 with the
 * contact's encoding, parsed as markup and appended as one statement; typed text takes the
 * opposite way through SendTypedMessage to the session and the contact list. SetEncoding empties
 * the view and fills it again in a fixed order: dimmed lines of earlier runs, read by a thread,
 * then this run's conversation, then what arrived meanwhile. The flags storedPending and
 * replayDone and the counter storedGeneration keep that order.
 */
#include "ChatWindow.h"

#include "protoICQ.h"

#include <AppDefs.h>
#include <Box.h>
#include <Cursor.h>
#include <Entry.h>
#include <Errors.h>
#include <InterfaceDefs.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <PopUpMenu.h>
#include <ScrollView.h>
#include <TextControl.h>
#include <UTF8.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>

#include "ConversationSearch.h"
#include "DesktopNotifier.h"
#include "FancyView.h"
#include "Globals.h"
#include "HTMLStuff.h"
#include "HTMLView.h"
#include "History.h"
#include "HistoryIO.h"
#include "HistoryWindow.h"
#include "KDeskbar.h"
#include "Locale.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "SendURL.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"
#include "classSoundMaster.h"

namespace {

constexpr rgb_color kPaneGrey = {242, 242, 242, 255};
constexpr rgb_color kBackground = {216, 216, 216, 255};
constexpr rgb_color kStatusGrey = {125, 125, 125, 255};
constexpr rgb_color kWhiteText = {255, 255, 255, 255};
constexpr rgb_color kProblemText = {255, 220, 60, 255};
constexpr rgb_color kBlack = {0, 0, 0, 255};
constexpr rgb_color kIncomingURL = {0, 128, 0, 255};
constexpr rgb_color kOutgoingURL = {128, 0, 128, 255};
constexpr rgb_color kOfflineMarker = {148, 109, 76, 255};
constexpr rgb_color kNotice = {180, 0, 0, 255};
// How many sent lines are remembered for a later failure report; beyond this RememberSent drops
// the oldest.
constexpr size_t kRememberedLines = 200;
constexpr size_t kExcerptBytes = 60;
constexpr rgb_color kNotSent = {170, 0, 0, 255};
constexpr rgb_color kStoredTime = {110, 110, 110, 255};
// Link targets of the not-sent line, handled by the window itself.
constexpr const char* kSendAsUnicode = "zabo-action:send-as-unicode";
constexpr const char* kChooseEncoding = "zabo-action:choose-encoding";
constexpr const char* kTimeFormat = "%b %e, %Y (%I:%M %p)";
// The byte the converters write for a character the target encoding lacks. MissingCharacters
// searches the converted output for it, so both uses must agree.
constexpr char kSubstitute = 26;
constexpr const char* kTitleMark = "\xE2\x88\x9A "; // "√ "
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// The window's own messages.
constexpr uint32 kOpenFind = 'cFop';
// Sent by a one-shot timer after a key went to the find field, so that the search sees the text
// with that key applied.
constexpr uint32 kFindEdited = 'cFed';
constexpr uint32 kStoredLines = 'cSto'; // "kind", "time", "TEXT", "URL" per line
constexpr rgb_color kDimmed = {140, 140, 140, 255};
constexpr const char* kStoredSeparator =
    "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
    "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80";

// The offline marker shows once per run, in the first window that has text.
bool sOfflineMarkerShown = false;
// Ids of sent messages, unique in the run, so that a refusal finds its line.
std::atomic<int32> sNextMessageId{1};

// Pairs the locale key of a menu item with the conversion constant it selects. The encoding menu
// is filled in table order and SetEncoding matches items to entries by index, so the menu may hold
// nothing but these entries.
struct EncodingItem {
    const char* key;
    uint32 encoding;
};
constexpr EncodingItem kEncodings[] = {
    {"menuitem110", B_ISO2_CONVERSION},
    {"menuitem111", B_ISO5_CONVERSION},
    {"menuitem112", B_KOI8R_CONVERSION},
    {"menuitem113", B_MS_DOS_866_CONVERSION},
    {"menuitem114", B_MS_WINDOWS_1251_CONVERSION},
    {"menuitem115", B_ISO7_CONVERSION},
    {"menuitem116", B_SJIS_CONVERSION},
    {"menuitem117", B_EUC_CONVERSION},
    {"menuitem118", B_UNICODE_CONVERSION},
    {"menuitem119", B_ISO1_CONVERSION},
    {"menuitem120", B_MAC_ROMAN_CONVERSION},
    {"menuitem121", B_MS_WINDOWS_CONVERSION},
};

// The longest prefix of text that fits `room` bytes and ends on a UTF-8
// character boundary.
std::string CutUtf8(const std::string& text, size_t room) {
    if (text.size() <= room) {
        return text;
    }
    // text[cut] is the first byte that would be dropped; as long as it continues a character, the
    // cut moves left. With "a" followed by the three bytes of a euro sign and room for 3, the cut
    // goes from 3 to 2 to 1, where the lead byte stands, and the result is "a".
    size_t cut = room;
    while (cut > 0 && (static_cast<uint8>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut);
}

// Bytes of the UTF-8 sequence a lead byte starts (1 for a stray byte).
size_t SequenceLength(uint8 lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Text without a sequence cut off at its end.
std::string WithoutCutSequence(std::string text) {
    // Walks back over the continuation bytes to the last lead byte and compares the length it
    // announces with the bytes present. For "a", E2, 82 the lead is at index 1, announces 3 bytes
    // and has 2, so the text shrinks to "a". A complete last character stays.
    size_t start = text.size();
    while (start > 0 && (static_cast<uint8>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    if (start > 0 && static_cast<uint8>(text[start - 1]) >= 0xC0 &&
        SequenceLength(static_cast<uint8>(text[start - 1])) > text.size() - (start - 1)) {
        text.resize(start - 1);
    }
    return text;
}

std::string FormatTime(std::time_t when) {
    char buffer[100];
    std::tm local{};
    localtime_r(&when, &local);
    // strftime returns 0 when the result does not fit and leaves the buffer's contents undefined,
    // so the buffer is ended by hand to give an empty string.
    if (std::strftime(buffer, sizeof buffer, kTimeFormat, &local) == 0) {
        buffer[0] = '\0';
    }
    return buffer;
}

bool NoModifiers(int32 modifiers) {
    // Num Lock is a state of the keyboard and not a held key, so it counts as no modifier. Caps
    // Lock and the others do not get this exception.
    return modifiers == 0 || modifiers == static_cast<int32>(B_NUM_LOCK);
}

using Converter = status_t (*)(uint32, const char*, int32*, char*, int32*, int32*, char);

// Converts in one pass into a buffer of capacity bytes (one kept for the
// NUL); the converter stops before a character that does not fit.
std::string Convert(Converter convert, uint32 encoding, const std::string& text, int32 capacity) {
    std::string out(static_cast<size_t>(capacity), '\0');
    // Both lengths go in as limits and come back as the bytes read and written.
    int32 srcLength = static_cast<int32>(text.size());
    int32 dstLength = capacity - 1;
    int32 state = 0;
    if (convert(encoding, text.data(), &srcLength, out.data(), &dstLength, &state, kSubstitute) !=
        B_OK) {
        // On failure the input is handed back unconverted, cut to the same room, so that the
        // caller still has text to show or send.
        return CutUtf8(text, static_cast<size_t>(capacity - 1));
    }
    // The string was created at full capacity; shrinking it to the bytes written removes the zero
    // padding.
    out.resize(static_cast<size_t>(dstLength));
    return out;
}

} // namespace

// ---- Strip and bottom views -----------------------------------------------------------

PointerStringView::PointerStringView(BRect frame, const char* name, const char* text,
                                     uint32 resizingMode)
    : BStringView(frame, name, text, resizingMode) {}

void PointerStringView::MouseMoved(BPoint point, uint32 transit, const BMessage* message) {
    zplatform::SetApplicationCursor(transit == B_EXITED_VIEW ? nullptr : B_HAND_CURSOR);
    BStringView::MouseMoved(point, transit, message);
}

BottomView::BottomView(BRect frame, ZManager* manager)
    : BView(frame, "bottom_view", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, B_WILL_DRAW),
      manager(manager) {
    SetViewColor(kBackground);
    Locale* locale = manager ? manager->locale : nullptr;
    // Without a locale the buttons show the key itself, unlike ChatWindow::Text, which gives an
    // empty string.
    auto text = [locale](const char* key) { return locale ? locale->FindString(key) : key; };
    const float width = frame.Width();
    BRect sendFrame(width - 67, 7, width - 7, 27);
    sendButton =
        new ZButton(sendFrame, "send_button", text("sendbutton"), new BMessage(CHAT_MESSAGE_SENT),
                    B_FOLLOW_TOP | B_FOLLOW_RIGHT, B_WILL_DRAW | B_NAVIGABLE);
    AddChild(sendButton);
    sendButton->ResizeLeft(sendButton->Frame());
    BRect clearFrame(7, 7, 97, 27);
    clearButton =
        new ZButton(clearFrame, "clear_button", text("clearbutton"),
                    new BMessage(CHAT_CLEAR_HISTORY), B_FOLLOW_TOP | B_FOLLOW_LEFT, B_WILL_DRAW);
    AddChild(clearButton);
    clearButton->ResizeRight(clearButton->Frame());
}

// ---- Construction ------------------------------------------------------------------------

ChatWindow::ChatWindow(uint32 uin, const char* name, BRect frame, bool minimize, uint32 encoding,
                       ZManager* manager)
    : BWindow(frame, name, B_TITLED_WINDOW, 0), uin(uin),
      nick(CutUtf8(name ? name : "", kNickSize - 1)), manager(manager),
      locale(manager ? manager->locale : nullptr), windowFont(be_plain_font) {
    windowFont.SetSize(12);
    // The order matters: BuildViews places its views below the menu bar, and ReadSettings marks
    // menu items and configures the text view, so both must exist by then.
    BuildMenus(Bounds());
    BuildViews(Bounds());
    ReadSettings();
    // The lowest bit is forced on because a xorshift generator that starts at zero stays at zero.
    randomState = static_cast<uint32>(std::time(nullptr)) | 1u;
    online = manager && manager->loggedIn;

    // Announces the window to the contact list with its own pointer. QuitRequested sends the
    // counterpart when the window closes.
    BMessage opened(WINDOW_USER_OPENED);
    opened.AddInt32("wtype", WTYPE_CHAT);
    opened.AddPointer("new_window", this);
    opened.AddInt32("uin", static_cast<int32>(uin));
    SendToContactList(&opened);

    // Needs both the caller's request and the user's setting; either alone leaves the window as it
    // is.
    if (minimize && keepMinimized) {
        Minimize(true);
    }
    // Running but hidden: the window shows when it is popped up.
    Hide();
    // Hide and Show calls are counted. The Show starts the message loop, while the Hide before it
    // keeps the window off the screen until a later Show.
    Show();
    if (Thread() < 0) {
        Run();
    }
    // Fills the view for the first time. The replay is posted to this window, so the views have to
    // be complete and the loop running for it to be shown.
    SetEncoding(encoding);
    // For someone who is not on the contact list the window comes to the front at once, whatever
    // the popup setting says.
    if (!InContactList()) {
        ForcePopup();
    }
    if (manager && manager->history) {
        // Asks for a write problem that arose before the window existed; later changes arrive as
        // HISTORY_WRITE_STATUS.
        ShowHistoryProblem(manager->history->Writer()->WriteProblem(uin, manager->ownUin));
    }
}

// The timer goes first so that it sends nothing more to a dying window. The reader thread must be
// joined before its std::thread member is destroyed, since destroying a joinable one ends the
// program; closing can therefore wait for a read to finish. The find strip is deleted here when it
// is not attached, because the window deletes just the views that are its children.
ChatWindow::~ChatWindow() {
    delete findCheck;
    if (storedReader.joinable()) {
        storedReader.join();
    }
    if (!findShown) {
        delete findStrip;
    }
}

const char* ChatWindow::Text(const char* key) {
    return locale ? locale->FindString(key) : "";
}

void ChatWindow::BuildMenus(BRect bounds) {
    menuBar = new BMenuBar(BRect(0, 0, bounds.Width(), 19), "menu_bar");
    // In the window first: the bar builds its native menus as items arrive.
    AddChild(menuBar);

    BMenu* edit = new BMenu(Text("menu1"));
    // The edit items are kept in members because MenusBeginning points them at the focused pane
    // each time a menu opens.
    edit->AddItem(undoItem = new BMenuItem(Text("menuitem60"), new BMessage(B_UNDO), 'Z'));
    edit->AddSeparatorItem();
    edit->AddItem(cutItem = new BMenuItem(Text("menuitem61"), new BMessage(B_CUT), 'X'));
    edit->AddItem(copyItem = new BMenuItem(Text("menuitem62"), new BMessage(B_COPY), 'C'));
    edit->AddItem(pasteItem = new BMenuItem(Text("menuitem63"), new BMessage(B_PASTE), 'V'));
    edit->AddSeparatorItem();
    edit->AddItem(selectAllItem =
                      new BMenuItem(Text("menuitem64"), new BMessage(B_SELECT_ALL), 'A'));
    edit->AddSeparatorItem();
    const std::string find = std::string(Text("menuitem1800")) + kEllipsis;
    // The find items get no target of their own and so reach the window, which handles them
    // whichever pane has the focus.
    edit->AddItem(new BMenuItem(find.c_str(), new BMessage(kOpenFind), 'F'));
    edit->AddItem(
        new BMenuItem(Text("menuitem1801"), new BMessage(ConversationSearch::kFindNext), 'G'));
    edit->AddItem(new BMenuItem(Text("menuitem1802"),
                                new BMessage(ConversationSearch::kFindPrevious), 'G', B_SHIFT_KEY));
    menuBar->AddItem(edit);

    BMenu* window = new BMenu(Text("menu2"));
    BMenu* workspaces = new BMenu(Text("menu3"));
    workspaces->SetRadioMode(true);
    workspaces->AddItem(thisWorkspaceItem =
                            new BMenuItem(Text("menuitem80"), new BMessage(CHAT_THIS_WORKSPACE)));
    workspaces->AddItem(allWorkspacesItem =
                            new BMenuItem(Text("menuitem81"), new BMessage(CHAT_ALL_WORKSPACES)));
    window->AddItem(workspaces);
    window->AddItem(popupItem =
                        new BMenuItem(Text("menuitem90"), new BMessage(CHAT_TOGGLE_POPUP), 'P'));
    window->AddItem(linksItem = new BMenuItem(Text("menuitem91"), new BMessage(CHAT_TOGGLE_LINKS)));
    BMenuItem* jump =
        new BMenuItem(Text("menuitem92"), new BMessage(WINDOW_OPEN_CONTACT_LIST), '/');
    // This item is sent to the application and not to this window, which has no handler for it.
    jump->SetTarget(BMessenger(APP_SIGNATURE));
    window->AddItem(jump);
    window->AddSeparatorItem();
    window->AddItem(new BMenuItem(Text("menuitem93"), new BMessage(CHAT_CLOSE), 'W'));
    menuBar->AddItem(window);

    userMenu = new BMenu(nick.c_str());
    const std::string add = std::string(Text("menuitem100")) + kEllipsis;
    const std::string info = std::string(Text("menuitem101")) + kEllipsis;
    const std::string url = std::string(Text("menuitem102")) + kEllipsis;
    addContactItem = new BMenuItem(add.c_str(), new BMessage(WINDOW_ADD_CONTACT));
    userMenu->AddItem(addContactItem);
    userMenu->AddItem(new BMenuItem(info.c_str(), new BMessage(WINDOW_USER_INFO)));
    userMenu->AddItem(new BMenuItem(url.c_str(), new BMessage(CHAT_SEND_URL)));
    userMenu->AddSeparatorItem();
    encodingMenu = new BMenu(Text("menu4"));
    encodingMenu->SetRadioMode(true);
    // Each item carries its conversion constant, so the handler needs no table lookup. The items
    // must be added in table order, because SetEncoding relies on the index.
    for (const EncodingItem& item : kEncodings) {
        BMessage* choose = new BMessage(CHAT_SET_ENCODING);
        choose->AddInt32("encoding", static_cast<int32>(item.encoding));
        encodingMenu->AddItem(new BMenuItem(Text(item.key), choose));
    }
    userMenu->AddItem(encodingMenu);
    menuBar->AddItem(userMenu);
}

void ChatWindow::BuildViews(BRect bounds) {
    const float menuBottom = menuBar->Frame().bottom;
    // The conversation starts below a 13-row strip for the time of the last message. With a menu
    // bar ending at row 19 the strip takes rows 20 to 32 and paneTop is 33.
    paneTop = menuBottom + 1 + 13;

    // (Built by appending: GCC 12 warns wrongly about "(" + std::string.)
    std::string none = "(";
    none.append(Text("text40")).append(")");
    // The strip's normal text is kept apart from the view, so that it can be put back after a
    // history problem has covered it.
    lastMessageText = none;
    lastMessage =
        new PointerStringView(BRect(0, menuBottom + 1, bounds.Width(), menuBottom + 13), "lastmsg",
                              none.c_str(), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    lastMessage->SetAlignment(B_ALIGN_RIGHT);
    BFont small(be_plain_font);
    small.SetSize(10);
    lastMessage->SetFont(&small);
    AddChild(lastMessage);
    // After AddChild: a string view takes its parent's colours when attached.
    lastMessage->SetViewColor(kStatusGrey);
    lastMessage->SetLowColor(kStatusGrey);
    lastMessage->SetHighColor(kWhiteText);

    // A placeholder size for both text views; LayoutPanes gives them their real frames at the end
    // of this method.
    const BRect someFrame(0, 0, 100, 100);
    // The strip is built now but attached by OpenFind. Its target is set further down, once the
    // text view exists.
    findStrip = new ConversationSearch(
        BRect(0, paneTop, bounds.Width(), paneTop + ConversationSearch::kHeight - 1), nullptr,
        locale, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
    textView = new FancyTextView(someFrame, "text_view", manager, someFrame.InsetByCopy(2, 2),
                                 B_FOLLOW_ALL, B_WILL_DRAW | B_NAVIGABLE);
    textView->SetDoesUndo(true);
    textView->MakeEditable(false);
    textView->SetStylable(true);
    textView->SetViewColor(kPaneGrey);
    textView->SetBaseFontAndColor(windowFont, kBlack, true);
    // Clicked links are offered to the window first. OpenAction returns true for the window's own
    // links and false for the rest.
    textView->SetLinkHandler([this](const char* url) { return OpenAction(url); });
    textScroll =
        new BScrollView("text_scroll_view", textView, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false, true);
    AddChild(textScroll);
    findStrip->SetTarget(textView);

    separator = new BBox(BRect(0, 0, bounds.Width(), kSeparatorHeight - 1), "dragger",
                         B_FOLLOW_LEFT | B_FOLLOW_TOP);
    AddChild(separator);

    editView = new HTMLView(false, someFrame, "edit_view", someFrame.InsetByCopy(2, 2),
                            B_FOLLOW_ALL, B_WILL_DRAW | B_NAVIGABLE);
    editView->SetDoesUndo(true);
    editView->MakeEditable(true);
    editView->SetStylable(true);
    editView->SetMaxBytes(kMaxTypedBytes);
    editView->SetBaseFontAndColor(windowFont, kBlack, true);
    editScroll =
        new BScrollView("edit_scroll_view", editView, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false, true);
    AddChild(editScroll);

    bottomView = new BottomView(
        BRect(0, bounds.Height() - kBottomHeight, bounds.Width(), bounds.Height()), manager);
    AddChild(bottomView);
    // The default button is how Enter sends: DispatchMessage lets the key through to it when it
    // should not become a line break.
    SetDefaultButton(bottomView->SendButton());

    // Touches both scroll views and the separator, so it has to come after all of them are
    // created.
    LayoutPanes(bounds.Width(), bounds.Height());
    editView->MakeFocus(true);
}

bool ChatWindow::ReadUserBool(const char* key, bool defaultValue) {
    return manager && manager->prefs ? manager->prefs->ReadBool(key, defaultValue, false)
                                     : defaultValue;
}

// Reads the settings once when the window is built. Those with a menu item also set its mark, and
// from then on the menu changes them for this window alone without writing them back.
void ChatWindow::ReadSettings() {
    const bool allWorkspaces = ReadUserBool("cw_aw", false);
    SetWorkspaces(allWorkspaces ? B_ALL_WORKSPACES : B_CURRENT_WORKSPACE);
    (allWorkspaces ? allWorkspacesItem : thisWorkspaceItem)->SetMarked(true);
    popupOnMessage = ReadUserBool("cw_pu", false);
    popupItem->SetMarked(popupOnMessage);
    keepMinimized = ReadUserBool("cw_cs", false);
    showLinks = ReadUserBool("cw_lk", true);
    textView->SetShowLinks(showLinks);
    linksItem->SetMarked(showLinks);
    markTitle = ReadUserBool("cw_p>", false);
    modEnterSends = ReadUserBool("cw_en", true);
}

// Re-reads just the settings without a menu item here. Workspace, popup and links keep what was
// chosen in this window's menu.
void ChatWindow::LoadPrefs() {
    markTitle = ReadUserBool("cw_p>", false);
    UpdateTitle();
    keepMinimized = ReadUserBool("cw_cs", false);
    modEnterSends = ReadUserBool("cw_en", true);
}

void ChatWindow::LayoutPanes(float width, float height) {
    // The size is remembered so that FrameResized can skip a layout for a size already handled.
    lastWidth = width;
    lastHeight = height;
    // The find strip, while open, takes its height from the conversation.
    const float stripTop = paneTop;
    // This local hides the member of the same name: below this line paneTop means the top of the
    // conversation, which is lower than the member's value while the strip is open.
    const float paneTop = stripTop + (findShown ? ConversationSearch::kHeight : 0);
    const float fixed = paneTop + kSeparatorHeight + kBottomHeight;
    // In a window too low for the fixed parts the panes get zero height instead of a negative one.
    const float free = std::max(0.0f, height - fixed);
    // Whole pixels, and each pane between the rows of its neighbours (a
    // frame includes its right and bottom rows): the input ends on the row
    // above the buttons' strip instead of under it.
    const float conversation = std::floor(free * kConversationShare);
    textScroll->MoveTo(0, paneTop);
    textScroll->ResizeTo(width, conversation);
    editScroll->MoveTo(0, paneTop + kSeparatorHeight + conversation + 1);
    // Top and height together put the last row at paneTop + kSeparatorHeight + free - 1. Unless
    // free was clamped, that is height - kBottomHeight - 1, one row above the bottom view.
    editScroll->ResizeTo(width, std::max(0.0f, free - conversation - 2));
    separator->MoveTo(0, paneTop + 1 + conversation);
    separator->ResizeTo(width, kSeparatorHeight - 1);
    // Text wraps at the text rectangle, which has to be set again from the new bounds or the lines
    // keep their old width.
    textView->SetTextRect(textView->Bounds().InsetByCopy(2, 2));
    editView->SetTextRect(editView->Bounds().InsetByCopy(2, 2));
    if (findShown) {
        findStrip->MoveTo(0, stripTop);
        findStrip->ResizeTo(width, ConversationSearch::kHeight - 1);
    }
}

void ChatWindow::OpenFind() {
    // Choosing Find again with the strip open skips the attaching and just returns the focus to
    // the field.
    if (!findShown) {
        findShown = true;
        AddChild(findStrip);
        LayoutPanes(Bounds().Width(), Bounds().Height());
    }
    BTextControl* field = findStrip->Field();
    field->MakeFocus(true);
    // The old search text is selected so that typing replaces it.
    field->Select(0, static_cast<int32>(std::strlen(field->Text())));
    findStrip->Update();
}

void ChatWindow::CloseFind() {
    if (!findShown) {
        return;
    }
    // The strip is cleared before it is detached. RemoveChild does not delete it, so the same
    // strip can be attached again, and the destructor frees it if it stays detached.
    findStrip->Clear();
    RemoveChild(findStrip);
    findShown = false;
    LayoutPanes(Bounds().Width(), Bounds().Height());
    editView->MakeFocus(true);
}

void ChatWindow::FrameResized(float width, float height) {
    if (width != lastWidth || height != lastHeight) {
        LayoutPanes(width, height);
    }
    BWindow::FrameResized(width, height);
}

// ---- Services ------------------------------------------------------------------------------

void ChatWindow::SendToContactList(BMessage* message) {
    if (manager && manager->windowManager) {
        manager->windowManager->SendBuddyListMessage(message);
    }
}

bool ChatWindow::InContactList() {
    return manager && manager->people && manager->people->HasPerson(uin);
}

void ChatWindow::SetUnreadMark(bool unread) {
    if (manager && manager->people) {
        manager->people->SetPersonMessage(uin, unread);
    }
}

// Tries the display name first and then the own UIN as digits; without a manager the name is
// empty.
std::string ChatWindow::OwnDisplayName() {
    if (manager && manager->protocolManager) {
        if (const char* name = manager->protocolManager->GetDisplayName()) {
            return name;
        }
    }
    return manager ? std::to_string(manager->ownUin) : "";
}

void ChatWindow::PlaySound(int32 event) {
    if (manager && manager->sounds) {
        manager->sounds->PlaySound(event);
    }
}

// ---- Showing and the tray -------------------------------------------------------------------

void ChatWindow::ForcePopup() {
    // Setting the current workspace brings a window from another workspace to the one in view. A
    // window on all workspaces is left alone, as this would tie it to one.
    if (Workspaces() != B_ALL_WORKSPACES) {
        SetWorkspaces(B_CURRENT_WORKSPACE);
    }
    // The constructor also calls this, from a thread that is not the window's own, hence the lock.
    // If locking fails, the window is left as it is.
    if (!Lock()) {
        return;
    }
    if (IsHidden()) {
        // Showing is posted, and the handler checks again whether the window is hidden. Since Show
        // calls are counted, two requests in a row must not lead to two of them.
        PostMessage(CHAT_SHOW_IF_HIDDEN);
    }
    if (!IsActive() || !IsFront()) {
        Activate();
    }
    Unlock();
}

void ChatWindow::Popup() {
    if (popupOnMessage) {
        ForcePopup();
    }
}

void ChatWindow::InformDeskbar(uint32 what) {
    // With the popup setting on, the window brings itself forward and the tray has nothing to
    // announce.
    if ((what != ICQ_MESSAGE && what != ICQ_URL) || popupOnMessage) {
        return;
    }
    // An active window needs no flash, except with the keep-minimized setting, where the flash is
    // sent regardless.
    if (!keepMinimized && IsActive()) {
        return;
    }
    BMessage flash(TRAY_FLASH_ON);
    flash.AddInt32("UIN", static_cast<int32>(uin));
    flash.AddString("nick", nick.c_str());
    // Without a tray icon nobody receives this, and the icon asks nothing back.
    KDeskbar::Instance()->TalkToReplicant(&flash);
    // Remembered so that the next activation sends the matching flash-off.
    flashing = true;
}

void ChatWindow::NotifyDesktop(BMessage* message) {
    // Nothing is announced while the user has this window active.
    if (!message || (message->what != ICQ_MESSAGE && message->what != ICQ_URL) || IsActive()) {
        return;
    }
    const char* raw = nullptr;
    std::string text;
    if (message->FindString("TEXT", &raw) == B_OK && raw) {
        // The announcement uses the same decoding as the view, so both show the same characters.
        text = ReceivedText(message, raw, kIncomingSize);
    }
    std::string line = DesktopNotifier::FirstLine(text);
    const char* url = nullptr;
    if (line.empty() && message->what == ICQ_URL && message->FindString("URL", &url) == B_OK &&
        url) {
        // A URL without a description: its address is what there is to show.
        line = DesktopNotifier::PlainLine(ReceivedText(message, url, kUrlPartSize));
    }
    DesktopNotifier::IncomingMessage(manager, uin, nick.c_str(), line);
}

// The icon is told on every activation, not only after a flash this window
// asked for: a contact can be waiting in the icon's list before its window
// is opened from there. A flash-off for a contact not waiting changes
// nothing.
void ChatWindow::WindowActivated(bool active) {
    // The unread mark is cleared on losing the focus as well as on gaining it, as long as the user
    // is signed on.
    if (manager && manager->loggedIn) {
        SetUnreadMark(false);
    }
    if (active) {
        if (flashing || (manager && manager->deskbarIconShown)) {
            BMessage off(TRAY_FLASH_OFF);
            off.AddInt32("UIN", static_cast<int32>(uin));
            KDeskbar::Instance()->TalkToReplicant(&off);
            flashing = false;
        }
        DesktopNotifier::MessagesSeen(uin);
        if (unseenMark && markTitle) {
            unseenMark = false;
            SetTitle(nick.c_str());
        }
    }
    BWindow::WindowActivated(active);
}

void ChatWindow::UpdateTitle() {
    if (markTitle && unseenMark) {
        SetTitle((kTitleMark + nick).c_str());
    } else {
        SetTitle(nick.c_str());
    }
}

void ChatWindow::MarkUnseen() {
    unseenMark = true;
    if (markTitle && !IsActive()) {
        SetTitle((kTitleMark + nick).c_str());
    }
}

void ChatWindow::MarkUnread() {
    // Lines shown again by a replay leave the contact's unread mark untouched. After that, a
    // message marks the contact unread unless the window is active, and clears the mark if it is.
    if (replayDone) {
        SetUnreadMark(!IsActive());
    }
}

// ---- Encoding and replay ----------------------------------------------------------------------

void ChatWindow::SetEncoding(uint32 newEncoding) {
    // The text on screen is already decoded, so a new encoding means emptying the view and
    // decoding the conversation again. The lock is needed because the constructor calls this from
    // outside the window's thread.
    if (!Lock()) {
        return;
    }
    encoding = newEncoding;
    for (int32 i = 0; i < encodingMenu->CountItems(); ++i) {
        // Item i belongs to table entry i. An encoding that is not in the table leaves all items
        // unmarked.
        encodingMenu->ItemAt(i)->SetMarked(kEncodings[i].encoding == newEncoding);
    }
    textView->Clear();
    // The replay is shown in one piece and follows the end once, when it is
    // done, not per statement.
    textView->HoldStatements();
    textView->SetAutoScrollEnabled(false);
    Unlock();
    // Stays false until HISTORY_REPLAY_DONE has been handled, which also releases the held
    // statements and switches scrolling on again.
    replayDone = false;
    TellSessionEncoding();
    ReadStoredLines();
}

void ChatWindow::ReplayThisRun() {
    // The three groups go through the window's own queue, which keeps their order. The end mark
    // lies between the replay and the live messages, so that the live ones already count as new
    // and can mark the contact unread.
    for (BMessage& replay : heldReplay) {
        PostMessage(&replay);
    }
    heldReplay.clear();
    PostMessage(HISTORY_REPLAY_DONE);
    for (BMessage& live : heldLive) {
        PostMessage(&live);
    }
    heldLive.clear();
}

// The last lines of earlier runs come first, read off the window's thread;
// this run's conversation follows when they have arrived.
void ChatWindow::ReadStoredLines() {
    // Zero or less turns the earlier lines off, and so does missing preferences.
    const int32 wanted = manager && manager->prefs
                             ? manager->prefs->ReadInt32("cw_hl", kDefaultStoredLines, false)
                             : 0;
    // Makes the answer of a reader that is still running outdated; ShowStoredLines compares this
    // number and drops the old answer.
    ++storedGeneration;
    storedPending = false;
    heldLive.clear();
    // This run's conversation as it is now; what arrives later is live.
    heldReplay = manager && manager->history ? manager->history->Replay(uin, manager->ownUin)
                                             : std::vector<BMessage>();
    HistoryIO* writer = manager && manager->history ? manager->history->Writer() : nullptr;
    const std::string path = writer ? writer->ConversationPath(uin, manager->ownUin) : "";
    // With nothing wanted or no file to read, this run's conversation is shown at once and no
    // thread is started.
    if (wanted <= 0 || path.empty() || !BEntry(path.c_str()).Exists()) {
        ReplayThisRun();
        return;
    }
    if (storedReader.joinable()) {
        // Assigning to a std::thread that is still joinable ends the program, so the previous
        // reader has to finish first. The window waits here until it has.
        storedReader.join();
    }
    // The thread gets copies and a messenger and touches no member of the window, so it needs no
    // lock.
    const BMessenger self(this);
    const uint32 contact = uin;
    const uint32 own = manager->ownUin;
    const int32 generation = storedGeneration;
    // At most 1000 lines are read, however large the setting is.
    const int32 most = std::min<int32>(wanted, 1000);
    // Set before the thread starts, so that messages handled from now on are held back behind the
    // earlier lines.
    storedPending = true;
    storedReader = std::thread([writer, self, contact, own, generation, most] {
        struct Line {
            int32 kind;
            int32 time;
            std::string text;
            std::string url;
        };
        std::deque<Line> last;
        writer->ReadEarlierRecords(contact, own, [&](const HistoryRecord& record) {
            last.push_back(
                {record.kind, record.time, std::string(record.text), std::string(record.url)});
            // Keeps a sliding window over the file: with a limit of 3 and five records, the queue
            // ends with records 3, 4 and 5, still in order.
            if (static_cast<int32>(last.size()) > most) {
                last.pop_front();
            }
        });
        BMessage lines(kStoredLines);
        lines.AddInt32("generation", generation);
        for (const Line& line : last) {
            // The fields are parallel lists: entry i of each name belongs to line i. An empty URL
            // is added too, because leaving it out would shift the URLs of the lines after it. The
            // text is still undecoded, so it travels as raw bytes with its length.
            lines.AddInt32("kind", line.kind);
            lines.AddInt32("time", line.time);
            lines.AddData("TEXT", B_RAW_TYPE, line.text.data(),
                          static_cast<ssize_t>(line.text.size()));
            lines.AddString("URL", line.url.c_str());
        }
        self.SendMessage(&lines);
    });
}

void ChatWindow::ShowStoredLines(BMessage* message) {
    int32 generation = 0;
    message->FindInt32("generation", &generation);
    if (generation != storedGeneration) {
        return; // the view was cleared again meanwhile; a newer read follows
    }
    // Has to be cleared before ReplayThisRun posts its messages; otherwise MessageReceived would
    // hold this run's messages back again.
    storedPending = false;
    int32 kind = 0;
    int32 shown = 0;
    // The list of kinds decides how many lines there are; the first index without a kind ends the
    // loop.
    for (int32 i = 0; message->FindInt32("kind", i, &kind) == B_OK; ++i) {
        const void* data = nullptr;
        ssize_t size = 0;
        const char* url = nullptr;
        message->FindData("TEXT", B_RAW_TYPE, i, &data, &size);
        message->FindString("URL", i, &url);
        const std::string raw(static_cast<const char*>(data), data ? static_cast<size_t>(size) : 0);
        AddStoredLine(kind, HistoryWindow::DecodeText(kind, raw, encoding), url ? url : "");
        ++shown;
    }
    // The separator appears only if there is something above it.
    if (shown > 0) {
        textView->ClearInsertStuff();
        textView->SetFontColor(kDimmed);
        textView->InsertSomeText(kStoredSeparator);
        textView->AddStatement();
    }
    ReplayThisRun();
}

void ChatWindow::AddStoredLine(int32 kind, const std::string& text, const std::string& url) {
    std::string label;
    switch (kind) {
    case HISTORY_RECORD_SENT_MESSAGE:
        label = OwnDisplayName();
        break;
    case HISTORY_RECORD_RECEIVED_MESSAGE:
        label = nick;
        break;
    case HISTORY_RECORD_SENT_URL:
        label = Text("text41");
        break;
    default:
        label = Text("text42");
        break;
    }
    label += ": ";
    textView->ClearInsertStuff();
    textView->SetFontAttribute(B_BOLD_FACE, true);
    textView->SetFontColor(kDimmed);
    textView->InsertSomeText(label.c_str());
    textView->ResetFontToBase();

    // Dimmed: every run of the text in grey; a URL stays a link.
    const bool isUrl = kind == HISTORY_RECORD_SENT_URL || kind == HISTORY_RECORD_RECEIVED_URL;
    // The stored text is markup like a live message and is parsed the same way. Its runs are then
    // copied one by one into a new list, which allows them to be recoloured and moved behind a
    // URL.
    HTMLParser parser;
    const std::string closed = CloseBidiControls(text);
    parser.Parse(closed.c_str());
    GenList<zTextElement>* parsed = parser.Styles();
    LinkPlainAddresses(parser.plainText, parser.plainLength, parsed);
    zColor grey;
    grey.red = kDimmed.red;
    grey.green = kDimmed.green;
    grey.blue = kDimmed.blue;
    grey.valid = true;
    std::string shown;
    GenList<zTextElement> runs;
    uint32 shift = 0;
    // The URL comes first as a link, and the description follows on a new line. With a URL of 20
    // bytes the grey run starts at 20, the line break takes byte 20 and shift becomes 21, so a
    // description run at offset 0 moves to 21.
    if (isUrl) {
        shown = url;
        zTextElement link;
        link.flags = HAS_LINK;
        link.SetLink(zLink(url.c_str()));
        runs.Add(link);
        zTextElement after;
        after.offset = static_cast<uint32>(url.size());
        after.SetFontColor(grey);
        runs.Add(after);
        if (parser.plainLength > 0) {
            shown += '\n';
        }
        shift = static_cast<uint32>(shown.size());
    }
    shown.append(parser.plainText ? parser.plainText : "", parser.plainLength);
    zTextElement element;
    for (bool more = parsed->First(element); more; more = parsed->Next(element)) {
        element.offset += shift;
        element.SetFontColor(grey);
        runs.Add(element);
    }
    // Styles hands out a list that the caller has to delete; AddStyledText got the separate list
    // on the stack.
    delete parsed;
    textView->AddStyledText(shown.c_str(), &runs, true);
    textView->AddStatement();
}

void ChatWindow::TellSessionEncoding() {
    // The library turns Unicode text from and to the contact into this code
    // page, so it must know it before the next message arrives.
    if (manager && manager->icq) {
        BMessage told(CHAT_SET_ENCODING);
        told.AddInt32("UIN", static_cast<int32>(uin));
        told.AddInt32("encoding", static_cast<int32>(encoding));
        manager->icq->PostMessage(&told);
    }
}

// ---- Text conversions -------------------------------------------------------------------------

std::string ChatWindow::FixLineBreaks(const char* text, int32 capacity) {
    std::string out;
    if (!text) {
        return out;
    }
    // Capacities in these conversions count a terminating zero, so the text itself may be one byte
    // shorter.
    const size_t room = static_cast<size_t>(capacity - 1);
    // Line breaks come out as a single LF, whether they arrive as CR LF or as a lone CR: "a", CR
    // LF, "b", CR, "c", CR becomes "a", LF, "b", LF, "c".
    for (const char* p = text; *p && out.size() < room; ++p) {
        if (*p == '\r') {
            if (p[1] == '\n') {
                continue; // the LF follows
            }
            if (p[1] == '\0') {
                break; // a CR at the very end is dropped
            }
            out += '\n';
        } else {
            out += *p;
        }
    }
    return out;
}

std::string ChatWindow::UnFixLineBreaks(const char* text, int32 capacity) {
    std::string out;
    // Each LF grows to two bytes, so the length can be limited only after the whole text has been
    // expanded.
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n') {
            out += "\r\n";
        } else {
            out += *p;
        }
    }
    // The text is UTF-8: a cut never ends inside a character.
    return CutUtf8(out, static_cast<size_t>(capacity - 1));
}

// "Unicode" text is carried as UTF-8 between the windows and the session
// (C strings cannot hold UCS-2); the library speaks UTF-16 on the wire.
std::string ChatWindow::ToUtf8(uint32 fromEncoding, const std::string& text, int32 capacity) {
    if (fromEncoding == B_UNICODE_CONVERSION) {
        return CutUtf8(text, static_cast<size_t>(capacity - 1));
    }
    return Convert(convert_to_utf8, fromEncoding, text, capacity);
}

std::string ChatWindow::FromUtf8(uint32 toEncoding, const std::string& text, int32 capacity) {
    if (toEncoding == B_UNICODE_CONVERSION) {
        return CutUtf8(text, static_cast<size_t>(capacity - 1));
    }
    return Convert(convert_from_utf8, toEncoding, text, capacity);
}

// Converts each distinct character on its own and returns those that the encoding cannot hold, in
// order of first appearance. A three-letter Cyrillic word whose first and last letters are the
// same gives two entries for ISO 8859-1. An empty result means the text can be sent as it is.
std::vector<std::string> ChatWindow::MissingCharacters(uint32 toEncoding, const std::string& text) {
    std::vector<std::string> missing;
    if (toEncoding == B_UNICODE_CONVERSION) {
        return missing;
    }
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8>(text[i]);
        // The length is limited to the bytes left, so a sequence cut off at the end does not run
        // past the text.
        const size_t length = std::min(SequenceLength(lead), text.size() - i);
        const std::string character = text.substr(i, length);
        i += length;
        // ASCII is taken as present in every encoding of the table, and a character already found
        // missing is not tested again.
        if (lead < 0x80 || std::find(missing.begin(), missing.end(), character) != missing.end()) {
            continue;
        }
        char out[16];
        int32 srcLength = static_cast<int32>(length);
        int32 dstLength = sizeof out;
        int32 state = 0;
        // Three outcomes count as missing: the conversion fails, it produces nothing, or it writes
        // the substitute byte.
        if (convert_from_utf8(toEncoding, character.data(), &srcLength, out, &dstLength, &state,
                              kSubstitute) != B_OK ||
            dstLength == 0 || std::memchr(out, kSubstitute, static_cast<size_t>(dstLength))) {
            missing.push_back(character);
        }
    }
    return missing;
}

const char* ChatWindow::EncodingKey(uint32 which) {
    // An encoding outside the table yields an empty key.
    for (const EncodingItem& item : kEncodings) {
        if (item.encoding == which) {
            return item.key;
        }
    }
    return "";
}

// Appends the closing marks that a text leaves out, so that a direction control opened in one
// piece of text does not reach into the text shown after it.
std::string ChatWindow::CloseBidiControls(const std::string& text) {
    // Open embeddings and overrides ('e': U+202A, U+202B, U+202D, U+202E) and
    // isolates ('i': U+2066 to U+2068), innermost last; a line break starts a
    // new paragraph, which ends them all.
    std::string open;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            open.clear();
            continue;
        }
        // The controls handled here take three bytes in UTF-8 and begin with E2 followed by 80 or
        // 81, so the third byte tells them apart.
        if (text[i] != '\xE2' || i + 2 >= text.size()) {
            continue;
        }
        const auto second = static_cast<uint8>(text[i + 1]);
        const auto third = static_cast<uint8>(text[i + 2]);
        if (second == 0x80 && third >= 0xAA && third <= 0xAE) {
            if (third == 0xAC) { // U+202C ends the innermost embedding
                // An embedding that was opened outside the innermost isolate cannot be closed from
                // inside it, so the mark is ignored when an isolate is innermost.
                if (!open.empty() && open.back() == 'e') {
                    open.pop_back();
                }
            } else {
                open += 'e';
            }
        } else if (second == 0x81 && third >= 0xA6 && third <= 0xA9) {
            if (third == 0xA9) { // U+2069 ends the innermost isolate and all inside it
                const size_t isolate = open.rfind('i');
                // With "eie" open, the last isolate is at index 1 and the stack shrinks to "e":
                // the inner embedding ends together with the isolate around it. Without an open
                // isolate the mark has no effect.
                if (isolate != std::string::npos) {
                    open.resize(isolate);
                }
            } else {
                open += 'i';
            }
        }
    }
    std::string closed = text;
    // Closes from the innermost outwards. An embedding with an isolate inside it, "ei", gets
    // U+2069 first and then U+202C.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        closed += *it == 'e' ? "\xE2\x80\xAC" : "\xE2\x81\xA9";
    }
    return closed;
}

// ---- Statements --------------------------------------------------------------------------------

void ChatWindow::ShowMarkup(const char* markup, std::time_t when) {
    HTMLParser parser;
    // The closing marks are added before parsing, so that they are part of the plain text and the
    // run offsets already account for them.
    const std::string closed = CloseBidiControls(markup ? markup : "");
    parser.Parse(closed.c_str());
    GenList<zTextElement>* runs = parser.Styles();
    LinkPlainAddresses(parser.plainText, parser.plainLength, runs);
    textView->AddStyledText(parser.plainText, runs, true);
    // The view does not take over the list, so it is deleted here.
    delete runs;
    textView->AddStatement();
    UpdateLastMessage(when);
}

void ChatWindow::ShowURL(const std::string& rawUrl, const std::string& rawDescription,
                         std::time_t when) {
    // The URL and its description are closed separately, so a control in the address does not
    // change how the description reads.
    const std::string url = CloseBidiControls(rawUrl);
    const std::string description = CloseBidiControls(rawDescription);
    textView->AddURLText(url, description);
    textView->AddStatement();
    UpdateLastMessage(when);
}

void ChatWindow::AddSenderPrefix(const char* name, rgb_color color, std::time_t storedAt) {
    // Starts a statement with the bold name and leaves it open; the text that follows belongs to
    // the same statement, which ShowMarkup completes.
    textView->ClearInsertStuff();
    textView->SetFontAttribute(B_BOLD_FACE, true);
    textView->SetFontColor(color);
    textView->InsertSomeText(name);
    if (storedAt > 0) {
        const std::string sent = " (" + FormatTime(storedAt) + ")";
        textView->SetFontAttribute(B_BOLD_FACE, false);
        textView->SetFontColor(kStoredTime);
        textView->InsertSomeText(sent.c_str());
        // The time was inserted in plain grey, so bold and the sender's colour are set again for
        // the colon.
        textView->SetFontAttribute(B_BOLD_FACE, true);
        textView->SetFontColor(color);
    }
    textView->InsertSomeText(": ");
    textView->ResetFontToBase();
}

// Brings received text into the form the view needs. Text flagged as UTF8 keeps its characters and
// just loses a sequence cut off at the end; other text is converted from the contact's encoding.
// Line breaks are fixed first in both cases.
std::string ChatWindow::ReceivedText(BMessage* message, const char* raw, int32 capacity) {
    bool utf8 = false;
    message->FindBool("UTF8", &utf8);
    const std::string fixed = FixLineBreaks(raw ? raw : "", capacity);
    if (utf8) {
        return WithoutCutSequence(fixed);
    }
    return ToUtf8(encoding, fixed, capacity);
}

namespace {

// When a message the server stored was sent, or 0.
std::time_t StoredAt(BMessage* message) {
    bool offline = false;
    int64 when = 0;
    // Both the offline flag and a time are needed. The result 0 makes the callers leave out the
    // time in the prefix and use the current time in the strip.
    if (message->FindBool("OFFLINE", &offline) != B_OK || !offline ||
        message->FindInt64("time", &when) != B_OK) {
        return 0;
    }
    return static_cast<std::time_t>(when);
}

} // namespace

void ChatWindow::AddMyStatement(const char* text) {
    const std::string own = OwnDisplayName();
    AddSenderPrefix(own.c_str(), kThis, 0);
    const std::string fixed = CutUtf8(FixLineBreaks(text, kOwnLineSize), kOwnLineSize - 1);
    ShowMarkup(fixed.c_str());
}

void ChatWindow::AddIncomingMessage(BMessage* message) {
    // Asked before the prefix is inserted, because after that the view is no longer empty and the
    // sound for a new conversation would not be chosen.
    const bool wasEmpty = textView->IsEmpty();
    const std::time_t storedAt = StoredAt(message);
    AddSenderPrefix(nick.c_str(), kThat, storedAt);

    const char* raw = nullptr;
    message->FindString("TEXT", &raw);
    const std::string text = ReceivedText(message, raw, kIncomingSize);
    ShowMarkup(text.c_str(), storedAt);

    // A minimized window gets its own sound, and so does an inactive one unless the setting is
    // off. Otherwise the first message of an empty view sounds different from later ones.
    if (IsMinimized() || (ReadUserBool("gm_fl", true) && !IsActive())) {
        PlaySound(SOUND_RIBBIT);
    } else {
        PlaySound(wasEmpty ? SOUND_NEW_CONVERSATION : SOUND_MESSAGE_RECEIVED);
    }
    Popup();
    MarkUnseen();
}

void ChatWindow::AddIncomingURL(BMessage* message) {
    const std::string prefix = std::string(Text("text42")) + ": ";
    const bool wasEmpty = textView->IsEmpty();
    textView->ClearInsertStuff();
    std::string description;
    const char* rawText = nullptr;
    if (message->FindString("TEXT", &rawText) == B_OK && rawText) {
        description = ReceivedText(message, rawText, kUrlPartSize);
    }
    const char* url = nullptr;
    // A message without a URL adds nothing to the view and makes no sound.
    if (message->FindString("URL", &url) != B_OK || !url) {
        return;
    }
    textView->SetFontAttribute(B_BOLD_FACE, true);
    textView->SetFontColor(kIncomingURL);
    textView->InsertSomeText(prefix.c_str());
    textView->ResetFontToBase();
    // The address is not converted from the contact's encoding, just shortened. The inner call
    // keeps the cut on a character boundary and the outer one removes a sequence that was already
    // incomplete on arrival.
    ShowURL(WithoutCutSequence(CutUtf8(url, kUrlPartSize - 1)), description, StoredAt(message));

    PlaySound(wasEmpty ? SOUND_NEW_CONVERSATION : SOUND_MESSAGE_RECEIVED);
    Popup();
    MarkUnseen();
}

void ChatWindow::AddSentURL(BMessage* message) {
    const std::string prefix = std::string(Text("text41")) + ": ";
    const char* rawText = nullptr;
    const char* rawUrl = nullptr;
    message->FindString("TEXT", &rawText);
    message->FindString("URL", &rawUrl);
    // The window's own text is taken as UTF-8 as it stands, without the conversion that received
    // text goes through.
    const std::string description = CutUtf8(rawText ? rawText : "", kUrlPartSize - 1);
    const std::string url = CutUtf8(rawUrl ? rawUrl : "", kUrlPartSize - 1);
    textView->SetFontAttribute(B_BOLD_FACE, true);
    textView->SetFontColor(kOutgoingURL);
    textView->InsertSomeText(prefix.c_str());
    textView->ResetFontToBase();
    ShowURL(url, description);
}

void ChatWindow::AddOfflineDone(bool force) {
    // With force the marker appears even in an empty view or when it was shown before, and it then
    // counts as shown.
    if (!force && (sOfflineMarkerShown || textView->IsEmpty())) {
        return;
    }
    const std::string text = "<< " + std::string(Text("text43")) + " >>";
    textView->ClearInsertStuff();
    textView->SetFontAttribute(B_BOLD_FACE, true);
    textView->SetFontColor(kOfflineMarker);
    textView->InsertSomeText(text.c_str());
    textView->AddStatement();
    sOfflineMarkerShown = true;
}

void ChatWindow::UpdateLastMessage(std::time_t when) {
    // xorshift: enough for the one-in-1979 joke.
    randomState ^= randomState << 13;
    randomState ^= randomState >> 17;
    randomState ^= randomState << 5;
    if (randomState % 1979 == 42) {
        lastMessageText = "Run! The squirrels are coming!";
    } else {
        // A stored message shows the time it was sent, anything else the current time.
        lastMessageText = FormatTime(when > 0 ? when : std::time(nullptr));
    }
    // A history problem stays in view until it is over.
    if (historyProblem.empty()) {
        lastMessage->SetText(lastMessageText.c_str());
    }
}

void ChatWindow::ShowHistoryProblem(status_t status) {
    // Success clears an earlier problem and restores the strip's colour and text. Without an
    // earlier problem nothing is redrawn.
    if (status == B_OK) {
        if (!historyProblem.empty()) {
            historyProblem.clear();
            lastMessage->SetHighColor(kWhiteText);
            lastMessage->SetText(lastMessageText.c_str());
        }
        return;
    }
    historyProblem = std::string(Text("text1305")) + ": " + status_text(status);
    lastMessage->SetHighColor(kProblemText);
    lastMessage->SetText(historyProblem.c_str());
}

// ---- Sending
// ---------------------------------------------------------------------------------------

void ChatWindow::SendTypedMessage(BMessage* message, bool asUnicode) {
    if (editView->TextLength() == 0) {
        return;
    }
    // Nothing goes out while signed off: the text stays in the input and the
    // window says so, instead of showing (and storing) a line never sent.
    if (!manager || !manager->loggedIn) {
        AddNotice(Text("text418"));
        return;
    }
    char* typed = editView->GetFormattedMessage();
    // Two forms of the text are used: the wire form has CR LF line breaks and a size limit, while
    // the typed form keeps its LF for the view and the history. The typed form is an array owned
    // by this method and must be freed on each way out from here.
    const std::string wire = UnFixLineBreaks(typed, kOutgoingSize);
    // The session sends UTF-8 text on in the contact's encoding unless the
    // other client reads Unicode: what that encoding lacks is not sent at all.
    const bool unicode = asUnicode || encoding == B_UNICODE_CONVERSION ||
                         (manager && manager->icq && manager->icq->ReadsUnicode(uin));
    if (!unicode) {
        // When characters are missing, the text stays in the input, so the links offered by
        // ShowNotSent can still act on it.
        const std::vector<std::string> missing = MissingCharacters(encoding, wire);
        if (!missing.empty()) {
            ShowNotSent(missing);
            delete[] typed;
            return;
        }
    }
    if (keepMinimized) {
        Minimize(true);
    }
    // Shown and recorded before the message leaves, so that an answer it
    // provokes comes after it in the view and in the history.
    message->RemoveName("TEXT");
    // Adding to a message appends another value under the same name, and a plain lookup returns
    // the first. The fields are therefore removed before they are added, so a message that already
    // carries them does not pass on old values.
    message->AddString("TEXT", typed);
    message->RemoveName("uin");
    message->AddInt32("uin", static_cast<int32>(uin));
    message->RemoveName("own_uin");
    message->AddInt32("own_uin", static_cast<int32>(manager ? manager->ownUin : 0));
    message->RemoveName("time");
    message->AddInt64("time", static_cast<int64>(std::time(nullptr)));
    AddMyStatement(typed);
    SendToContactList(message);

    const int32 id = sNextMessageId++;
    // The id travels along as MSGID. If the message fails, the report brings the id back and
    // ShowUndelivered finds the excerpt stored here.
    RememberSent(id, typed);
    BMessage command(ICQ_MESSAGE);
    command.AddInt32("MSGID", id);
    command.AddInt32("TO", static_cast<int32>(uin));
    command.AddString("TEXT", wire.c_str());
    command.AddInt32("LENGTH", static_cast<int32>(wire.size()));
    command.AddBool("UTF8", true);
    // Set only when the user picked the Unicode link, not when the contact's encoding is Unicode
    // or the other client reads it.
    if (asUnicode) {
        command.AddBool("UNICODE", true);
    }
    command.AddInt32("encoding", static_cast<int32>(encoding));
    if (manager && manager->icq) {
        manager->icq->PostMessage(&command);
    }

    editView->SetText("");
    editView->ResetFontToBase();
    editView->MakeFocus(true);
    delete[] typed;
    PlaySound(SOUND_MESSAGE_SENT);
}

void ChatWindow::ShowNotSent(const std::vector<std::string>& missing) {
    std::string characters;
    for (const std::string& character : missing) {
        // The characters are separated by spaces and put in quotation marks, each with its
        // direction controls closed, so that one of them cannot reorder the rest of the line.
        characters += characters.empty() ? "" : " ";
        characters += "\xC2\xAB" + CloseBidiControls(character) + "\xC2\xBB"; // «x»
    }
    const std::string heading =
        std::string(Text("text1200")) + " " + Text(EncodingKey(encoding)) + ": ";
    textView->ClearInsertStuff();
    textView->SetFontAttribute(B_BOLD_FACE, true);
    textView->SetFontColor(kNotSent);
    textView->InsertSomeText(heading.c_str());
    textView->ResetFontToBase();

    // The two offers are links that the window answers itself.
    std::string text = characters + "   ";
    GenList<zTextElement> runs;
    zTextElement plain;
    runs.Add(plain);
    auto addLink = [&](const char* target, const std::string& label) {
        zTextElement link;
        link.flags = HAS_LINK;
        // Offsets count bytes. With one two-byte character missing, the quoted character takes 6
        // bytes and the spaces 3, so the first link starts at 9; a label of 4 bytes puts the run
        // after it at 13. That second run ends the link.
        link.offset = static_cast<uint32>(text.size());
        link.SetLink(zLink(target));
        runs.Add(link);
        text += label;
        zTextElement after;
        after.offset = static_cast<uint32>(text.size());
        runs.Add(after);
    };
    addLink(kSendAsUnicode, Text("text1201"));
    text += "   ";
    addLink(kChooseEncoding, std::string(Text("text1202")) + kEllipsis);
    textView->AddStyledText(text.c_str(), &runs, true);
    textView->AddStatement();
    // The typed text is still in the input, so the user can go on editing it.
    editView->MakeFocus(true);
}

bool ChatWindow::OpenAction(const char* url) {
    // The result tells the text view whether the link has been dealt with; false leaves it to the
    // view.
    if (!url) {
        return false;
    }
    if (std::strcmp(url, kSendAsUnicode) == 0) {
        BMessage send(CHAT_MESSAGE_SENT);
        send.AddBool("as_unicode", true);
        // Posted and not called directly, so the text goes out through the same handler as with
        // the Send button and after the click has been handled.
        PostMessage(&send);
        return true;
    }
    if (std::strcmp(url, kChooseEncoding) == 0) {
        OfferEncodings();
        return true;
    }
    return false;
}

void ChatWindow::OfferEncodings() {
    // Only the encodings that hold everything typed are offered.
    char* typed = editView->GetFormattedMessage();
    const std::string text = typed ? typed : "";
    delete[] typed;
    BPopUpMenu* menu = new BPopUpMenu("encodings", false, false);
    for (const EncodingItem& item : kEncodings) {
        // The current encoding is left out because it has just failed. Unicode lacks nothing, so
        // the menu has at least that entry whenever another encoding is in use.
        if (item.encoding != encoding && MissingCharacters(item.encoding, text).empty()) {
            BMessage* choose = new BMessage(CHAT_SET_ENCODING);
            choose->AddInt32("encoding", static_cast<int32>(item.encoding));
            menu->AddItem(new BMenuItem(Text(item.key), choose));
        }
    }
    // A choice arrives as the same message as from the menu bar, so both take the same way through
    // CHAT_SET_ENCODING.
    menu->SetTargetForItems(this);
    BPoint where;
    uint32 buttons = 0;
    // The menu opens at the mouse. The position comes in the text view's coordinates and has to be
    // converted, because Go expects screen coordinates.
    textView->GetMouse(&where, &buttons, false);
    textView->ConvertToScreen(&where);
    // Go returns at once here, so the menu must delete itself when it closes and may not be
    // deleted in this method.
    menu->SetAsyncAutoDestruct(true);
    menu->Go(where, true, true, true);
}

void ChatWindow::RememberSent(int32 id, const std::string& typed) {
    if (sentLines.size() >= kRememberedLines) {
        sentLines.erase(sentLines.begin()); // the oldest id
    }
    std::string excerpt = CutUtf8(typed, kExcerptBytes);
    // Replacing a line break by a space keeps the length, so the comparison below still tells
    // whether the line was cut. The ellipsis comes on top of the 60 bytes.
    std::replace(excerpt.begin(), excerpt.end(), '\n', ' ');
    if (excerpt.size() < typed.size()) {
        excerpt += kEllipsis;
    }
    sentLines[id] = excerpt;
}

// A line of the window itself (not anybody's statement), in red.
void ChatWindow::AddNotice(const std::string& text) {
    textView->ClearInsertStuff();
    textView->SetFontAttribute(B_ITALIC_FACE, true);
    textView->SetFontColor(kNotice);
    textView->InsertSomeText(text.c_str());
    textView->ResetFontToBase();
    textView->AddStatement();
}

void ChatWindow::ConnectionChanged(BMessage* message) {
    bool nowOnline = false;
    message->FindBool("online", &nowOnline);
    // Reports that repeat the known state add no second notice.
    if (nowOnline == online) {
        return;
    }
    // Stored even when no notice follows, so that the next change is compared with the right
    // state.
    online = nowOnline;
    if (textView->IsEmpty()) {
        return; // nothing said yet: nothing to put in context
    }
    std::string text = Text(online ? "text427" : "text426");
    const char* note = "";
    // The reason is added when going offline and if there is one.
    if (!online && message->FindString("note", &note) == B_OK && note && *note) {
        text += std::string(": ") + note;
    }
    AddNotice("\xE2\x80\x94 " + text + " \xE2\x80\x94");
}

// "Not delivered (the server's rate limit): the start of the line"
void ChatWindow::ShowUndelivered(BMessage* message) {
    // Indexed by the failure code, 0 to 6. A code outside that range gets the text of code 0, as
    // does a report without a code.
    static constexpr const char* kFailureKeys[] = {"text422", "text425", "text420", "text421",
                                                   "text422", "text423", "text424"};
    int32 failure = 0;
    message->FindInt32("FAILURE", &failure);
    const char* why = Text(failure >= 0 && failure < 7 ? kFailureKeys[failure] : "text422");
    std::string text = std::string(Text("text419")) + " (" + why + ")";
    int32 id = 0;
    message->FindInt32("MSGID", &id);
    // Ids start at 1, so a report without an id looks for 0 and finds nothing. The notice then
    // leaves out the excerpt, as it does for a line already dropped from the memory.
    if (auto line = sentLines.find(id); line != sentLines.end()) {
        text += ": " + line->second;
        sentLines.erase(line);
    }
    AddNotice(text);
}

void ChatWindow::InsertNewline() {
    editView->Insert("\n");
    editView->ScrollToSelection();
}

// ---- Messages
// ------------------------------------------------------------------------------------------

void ChatWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case CHAT_MESSAGE_SENT: {
        bool asUnicode = false;
        message->FindBool("as_unicode", &asUnicode);
        // The flag is meant for this window and is removed before the message goes on to the
        // contact list.
        message->RemoveName("as_unicode");
        SendTypedMessage(message, asUnicode);
        break;
    }
    case ICQ_MESSAGE:
    case ICQ_URL:
    case CHAT_URL_SENT:
        // While the earlier lines are read, this run's conversation waits,
        // and what arrives meanwhile waits behind it.
        if (storedPending) {
            // A copy is kept because the message itself is deleted once it has been handled.
            heldLive.push_back(*message);
            break;
        }
        if (message->what == ICQ_MESSAGE) {
            MarkUnread();
            AddIncomingMessage(message);
        } else if (message->what == ICQ_URL) {
            MarkUnread();
            AddIncomingURL(message);
        } else {
            AddSentURL(message);
        }
        break;
    case HISTORY_RECORD_RECEIVED_MESSAGE: // a file replay names records by their kind
        // These record kinds are shown at once: they neither wait for the earlier lines nor set
        // the unread mark.
        AddIncomingMessage(message);
        break;
    case HISTORY_RECORD_RECEIVED_URL:
        AddIncomingURL(message);
        break;
    case HISTORY_RECORD_SENT_URL:
        AddSentURL(message);
        break;
    case HISTORY_RECORD_SENT_MESSAGE:
    case HISTORY_SENT_MESSAGE: {
        const char* text = nullptr;
        message->FindString("TEXT", &text);
        AddMyStatement(text ? text : "");
        break;
    }
    case kStoredLines:
        ShowStoredLines(message);
        break;
    case kOpenFind:
        OpenFind();
        break;
    case ConversationSearch::kFindNext:
    case ConversationSearch::kFindPrevious:
        // Find Next with the strip closed just opens it, so that a text can be entered. With the
        // strip open the search moves one match forward or back.
        if (!findShown) {
            OpenFind();
        } else {
            findStrip->Update(message->what == ConversationSearch::kFindNext ? 1 : -1);
        }
        break;
    case kFindEdited:
        // The timer may fire after the strip was closed, hence the check.
        if (findShown) {
            findStrip->Update();
        }
        break;
    case HISTORY_WRITE_STATUS:
        ShowHistoryProblem(message->GetInt32("status", B_OK));
        break;
    case HISTORY_REPLAY_DONE:
        replayDone = true;
        // The held statements are released before scrolling is switched on, so the view jumps to
        // the end once and not line by line.
        textView->ReleaseStatements();
        textView->SetAutoScrollEnabled(true);
        textView->ScrollToBottom();
        break;
    case CHAT_CONNECTION_STATE:
        ConnectionChanged(message);
        break;
    case ICQ_MESSAGE_FAILED:
        ShowUndelivered(message);
        break;
    case ICQ_OFFLINE_DONE:
        AddOfflineDone(false);
        break;
    case PREFS_RELOAD:
        LoadPrefs();
        break;
    case CHAT_CLEAR_HISTORY:
        // The window's lock is held while its messages are handled.
        textView->Clear();
        // The stored history goes too. Otherwise the next change of encoding, which fills the view
        // from it, would bring the lines back.
        if (manager && manager->history) {
            manager->history->Clear(uin, manager->ownUin);
        }
        break;
    case CHAT_SHOW_IF_HIDDEN:
        // Checked again because an earlier request in the queue may already have shown the window.
        if (IsHidden()) {
            Show();
        }
        break;
    case CHAT_CLOSE:
    case B_CANCEL:
        // Quit does not ask QuitRequested by itself. It is called by hand so that the contact list
        // learns of the closing and the last frame; its answer can be ignored, because it agrees
        // in each case.
        QuitRequested();
        Lock();
        Quit();
        break;
    case WINDOW_ADD_CONTACT: {
        BMessage add(BUDDY_ADD_CONTACT);
        add.AddInt32("UIN", static_cast<int32>(uin));
        if (!nick.empty()) {
            add.AddString("NICKNAME", nick.c_str());
        }
        SendToContactList(&add);
        break;
    }
    case BUDDY_ADD_CONTACT:
        SendToContactList(message);
        break;
    case WINDOW_USER_INFO: {
        BMessage open(WINDOW_OPEN_USER);
        open.AddInt32("UIN", static_cast<int32>(uin));
        if (!nick.empty()) {
            open.AddString("nick", nick.c_str());
        }
        open.AddInt32("wtype", WTYPE_INFO);
        open.AddMessenger("poswindow", BMessenger(this));
        SendToContactList(&open);
        break;
    }
    case CHAT_SEND_URL: {
        BRect frame(0, 0, 256, 158);
        if (manager && manager->windowManager) {
            manager->windowManager->MakeDialogFrame(frame, static_cast<BWindow*>(this));
        }
        SendURLWindow* window = new SendURLWindow(frame, uin, nick.c_str(), encoding, manager);
        if (manager && manager->windowManager) {
            manager->windowManager->AddGeneralWindow(window);
        }
        window->Show();
        break;
    }
    case CHAT_SET_ENCODING: {
        int32 chosen = 0;
        if (message->FindInt32("encoding", &chosen) == B_OK) {
            // The view is filled again first. Then the message goes to the contact list with this
            // contact's UIN, which the menu items do not carry.
            SetEncoding(static_cast<uint32>(chosen));
            message->RemoveName("UIN");
            message->AddInt32("UIN", static_cast<int32>(uin));
            SendToContactList(message);
        }
        break;
    }
    case CHAT_TOGGLE_LINKS:
        // The menu mark is flipped first and the setting is taken from it, so the two cannot drift
        // apart.
        linksItem->SetMarked(!linksItem->IsMarked());
        showLinks = linksItem->IsMarked();
        textView->SetShowLinks(showLinks);
        break;
    case CHAT_TOGGLE_POPUP:
        popupItem->SetMarked(!popupItem->IsMarked());
        popupOnMessage = popupItem->IsMarked();
        break;
    case CHAT_ALL_WORKSPACES:
        SetWorkspaces(B_ALL_WORKSPACES);
        break;
    case CHAT_THIS_WORKSPACE:
        SetWorkspaces(B_CURRENT_WORKSPACE);
        break;
    case INFO_USER_UPDATED: {
        int32 who = 0;
        const char* newNick = nullptr;
        // The update may concern another contact, so the UIN is compared before the nick is taken.
        if (message->FindInt32("UIN", &who) == B_OK && static_cast<uint32>(who) == uin &&
            message->FindString("NICKNAME", &newNick) == B_OK && newNick) {
            nick = CutUtf8(newNick, kNickSize - 1);
            if (!nick.empty()) {
                UpdateTitle();
            }
        }
        break;
    }
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

// Sees the keys before the focused view does and decides which ones send, break a line, move the
// focus or close the window. What it does not use is passed on unchanged, with one exception for
// Command and Enter.
void ChatWindow::DispatchMessage(BMessage* message, BHandler* target) {
    const char* bytes = nullptr;
    if (message->what != B_KEY_DOWN || message->FindString("bytes", &bytes) != B_OK || !bytes) {
        BWindow::DispatchMessage(message, target);
        return;
    }
    int32 modifiers = 0;
    message->FindInt32("modifiers", &modifiers);
    const bool command = modifiers & B_COMMAND_KEY;
    // While the find field has the focus, Enter and Escape belong to the search and not to sending
    // or closing. Keys with Command go past this block, so the shortcuts still work.
    if (findShown && CurrentFocus() == findStrip->Field() && !command) {
        if (bytes[0] == B_ENTER) {
            findStrip->Update(modifiers & B_SHIFT_KEY ? -1 : 1);
        } else if (bytes[0] == B_ESCAPE) {
            CloseFind();
        } else {
            BWindow::DispatchMessage(message, target);
            // The field takes the key after this; the search looks a moment later.
            delete findCheck;
            const BMessage edited(kFindEdited);
            // Each key replaces the timer, which fires once after 50000 microseconds. Several keys
            // typed within 50 milliseconds of each other thus lead to one search.
            findCheck = new BMessageRunner(BMessenger(this), &edited, 50000, 1);
        }
        return;
    }
    switch (bytes[0]) {
    case B_ENTER:
        // With modEnterSends on, Command and Enter send while Enter alone or with Shift breaks the
        // line. With it off, Enter alone sends and Enter with Shift or Command breaks the line.
        if (command) {
            if (modEnterSends) {
                // The Command modifier is removed so that the key passes for a plain Enter further
                // on, which the default button accepts.
                message->RemoveName("modifiers");
                message->AddInt32("modifiers", 0);
                break; // handled below as a plain Enter: the default button
            }
            InsertNewline();
            return;
        }
        if ((modifiers & B_SHIFT_KEY) || modEnterSends) {
            InsertNewline();
            return;
        }
        break;
    case B_TAB:
        // In the input Tab would be typed as a character, so it is caught here and moves the focus
        // to the Send button.
        if (NoModifiers(modifiers) && CurrentFocus() == editView) {
            bottomView->SendButton()->MakeFocus(true);
            return;
        }
        break;
    case B_ESCAPE:
        if (modifiers == 0 ||
            (modifiers == static_cast<int32>(B_NUM_LOCK) && CurrentFocus() != menuBar)) {
            // Asks for a regular close, so QuitRequested runs and reports the window's frame as
            // with any other way of closing.
            PostMessage(B_QUIT_REQUESTED);
            return;
        }
        break;
    default:
        break;
    }
    BWindow::DispatchMessage(message, target);
}

// Tells the contact list that the window is going and where it stood, and agrees to the closing in
// each case. The handlers for CHAT_CLOSE and B_CANCEL call it too.
bool ChatWindow::QuitRequested() {
    if (manager && manager->windowManager) {
        BMessage closed(WINDOW_USER_CLOSED);
        closed.AddInt32("wtype", WTYPE_CHAT);
        closed.AddInt32("uin", static_cast<int32>(uin));
        closed.AddRect("rect", Frame());
        closed.AddMessenger("window", BMessenger(this)); // which window it was
        SendToContactList(&closed);
    }
    return true;
}

void ChatWindow::MenusBeginning() {
    // Adding is offered only for someone who is not on the list yet.
    addContactItem->SetEnabled(!InContactList());
    const bool inInput = CurrentFocus() == editView;
    // With the focus on neither text pane, for example on the Send button, the edit items keep the
    // targets and states they had.
    if (!inInput && CurrentFocus() != textView) {
        BWindow::MenusBeginning();
        return;
    }
    // Copy and Select All work in whichever pane has the focus. Cut, Paste and Undo change text,
    // so they aim at the input and are disabled while the read-only conversation has the focus.
    BTextView* aimed = inInput ? static_cast<BTextView*>(editView) : textView;
    selectAllItem->SetTarget(aimed);
    copyItem->SetTarget(aimed);
    for (BMenuItem* item : {cutItem, pasteItem, undoItem}) {
        item->SetTarget(editView);
        item->SetEnabled(inInput);
    }
    BWindow::MenusBeginning();
}
