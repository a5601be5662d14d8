#pragma once
// BTextView: multi-line text, plain or styled, editable or read-only, over a
// QTextEdit. Everything at its interface is Be's: offsets count UTF-8 bytes,
// styles come as text_run_arrays of BFont and colour, lines are display
// lines (wrapped), points are view coordinates.
//
// The text lives in a QTextDocument owned by the view from construction, so
// text can be set and read before the view is in a window. The view scrolls
// inside its QTextEdit; a BScrollBar targeting it (a BScrollView around it)
// is kept in step with that scrolling, and ScrollTo() moves it.
//
// SetMaxBytes() limits what the user adds (typing, input methods, paste,
// drops): an addition that would pass the limit is refused, a paste is cut
// at a character boundary to fit. Text set by the program (SetText, Insert)
// is never cut, so nothing loaded is lost.

#include <memory>
#include <string>
#include <vector>

#include "View.h"

class QTextDocument;

struct text_run {
    int32 offset = 0; // where the run starts
    BFont font;
    rgb_color color = {0, 0, 0, 255};
};

// `count` runs, each lasting up to the next one's offset. Allocate with
// BTextView::AllocRunArray and release with BTextView::FreeRunArray: the runs
// hold fonts that must be constructed and destroyed.
struct text_run_array {
    int32 count;
    text_run runs[1];
};

// A range of bytes shown on a background colour of its own (search hits),
// apart from the text's runs.
struct text_highlight {
    int32 start = 0;
    int32 end = 0;
    rgb_color background = {255, 255, 0, 255};
};

namespace zplatform {
class TextViewPrivate;

// The bytes a text view keeps for `length` bytes of text: invalid UTF-8
// becomes U+FFFD, and CR LF, a lone CR and line or paragraph separators
// become '\n', so offsets into what was inserted can differ from offsets
// into the view.
// `storedOffsets[b]`, when asked for, is where byte b ends up (b = length
// included); a byte inside a character maps to that character's start.
std::string TextAsStored(const char* text, int32 length,
                         std::vector<int32>* storedOffsets = nullptr);
} // namespace zplatform

class BTextView : public BView {
public:
    BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode, uint32 flags);
    BTextView(BRect frame, const char* name, BRect textRect, const BFont* initialFont,
              const rgb_color* initialColor, uint32 resizingMode, uint32 flags);
    virtual ~BTextView();

    // ---- Text ----------------------------------------------------------------
    void SetText(const char* text, const text_run_array* runs = nullptr);
    void SetText(const char* text, int32 length, const text_run_array* runs = nullptr);
    // Inserts at the start of the selection, moving the caret past the text.
    void Insert(const char* text, const text_run_array* runs = nullptr);
    void Insert(const char* text, int32 length, const text_run_array* runs = nullptr);
    // Run offsets are relative to `offset`.
    void Insert(int32 offset, const char* text, int32 length, const text_run_array* runs = nullptr);
    // Deletes the selection, or the bytes from start to finish.
    void Delete();
    void Delete(int32 start, int32 finish);

    // The whole text as UTF-8 (valid until the next change).
    const char* Text() const;
    int32 TextLength() const;
    void GetText(int32 offset, int32 length, char* buffer) const;
    uchar ByteAt(int32 offset) const;

    // ---- Lines and points ------------------------------------------------------
    int32 CountLines() const;
    int32 CurrentLine() const;
    int32 LineAt(int32 offset) const;
    int32 LineAt(BPoint point) const;
    // Offset of the first byte of `line`; the text length past the last line.
    int32 OffsetAt(int32 line) const;
    // Offset of the character boundary nearest to point (view coordinates).
    int32 OffsetAt(BPoint point) const;
    // Top left of the character at offset, in view coordinates; height is
    // the height of its line.
    BPoint PointAt(int32 offset, float* height = nullptr) const;
    float LineHeight(int32 line = 0) const;
    float TextHeight(int32 startLine, int32 endLine) const;

    // ---- Selection and scrolling ------------------------------------------------
    virtual void Select(int32 startOffset, int32 endOffset);
    void SelectAll();
    void GetSelection(int32* start, int32* end) const;
    void ScrollToOffset(int32 offset);
    void ScrollToSelection();

    // ---- Styles -----------------------------------------------------------------
    // With a selection, restyles it (on a plain view, all text); with none,
    // sets the style of what is typed or inserted without runs next.
    void SetFontAndColor(const BFont* font, uint32 mode = B_FONT_ALL,
                         const rgb_color* color = nullptr);
    void SetFontAndColor(int32 startOffset, int32 endOffset, const BFont* font,
                         uint32 mode = B_FONT_ALL, const rgb_color* color = nullptr);
    void GetFontAndColor(int32 offset, BFont* font, rgb_color* color = nullptr) const;
    // Restyles start..end with runs whose offsets are relative to start.
    void SetRunArray(int32 startOffset, int32 endOffset, const text_run_array* runs);
    // The runs of start..end, offsets relative to start; free with FreeRunArray.
    text_run_array* RunArray(int32 startOffset, int32 endOffset, int32* length = nullptr) const;

    static text_run_array* AllocRunArray(int32 entryCount, int32* outSize = nullptr);
    static text_run_array* CopyRunArray(const text_run_array* orig, int32 countDelta = 0);
    static void FreeRunArray(text_run_array* array);

    // ---- Highlights (beyond Be's API) ------------------------------------------------
    // Replaces the highlighted ranges (an empty list removes them). They do
    // not change the runs, and they move with the text around them.
    void SetHighlights(const std::vector<text_highlight>& highlights);
    int32 CountHighlights() const;

    // ---- Behaviour ----------------------------------------------------------------
    void SetStylable(bool stylable);
    bool IsStylable() const;
    void MakeEditable(bool editable = true);
    bool IsEditable() const;
    void MakeSelectable(bool selectable = true);
    bool IsSelectable() const;
    void SetWordWrap(bool wrap);
    bool DoesWordWrap() const;
    void SetMaxBytes(int32 max);
    int32 MaxBytes() const;
    void SetDoesUndo(bool undo);
    bool DoesUndo() const;
    void SetAlignment(alignment flag);
    alignment Alignment() const;
    void SetTextRect(BRect rect);
    BRect TextRect() const;

    // ---- Editing commands -------------------------------------------------------------
    void Cut();
    void Copy();
    void Paste();
    void Undo();
    bool CanUndo() const;

    // ---- Hooks ----------------------------------------------------------------------------
    void MessageReceived(BMessage* message) override;
    void FrameResized(float newWidth, float newHeight) override;
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;
    void SetViewColor(rgb_color color) override;
    using BView::SetViewColor;
    void ScrollTo(BPoint where) override;
    using BView::ScrollTo;

protected:
    // Every insertion and deletion goes through these.
    virtual void InsertText(const char* text, int32 length, int32 offset,
                            const text_run_array* runs);
    virtual void DeleteText(int32 fromOffset, int32 toOffset);

    QWidget* CreateNativeWidget(QWidget* parent) override;
    void NativeWidgetCreated(QWidget* widget) override;

private:
    friend class zplatform::TextViewPrivate;
    void InitText(BRect textRect, const BFont* font, const rgb_color* color);

    std::unique_ptr<zplatform::TextViewPrivate> fText;
};
