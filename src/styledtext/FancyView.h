#pragma once
// FancyTextView: the read-only conversation view. Text goes in one statement
// at a time (a styled prefix, then parsed message text with its style runs);
// each statement reaches the text view in one insertion with one run array.
// The view remembers every run of its text, so link colours and markup sizes
// can be switched later, and keeps the link ranges for the hand cursor and
// clicks.

#include <Font.h>
#include <GenList.h>
#include <GraphicsDefs.h>
#include <TextView.h>

#include <functional>
#include <string>
#include <vector>

#include "TextElement.h"

class BScrollBar;
class ZManager;

// The colour of link text.
constexpr rgb_color kLinkColor = {25, 0, 225, 255};

// One run of the whole text, as it was first shown.
struct textRunStyle {
    int32 offset = 0; // absolute byte offset in the view's text
    BFont font;
    rgb_color color = {0, 0, 0, 255};
    bool fromMarkup = false; // size and colour obey the font-colours-and-sizes switch
    bool isLink = false;
};

// One clickable range of the text.
struct linkInfo {
    int32 offset = 0; // absolute byte offset of the first byte
    int32 length = 0;
    std::string url;
    bool hasUrl = false;

    void Set(int32 newOffset, int32 newLength, const char* newUrl);
    const char* Url() const { return hasUrl ? url.c_str() : nullptr; }
};

class FancyTextView : public BTextView {
public:
    FancyTextView(BRect frame, const char* name, ZManager* manager, BRect textRect,
                  uint32 resizingMode, uint32 flags);
    ~FancyTextView() override;

    // The statement buffer's size, counting the leading newline and a NUL:
    // a statement keeps at most kStatementSize - 2 bytes of its own text.
    static constexpr int32 kStatementSize = 2048;

    void SetBaseFontAndColor(const BFont& font, rgb_color color, bool apply);
    void ResetFontToBase();
    void ClearInsertStuff();

    void SetFontAttribute(uint16 face, bool on);
    void SetFontColor(rgb_color color);
    void SetFontColor(uint8 red, uint8 green, uint8 blue);
    void SetFontSize(float points);

    // Statement building; nothing shows until AddStatement.
    void InsertSomeText(const char* text);
    void AddStyledText(const char* text, GenList<zTextElement>* runs, bool fromMarkup);
    // A URL as a link of its own run (not markup built around it, so a URL
    // holding quotes or tags cannot show one target and open another), with
    // the description's markup and plain addresses on the line under it.
    void AddURLText(const std::string& url, const std::string& description);
    void AddStatement();

    void Clear();

    // While statements are held they are collected instead of shown, and
    // reach the text view in one insertion when released: a replay of
    // thousands of statements is laid out once, not once per statement.
    void HoldStatements();
    void ReleaseStatements();
    bool HoldsStatements() const { return holding; }

    void SetShowLinks(bool on);
    void SetShowFontColorSizes(bool on);
    void SetAutoScrollEnabled(bool on) { autoScroll = on; }
    bool ShowsLinks() const { return showLinks; }
    bool ShowsFontColorSizes() const { return showFontColorSizes; }
    bool IsEmpty() const { return isEmpty; }
    // Where the text of the next statement will begin (after its leading
    // newline), counting held statements.
    int32 NextStatementStart() const { return EndOffset() + LeadLength(); }

    void ScrollToBottom();
    // Opens an "http://" or "https://" target with the web handler, a "mailto:"
    // one with the mail handler; other schemes are ignored. A link handler, when
    // set, is asked first and keeps the targets it answers true for.
    void Open(const char* url);
    void SetLinkHandler(std::function<bool(const char*)> handler) {
        linkHandler = std::move(handler);
    }

    void MouseMoved(BPoint point, uint32 transit, const BMessage* message) override;
    void MouseDown(BPoint point) override;

    // For tests and the history window: what the view remembers.
    const GenList<linkInfo>& Links() const { return links; }
    const GenList<textRunStyle>& AllRuns() const { return allRuns; }
    // The link range at a text offset, or null.
    const linkInfo* LinkAt(int32 offset);

    static int32 StrLen(const char* text);
    static void MakeRGBColor(const zColor& from, rgb_color& to);

protected:
    void InsertText(const char* text, int32 length, int32 offset,
                    const text_run_array* runs) override;

private:
    // Where the next statement goes: the end of the shown and held text.
    int32 EndOffset() const { return TextLength() + static_cast<int32>(heldText.size()); }
    // 1 when the statement will start with a newline (the view holds text).
    int32 LeadLength() const { return EndOffset() > 0 ? 1 : 0; }
    void ShowHeldStatements();
    void InsertWithRuns(const std::string& text, const std::vector<text_run>& runs);
    // Bytes the statement may still take.
    int32 StatementRoom() const;
    void AppendPending(const char* text, int32 length);
    void AddPendingRun(int32 offset, const BFont& font, rgb_color color);
    void AddRecordedRun(int32 offset, const BFont& font, rgb_color color, bool fromMarkup,
                        bool isLink);
    void CloseLink(linkInfo& open, int32 end);
    BScrollBar* VerticalBar();
    void SelectNothingInPlace();
    void ApplyBaseStyle();
    bool IsAtBottom(bool needBar);
    // The run as it should show now, given the two switches.
    void StyleForNow(const textRunStyle& run, BFont& font, rgb_color& color) const;
    void RebuildLinks();
    void RebuildStyles();
    void ApplyBatch(int32 start, int32 end, const text_run* first, int32 count);

    bool isEmpty = true;
    BFont baseFont;
    rgb_color baseColor = {0, 0, 0, 255};
    int32 runStart = 0;
    BFont currentFont;
    rgb_color currentColor = {0, 0, 0, 255};
    BScrollBar* scrollBar = nullptr;
    bool showFontColorSizes = true;
    bool showLinks = true;
    bool autoScroll = true;
    GenList<text_run> pendingRuns;
    GenList<textRunStyle> allRuns;
    GenList<linkInfo> links;
    int32 pendingLength = 0;
    std::string pending; // statement text, without its leading newline
    bool holding = false;
    std::string heldText;           // held statements, each with its leading newline
    std::vector<text_run> heldRuns; // their runs, offsets from the start of heldText
    bool styleChanged = false;
    bool handCursorShown = false;
    bool viewStyleIsBase = false; // the view's style for new text is the base one
    ZManager* manager;
    std::function<bool(const char*)> linkHandler;
};
