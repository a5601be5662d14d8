/*
 * Implements a styled text view on a QTextDocument that exists for the view's whole life, with a
 * QTextEdit attached while the view has a widget. Callers count in UTF-8 bytes and Qt in UTF-16
 * units, so calls convert through tables of byte and line starts per block; a text change cuts the
 * tables back to the block it touched. Program text is decoded and inserted straight into the
 * document, while typing and pasting pass through the editor subclass, which enforces the byte
 * limit. Widgets must let go of the document before the view deletes it.
 */
#include "TextView.h"

#include <AppDefs.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "InterfacePrivate.h"
#include "ScrollBar.h"

namespace zplatform {
namespace {

// Character formats carry the Be font they were made from, so that runs read
// back are the runs that were set.
enum FormatProperty {
    // Numbered above UserProperty, the range Qt leaves to applications, so they cannot collide
    // with the properties setFont writes.
    kFamily = QTextFormat::UserProperty + 1,
    kStyle,
    kSize,
    kFace,
};

constexpr char16_t kParagraphSeparator = 0x2029;

// UTF-8 bytes of one UTF-16 unit as the view counts them: a block break is
// the single '\n' it stands for, a surrogate pair is four bytes on its high half.
inline int32 Utf8Units(char16_t c) {
    if (c < 0x80) {
        return 1;
    }
    if (c < 0x800) {
        return 2;
    }
    // Tested ahead of the three-byte default, which U+2029 would otherwise fall under.
    if (c == kParagraphSeparator) {
        return 1;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
        return 4;
    }
    // The high half has already counted all four bytes of the pair.
    if (c >= 0xDC00 && c <= 0xDFFF) {
        return 0;
    }
    return 3;
}

int32 Utf8Length(const QString& text, int from = 0, int to = -1) {
    // `from` and `to` are UTF-16 indexes, and a negative or too large `to` means the end of the
    // text. "aé€" counts 1 + 2 + 3 = 6 bytes.
    if (to < 0 || to > text.size()) {
        to = static_cast<int>(text.size());
    }
    int32 bytes = 0;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    for (int i = from; i < to; ++i) {
        bytes += Utf8Units(units[i]);
    }
    return bytes;
}

// Index in `text` of the character that holds byte `bytes` (counted from 0);
// a byte inside a character gives that character's start.
int IndexOfByte(const QString& text, int32 bytes) {
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    int32 seen = 0;
    for (int i = 0; i < text.size(); ++i) {
        const int32 size = Utf8Units(units[i]);
        if (size == 0) {
            continue;
        }
        // For byte 2 of "aé€", "a" ends at 1 and "é" would end at 3, so the answer is index 1. A
        // byte at or past the end gives the size of the text.
        if (seen + size > bytes) {
            return i;
        }
        seen += size;
    }
    return static_cast<int>(text.size());
}

// Decodes UTF-8 for the document. Invalid bytes become U+FFFD, and the
// characters the document would take for block or frame breaks become '\n'
// (CR LF one '\n') or U+FFFD, so that the byte count of what is stored is
// always known.
// `indexOfByte[b]` is the index of the character holding source byte b.
QString DecodeUtf8(const char* text, int32 length, std::vector<int>* indexOfByte) {
    QString out;
    out.reserve(length);
    if (indexOfByte) {
        // One entry more than there are bytes, so that the end offset can be looked up as well.
        indexOfByte->assign(static_cast<size_t>(length) + 1, 0);
    }
    const uchar* bytes = reinterpret_cast<const uchar*>(text);
    int32 i = 0;
    while (i < length) {
        const uchar lead = bytes[i];
        int32 size = 1;
        char32_t code = 0xFFFD;
        if (lead < 0x80) {
            code = lead;
        } else {
            // C0, C1, F5 and above, and stray continuation bytes cannot start a character. They
            // get 0 here, keep size 1 and become one U+FFFD each.
            const int32 need = lead >= 0xF0 && lead <= 0xF4   ? 4
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                                                              : 0;
            bool valid = need > 0;
            // The mask leaves the lead byte's share of the code; continuation bytes add six bits
            // each. E2 82 AC goes through 0x02 and 0x82 to 0x20AC.
            char32_t value = need == 4 ? lead & 0x07 : need == 3 ? lead & 0x0F : lead & 0x1F;
            int32 taken = 1; // a broken sequence is replaced as one character
            // Stops at the first missing or wrong byte. E2 82 41 ends with taken at 2, so those
            // two bytes become one U+FFFD and 0x41 is then read as a character of its own.
            for (int32 k = 1; valid && k < need; ++k) {
                valid = i + k < length && (bytes[i + k] & 0xC0) == 0x80;
                if (valid) {
                    value = (value << 6) | (bytes[i + k] & 0x3F);
                    taken = k + 1;
                }
            }
            // The lead byte alone does not rule out overlong forms and surrogates. E0 80 AF
            // decodes to 0x2F, which is below 0x800, so its three bytes become one U+FFFD.
            if (valid && need == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) {
                valid = false;
            }
            // The same check for four bytes: F4 90 80 80 gives 0x110000, past the last code point.
            if (valid && need == 4 && (value < 0x10000 || value > 0x10FFFF)) {
                valid = false;
            }
            if (valid) {
                size = need;
                code = value;
            } else if (need > 0) {
                size = taken;
            }
        }
        // Both source bytes then map to the one '\n' that is stored.
        if (code == '\r' && i + 1 < length && bytes[i + 1] == '\n') {
            size = 2;
        }
        if (code == '\r' || code == 0x2028 || code == 0x2029) {
            code = '\n';
        } else if (code == 0xFDD0 || code == 0xFDD1) {
            code = 0xFFFD;
        }
        // Done before the append, while out.size() is still the index of the character about to be
        // added. "aéb" gives 0, 1, 1, 2 and, for the end, 3.
        if (indexOfByte) {
            std::fill(indexOfByte->begin() + i, indexOfByte->begin() + i + size,
                      static_cast<int>(out.size()));
        }
        // Such a character takes two units, so the indexes after it move on by two.
        if (code >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(code)));
            out.append(QChar(QChar::lowSurrogate(code)));
        } else {
            out.append(QChar(static_cast<char16_t>(code)));
        }
        i += size;
    }
    if (indexOfByte) {
        (*indexOfByte)[static_cast<size_t>(length)] = static_cast<int>(out.size());
    }
    return out;
}

QTextCharFormat FormatFor(const BFont& font, rgb_color color) {
    QTextCharFormat format;
    // The QFont is what Qt draws with. The Be names, size and face are stored beside it because
    // reading them back from a QFont need not give the same values.
    format.setFont(font.ToQFont(), QTextCharFormat::FontPropertiesAll);
    format.setForeground(QColor(color.red, color.green, color.blue));
    font_family family;
    font_style style;
    font.GetFamilyAndStyle(&family, &style);
    format.setProperty(kFamily, QString::fromUtf8(family));
    format.setProperty(kStyle, QString::fromUtf8(style));
    format.setProperty(kSize, static_cast<double>(font.Size()));
    format.setProperty(kFace, static_cast<int>(font.Face()));
    return format;
}

BFont FontOf(const QTextCharFormat& format) {
    // A format without the Be properties gives a default BFont.
    BFont font;
    if (format.hasProperty(kFamily)) {
        font_family family = {};
        font_style style = {};
        std::strncpy(family, format.stringProperty(kFamily).toUtf8().constData(),
                     B_FONT_FAMILY_LENGTH);
        std::strncpy(style, format.stringProperty(kStyle).toUtf8().constData(),
                     B_FONT_FAMILY_LENGTH);
        font.SetFamilyAndStyle(family, style);
        font.SetSize(static_cast<float>(format.doubleProperty(kSize)));
        font.SetFace(static_cast<uint16>(format.intProperty(kFace)));
    }
    return font;
}

rgb_color ColorOf(const QTextCharFormat& format) {
    if (!format.hasProperty(QTextFormat::ForegroundBrush)) {
        // Without a foreground of its own, text counts as black. The alpha is reported as 255
        // because FormatFor does not store one.
        return {0, 0, 0, 255};
    }
    const QColor c = format.foreground().color();
    return {static_cast<uint8>(c.red()), static_cast<uint8>(c.green()),
            static_cast<uint8>(c.blue()), 255};
}

// Takes over the font properties named by mode and, when given, the colour.
QTextCharFormat Merged(const QTextCharFormat& base, const BFont* font, uint32 mode,
                       const rgb_color* color) {
    // Starts from the base font so that properties outside mode survive; a null font changes
    // nothing and a null colour keeps the base's. The format is built anew, so other properties of
    // the base are not carried over.
    BFont merged = FontOf(base);
    if (font) {
        merged.CopyProperties(*font, mode);
    }
    return FormatFor(merged, color ? *color : ColorOf(base));
}

} // namespace

std::string TextAsStored(const char* text, int32 length, std::vector<int32>* storedOffsets) {
    // Gives the bytes the view would hold for this text. storedOffsets translates each source
    // offset, the end included, into an offset in the result, so an empty text still gets one
    // entry.
    if (!text || length <= 0) {
        if (storedOffsets) {
            storedOffsets->assign(1, 0);
        }
        return {};
    }
    // Plain ASCII without carriage returns is kept as it is.
    const bool asIs = std::all_of(text, text + length,
                                  [](char c) { return static_cast<uchar>(c) < 0x80 && c != '\r'; });
    if (asIs) {
        if (storedOffsets) {
            storedOffsets->resize(static_cast<size_t>(length) + 1);
            // Every byte is its own character here, so each offset maps to itself.
            std::iota(storedOffsets->begin(), storedOffsets->end(), 0);
        }
        return std::string(text, static_cast<size_t>(length));
    }
    std::vector<int> indexOfByte;
    const QString decoded = DecodeUtf8(text, length, &indexOfByte);
    if (storedOffsets) {
        // Byte offset of every character of the decoded text.
        std::vector<int32> startOf(static_cast<size_t>(decoded.size()) + 1, 0);
        const char16_t* units = reinterpret_cast<const char16_t*>(decoded.constData());
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            startOf[static_cast<size_t>(i) + 1] =
                startOf[static_cast<size_t>(i)] + Utf8Units(units[i]);
        }
        // Chains two maps: source byte to character, then character to stored byte. For the bytes
        // FF 62 the characters are U+FFFD and "b", which start at 0 and 3, so the offsets 0, 1 and
        // 2 become 0, 3 and 4.
        storedOffsets->resize(indexOfByte.size());
        for (size_t b = 0; b < indexOfByte.size(); ++b) {
            (*storedOffsets)[b] = startOf[static_cast<size_t>(indexOfByte[b])];
        }
    }
    const QByteArray utf8 = decoded.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

// The QTextEdit behind a text view: it refuses additions past the view's byte
// limit and keeps the view's scroll bars and caches in step.
class TextEditWidget : public QTextEdit {
public:
    TextEditWidget(TextViewPrivate* text, QWidget* parent) : QTextEdit(parent), fText(text) {}
    ~TextEditWidget() override;
    void Detach();
    void SetMargins(int left, int top, int right, int bottom) {
        setViewportMargins(left, top, right, bottom);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Null once the widget is detached. The widget can outlive the view, so the overrides that use
    // this test it first.
    TextViewPrivate* fText;
    // The size last passed on to QTextEdit. It starts as the invalid QSize(), so the first real
    // resize is let through.
    QSize fLaidOutSize;
};

// Holds a view's document, settings, selection and caches. In the methods here an "offset" is a
// UTF-8 byte offset as callers use it, and a "position" is a UTF-16 position in the document;
// PositionOf and OffsetOf are the way between the two. The document is owned here and only lent to
// the editors.
class TextViewPrivate {
public:
    TextViewPrivate(BTextView* view, BRect textRect) : fView(view), fTextRect(textRect) {
        fDocument = new QTextDocument();
        fDocument->setDocumentMargin(0);
        fDocument->setUndoRedoEnabled(false);
        // A view may be built on another thread, but its editor will use the document on the
        // application's thread. The move has to be made from the thread that owns the document,
        // which is this one.
        if (QCoreApplication::instance() &&
            fDocument->thread() != QCoreApplication::instance()->thread()) {
            fDocument->moveToThread(QCoreApplication::instance()->thread());
        }
        // Direct: the caches must be stale the moment the text changes, on
        // whichever thread changed it.
        QObject::connect(
            fDocument, &QTextDocument::contentsChange, fDocument,
            [this](int position, int, int) { TextChanged(position); }, Qt::DirectConnection);
        // The document reports changes only once it has a layout.
        fDocument->documentLayout();
        // A QTextCursor is adjusted by the document on every edit, so the selection stays on its
        // text when something before it changes.
        fSelection = QTextCursor(fDocument);
        UpdateDocumentWidth();
    }

    ~TextViewPrivate() { delete fDocument; }

    // ---- Caches ------------------------------------------------------------------
    void TextChanged(int position) {
        // Blocks before the change keep their entries. A change in block 3 leaves byte starts 0 to
        // 3, since block 3 still begins where it did, and line starts 0 to 2. The rest is counted
        // again when asked for.
        const int block = fDocument->findBlock(position).blockNumber();
        const size_t keep = static_cast<size_t>(std::max(block, 0));
        if (fBlockStarts.size() > keep + 1) {
            fBlockStarts.resize(keep + 1);
        }
        if (fLineStarts.size() > keep) {
            fLineStarts.resize(keep);
        }
        fLengthValid = false;
        fTextValid = false;
    }

    // A new width moves line breaks but no bytes, so the byte tables stay.
    void LayoutChanged() { fLineStarts.clear(); }

    // Byte offset of the first byte of block `number`.
    int32 BlockStart(int number) {
        if (fBlockStarts.empty()) {
            fBlockStarts.push_back(0);
        }
        // Extends the running sum as far as the requested block. The 1 added is the newline
        // between blocks: in "ab\nc" block 1 starts at 0 + 2 + 1 = 3.
        while (static_cast<int>(fBlockStarts.size()) <= number) {
            const QTextBlock previous =
                fDocument->findBlockByNumber(static_cast<int>(fBlockStarts.size()) - 1);
            fBlockStarts.push_back(fBlockStarts.back() + Utf8Length(previous.text()) + 1);
        }
        return fBlockStarts[static_cast<size_t>(number)];
    }

    int32 Length() {
        if (!fLengthValid) {
            const QTextBlock last = fDocument->lastBlock();
            // No newline is added after the last block, so "ab\nc" gives 3 + 1 = 4 and an empty
            // document 0.
            fLength = BlockStart(last.blockNumber()) + Utf8Length(last.text());
            fLengthValid = true;
        }
        return fLength;
    }

    int32 ClampOffset(int32 offset) { return std::clamp(offset, 0, Length()); }

    int PositionOf(int32 offset) {
        if (offset <= 0) {
            return 0;
        }
        if (offset >= Length()) {
            // characterCount includes the separator that Qt keeps at the end of the last block, so
            // the last position is one less.
            return fDocument->characterCount() - 1;
        }
        // The block whose start is the last one not after offset.
        const int count = fDocument->blockCount();
        int low = 0;
        int high = count - 1;
        while (low < high) {
            // Rounded up: with low and high next to each other, rounding down would pick low again
            // and the loop would not end.
            const int middle = (low + high + 1) / 2;
            if (BlockStart(middle) <= offset) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        const QTextBlock block = fDocument->findBlockByNumber(low);
        // An offset on the newline itself gives the end of its block, and one inside a character
        // gives that character's start.
        return block.position() + IndexOfByte(block.text(), offset - BlockStart(low));
    }

    int32 OffsetOf(int position) {
        const QTextBlock block = fDocument->findBlock(position);
        if (!block.isValid()) {
            // A position past the document counts as the end of the text.
            return Length();
        }
        return BlockStart(block.blockNumber()) +
               Utf8Length(block.text(), 0, position - block.position());
    }

    const QByteArray& Utf8() {
        if (!fTextValid) {
            // toPlainText would turn no-break spaces into plain ones, two bytes into one, and the
            // bytes would no longer match the counted offsets. The cached array is rebuilt by the
            // first call after a change, so references and pointers into it do not outlast an
            // edit.
            QString raw = fDocument->toRawText();
            raw.replace(QChar(kParagraphSeparator), QChar('\n'));
            fUtf8 = raw.toUtf8();
            fTextValid = true;
        }
        return fUtf8;
    }

    // Display lines of block `number` (a block always takes at least one).
    int LinesOf(const QTextBlock& block) {
        fDocument->documentLayout()->blockBoundingRect(block); // lays it out
        const QTextLayout* layout = block.layout();
        return layout ? std::max(layout->lineCount(), 1) : 1;
    }

    // First display line of block `number`; number == blockCount gives the total.
    int32 LineStart(int number) {
        if (fLineStarts.empty()) {
            fLineStarts.push_back(0);
        }
        // Blocks of 2 and 3 display lines give the starts 0, 2 and 5, the last being the total.
        while (static_cast<int>(fLineStarts.size()) <= number) {
            const QTextBlock previous =
                fDocument->findBlockByNumber(static_cast<int>(fLineStarts.size()) - 1);
            fLineStarts.push_back(fLineStarts.back() + LinesOf(previous));
        }
        return fLineStarts[static_cast<size_t>(number)];
    }

    int32 LineCount() { return LineStart(fDocument->blockCount()); }

    int32 LineOfPosition(int position) {
        const QTextBlock block = fDocument->findBlock(position);
        if (!block.isValid()) {
            return std::max(LineCount() - 1, 0);
        }
        // Called for its side effect: Qt lays blocks out lazily, and the line lookup below needs
        // the lines to exist.
        LinesOf(block);
        const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
        return LineStart(block.blockNumber()) + (line.isValid() ? line.lineNumber() : 0);
    }

    // Block and line inside it of display line `line` (clamped to the text).
    std::pair<QTextBlock, int> FindLine(int32 line) {
        const int count = fDocument->blockCount();
        int low = 0;
        int high = count - 1;
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            // The search of PositionOf, made over display lines.
            if (LineStart(middle) <= line) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        const QTextBlock block = fDocument->findBlockByNumber(low);
        const int inside = std::min(line - LineStart(low), LinesOf(block) - 1);
        return {block, std::max(inside, 0)};
    }

    // ---- Geometry --------------------------------------------------------------------
    QPointF ScrollOffset() const {
        if (!fEdit) {
            return QPointF(0, 0);
        }
        return QPointF(fEdit->horizontalScrollBar()->value(), fEdit->verticalScrollBar()->value());
    }

    QPointF ToDocument(BPoint point) const {
        // With the text rectangle's top at 4 and the editor scrolled by 100, a point at y 10 is at
        // 106 in the document. ToView is the exact reverse, so the two must change together.
        return QPointF(point.x - fTextRect.left, point.y - fTextRect.top) + ScrollOffset();
    }

    BPoint ToView(QPointF point) const {
        const QPointF p = point - ScrollOffset();
        return BPoint(static_cast<float>(p.x() + fTextRect.left),
                      static_cast<float>(p.y() + fTextRect.top));
    }

    void UpdateDocumentWidth() {
        if (fEdit) {
            return; // the editor sets the width from its viewport
        }
        // The 1 turns a Be width into a pixel count; a width of -1 tells the document not to wrap.
        fDocument->setTextWidth(fWrap ? fTextRect.Width() + 1 : -1);
        LayoutChanged();
    }

    void ApplyMargins() {
        if (!fEdit) {
            return;
        }
        const BRect bounds = fView->Bounds();
        // The right margin is the gap between the text rectangle and the view's edge: bounds
        // ending at 299 and a rectangle ending at 289 leave 10. A rectangle reaching past the edge
        // gets no margin.
        fEdit->SetMargins(static_cast<int>(fTextRect.left), static_cast<int>(fTextRect.top),
                          std::max(0, static_cast<int>(bounds.right - fTextRect.right)), 0);
        LayoutChanged();
    }

    // The character format of a run; the few styles of a conversation are
    // made once each.
    QTextCharFormat RunFormat(const text_run& run) {
        for (const CachedFormat& cached : fFormats) {
            if (cached.color == run.color && cached.font == run.font) {
                return cached.format;
            }
        }
        // A hit does not reorder the list, so the format added first is the one that goes when a
        // new style finds 16 in place.
        if (fFormats.size() >= kCachedFormats) {
            fFormats.erase(fFormats.begin());
        }
        fFormats.push_back({run.font, run.color, FormatFor(run.font, run.color)});
        return fFormats.back().format;
    }

    // A hidden editor learns its viewport's width only when it is shown, so
    // text inserted before then would be laid out twice: at a guessed width
    // now and at the real one on showing. The pending resizes of the editor
    // (which places the viewport) and of the viewport (which sets the
    // document's width) are handed over now instead.
    void SettleHiddenEditor() {
        // Widgets may be sent events only on their own thread, so an insert from another thread
        // skips this.
        if (!fEdit || fEdit->thread() != QThread::currentThread()) {
            return;
        }
        // The editor comes first, because its resize gives the viewport the size that is then read
        // for the viewport's own event.
        for (QWidget* widget : {static_cast<QWidget*>(fEdit.data()), fEdit->viewport()}) {
            if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
                // Cleared before sending, so that showing the widget does not deliver the same
                // resize again.
                widget->setAttribute(Qt::WA_PendingResizeEvent, false);
                QResizeEvent resize(widget->size(), QSize());
                QCoreApplication::sendEvent(widget, &resize);
            }
        }
    }

    // ---- Highlights ---------------------------------------------------------------------
    void ApplyHighlights() {
        if (!fEdit) {
            return;
        }
        // Extra selections are painted over the text and are not part of its formats, so
        // highlights do not turn up in RunArray. The call replaces the whole earlier set.
        QList<QTextEdit::ExtraSelection> selections;
        selections.reserve(static_cast<qsizetype>(fHighlights.size()));
        for (size_t i = 0; i < fHighlights.size(); ++i) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = fHighlights[i];
            selection.format.setBackground(fHighlightColors[i]);
            selections.push_back(selection);
        }
        fEdit->setExtraSelections(selections);
    }

    // ---- Selection ----------------------------------------------------------------------
    QTextCursor Cursor() const { return fEdit ? fEdit->textCursor() : fSelection; }
    void SetCursor(const QTextCursor& cursor) {
        fSelection = cursor;
        if (fEdit) {
            fEdit->setTextCursor(cursor);
        }
    }

    int32 SelectedBytes() {
        const QTextCursor c = Cursor();
        return OffsetOf(c.selectionEnd()) - OffsetOf(c.selectionStart());
    }

    // How many bytes the user may still add, replacing the selection.
    int32 Room() {
        // With a limit of 100, a length of 98 and 5 bytes selected, 7 may be added. Text inserted
        // by the program is not held to the limit, so the sum can be negative, which counts as no
        // room.
        const int64 room = static_cast<int64>(fMaxBytes) - Length() + SelectedBytes();
        return static_cast<int32>(std::clamp<int64>(room, 0, INT32_MAX));
    }

    // ---- Scroll bars ------------------------------------------------------------------------
    void SyncScrollBar(orientation which) {
        if (!fEdit || fSyncing) {
            return;
        }
        BScrollBar* bar = fView->ScrollBar(which);
        if (!bar) {
            return;
        }
        QScrollBar* native =
            which == B_VERTICAL ? fEdit->verticalScrollBar() : fEdit->horizontalScrollBar();
        // If setting the view's bar moves the native bar, its valueChanged signal leads back here;
        // the flag ends that loop.
        fSyncing = true;
        bar->SetRange(static_cast<float>(native->minimum()), static_cast<float>(native->maximum()));
        const float page = static_cast<float>(native->pageStep());
        const float total = static_cast<float>(native->maximum() - native->minimum()) + page;
        // A page of 200 over a range of 0 to 600 gives 200 / 800, a quarter. With nothing to
        // measure the whole text counts as visible.
        bar->SetProportion(total > 0 ? page / total : 1.0f);
        bar->SetSteps(static_cast<float>(native->singleStep()), page);
        bar->SetValue(static_cast<float>(native->value()));
        fSyncing = false;
    }

    struct CachedFormat {
        BFont font;
        rgb_color color;
        QTextCharFormat format;
    };
    static constexpr size_t kCachedFormats = 16;

    // A widget of this view is going away (the view left its window):
    // its selection stays with the view.
    void WidgetGone(TextEditWidget* widget) {
        // A widget given up earlier may be deleted after a new one was made; its old selection
        // must not replace the current one.
        if (fEdit == widget) {
            fSelection = widget->textCursor();
            fEdit = nullptr;
        }
    }

    BTextView* fView;
    QTextDocument* fDocument;
    // Every widget made for this view that still exists; the view's widget
    // is deleted later than the view lets go of it.
    std::vector<QPointer<TextEditWidget>> fWidgets;
    std::vector<CachedFormat> fFormats;
    QPointer<TextEditWidget> fEdit;
    QTextCursor fSelection;
    // The style for text inserted without runs and for typing at a bare caret. In a view that is
    // not stylable it is the one style for inserted text.
    QTextCharFormat fNullStyle;
    BRect fTextRect;
    // Entry i is where block i starts, in bytes here and in display lines below. Both hold only
    // the blocks counted so far, so read them through BlockStart and LineStart.
    std::vector<int32> fBlockStarts;
    std::vector<int32> fLineStarts;
    std::vector<QTextCursor> fHighlights;
    std::vector<QColor> fHighlightColors;
    QByteArray fUtf8;
    int32 fLength = 0;
    bool fLengthValid = false;
    bool fTextValid = false;
    int32 fMaxBytes = INT32_MAX;
    bool fStylable = false;
    bool fEditable = true;
    bool fSelectable = true;
    bool fWrap = true;
    bool fUndo = false;
    bool fSyncing = false;
    alignment fAlignment = B_ALIGN_LEFT;
};

TextEditWidget::~TextEditWidget() {
    // Done in this destructor, while the base class and its scroll bars still exist.
    Detach();
}

void TextEditWidget::Detach() {
    // No more signals into the view: it is done with this widget.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    QObject::disconnect(verticalScrollBar(), nullptr, nullptr, nullptr);
    QObject::disconnect(horizontalScrollBar(), nullptr, nullptr, nullptr);
    if (fText) {
        // Reads the widget's cursor, so the widget must still have the view's document at this
        // point.
        fText->WidgetGone(this);
        fText = nullptr;
    }
}

void TextEditWidget::keyPressEvent(QKeyEvent* event) {
    // Works out how many bytes the key would add before Qt sees it. Keys without printable text,
    // such as arrows and Delete, and those held with Control or Meta add nothing here and go
    // through even when the view is full.
    if (fText && !isReadOnly()) {
        int32 adds = 0;
        const QString text = event->text();
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Tab) {
            adds = 1;
        } else if (!text.isEmpty() && text.at(0).isPrint() &&
                   !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            adds = Utf8Length(text);
        }
        if (adds > fText->Room()) {
            // Accepted although nothing is inserted, so that the key does not travel on to the
            // parent widget.
            event->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void TextEditWidget::inputMethodEvent(QInputMethodEvent* event) {
    // Only committed text enters the document; the preedit text is still being composed and is not
    // counted.
    if (fText && Utf8Length(event->commitString()) > fText->Room()) {
        // Passes on the same event without its commit string, so the display of the composition
        // stays in step while the text is refused.
        QInputMethodEvent refused(event->preeditString(), event->attributes());
        QTextEdit::inputMethodEvent(&refused);
        return;
    }
    QTextEdit::inputMethodEvent(event);
}

void TextEditWidget::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText() || isReadOnly()) {
        return;
    }
    QString text = source->text();
    if (fText) {
        const int32 room = fText->Room();
        // A paste is shortened where a key press is refused. With room for 4 bytes, "aé€" is cut
        // to "aé": byte 4 lies inside "€", whose index is 2.
        int cut = IndexOfByte(text, room);
        text.truncate(cut);
    }
    if (!text.isEmpty()) {
        // Replaces the selection, whose bytes Room has already counted as free.
        textCursor().insertText(text);
        ensureCursorVisible();
    }
}

void TextEditWidget::showEvent(QShowEvent* event) {
    // Qt brings the caret into view when an editor is first shown; a text
    // view keeps the place it was scrolled to while hidden.
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    QTextEdit::showEvent(event);
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
}

void TextEditWidget::resizeEvent(QResizeEvent* event) {
    // (Called for the viewport's resizes.) Qt lays out the whole document
    // again on every one, even one that repeats the size.
    if (event->size() == fLaidOutSize) {
        return;
    }
    fLaidOutSize = event->size();
    QTextEdit::resizeEvent(event);
    // A resize can move line breaks without a change of text, so no contentsChange would drop the
    // line table.
    if (fText) {
        fText->LayoutChanged();
    }
}

} // namespace zplatform

using zplatform::TextViewPrivate;

// ---- Construction ------------------------------------------------------------------

BTextView::BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode,
                     uint32 flags)
    : BView(frame, name, resizingMode, flags | B_FRAME_EVENTS) {
    InitText(textRect, nullptr, nullptr);
}

BTextView::BTextView(BRect frame, const char* name, BRect textRect, const BFont* initialFont,
                     const rgb_color* initialColor, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags | B_FRAME_EVENTS) {
    InitText(textRect, initialFont, initialColor);
}

void BTextView::InitText(BRect textRect, const BFont* font, const rgb_color* color) {
    fText = std::make_unique<TextViewPrivate>(this, textRect);
    // Without a font given, text takes the view's own. The document's default font is set as well,
    // because LineHeight measures an empty view with it.
    BFont viewFont;
    GetFont(&viewFont);
    const rgb_color black = {0, 0, 0, 255};
    fText->fNullStyle = zplatform::FormatFor(font ? *font : viewFont, color ? *color : black);
    fText->fDocument->setDefaultFont((font ? *font : viewFont).ToQFont());
}

BTextView::~BTextView() {
    // Goes through all surviving widgets, not just the current one, since earlier ones can still
    // hold the document. Detach must come first: it cuts the signals whose handlers use fText and
    // saves the cursor, which setDocument would replace.
    for (zplatform::TextEditWidget* edit : fText->fWidgets) {
        if (edit) {
            edit->Detach();
            edit->setDocument(nullptr); // the document goes with the view
        }
    }
}

QWidget* BTextView::CreateNativeWidget(QWidget* parent) {
    auto* edit = new zplatform::TextEditWidget(fText.get(), parent);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setAcceptRichText(false);
    edit->setDocument(fText->fDocument);
    edit->setTabChangesFocus(false);
    // Set before the setters below are called, as they reach the widget through it.
    fText->fEdit = edit;
    // Drops the entries of deleted widgets, so the list does not grow each time the view gets a
    // new one.
    std::erase_if(fText->fWidgets, [](const auto& widget) { return widget.isNull(); });
    fText->fWidgets.push_back(edit);
    // Must follow setDocument, as a cursor is valid only for the document it was made from. The
    // signals that copy the editor's cursor into fSelection are connected later, in
    // NativeWidgetCreated, so the setup here cannot overwrite the saved selection.
    edit->setTextCursor(fText->fSelection);
    if (!fText->fSelection.hasSelection()) {
        // (With a selection this would restyle the selected text.)
        edit->setCurrentCharFormat(fText->fNullStyle);
    }
    // These setters store the value they are given and pass it to the widget, so calling them with
    // the stored values brings a new widget up to date.
    MakeEditable(fText->fEditable);
    SetWordWrap(fText->fWrap);
    SetAlignment(fText->fAlignment);
    SetViewColor(ViewColor());
    return edit;
}

void BTextView::NativeWidgetCreated(QWidget* widget) {
    auto* edit = static_cast<zplatform::TextEditWidget*>(widget);
    TextViewPrivate* text = fText.get();
    fText->ApplyMargins();
    auto keepSelection = [text, edit] {
        // A replaced widget that is still alive must not write its cursor over the current one's.
        if (text->fEdit == edit) {
            text->fSelection = edit->textCursor();
        }
    };
    QObject::connect(edit, &QTextEdit::cursorPositionChanged, edit, keepSelection);
    QObject::connect(edit, &QTextEdit::selectionChanged, edit, keepSelection);
    for (QScrollBar* bar : {edit->verticalScrollBar(), edit->horizontalScrollBar()}) {
        const orientation which = bar == edit->verticalScrollBar() ? B_VERTICAL : B_HORIZONTAL;
        QObject::connect(bar, &QScrollBar::rangeChanged, edit,
                         [text, which] { text->SyncScrollBar(which); });
        QObject::connect(bar, &QScrollBar::valueChanged, edit,
                         [text, which] { text->SyncScrollBar(which); });
    }
    // Changes made before the signals were connected went unseen, so both bars are brought up to
    // date once by hand.
    fText->SyncScrollBar(B_VERTICAL);
    fText->SyncScrollBar(B_HORIZONTAL);
    fText->ApplyHighlights();
}

// ---- Text --------------------------------------------------------------------------------

void BTextView::SetText(const char* text, const text_run_array* runs) {
    SetText(text, text ? static_cast<int32>(std::strlen(text)) : 0, runs);
}

void BTextView::SetText(const char* text, int32 length, const text_run_array* runs) {
    const int32 old = TextLength();
    if (old > 0) {
        DeleteText(0, old);
    }
    // A null text or a length of 0 or less just clears the view; here a negative length does not
    // mean "up to the terminator" as it does in Insert.
    if (text && length > 0) {
        InsertText(text, length, 0, runs);
    }
    // Without this the user could undo back into the text that was replaced.
    fText->fDocument->clearUndoRedoStacks();
    Select(0, 0);
}

void BTextView::Insert(const char* text, const text_run_array* runs) {
    Insert(text, text ? static_cast<int32>(std::strlen(text)) : 0, runs);
}

void BTextView::Insert(const char* text, int32 length, const text_run_array* runs) {
    int32 start = 0;
    // The text goes in at the start of the selection, and the selected text is kept, not replaced.
    GetSelection(&start, nullptr);
    Insert(start, text, length, runs);
}

void BTextView::Insert(int32 offset, const char* text, int32 length, const text_run_array* runs) {
    if (!text) {
        return;
    }
    if (length < 0) {
        // A negative length means that the text ends at its null byte.
        length = static_cast<int32>(std::strlen(text));
    }
    if (length == 0) {
        return;
    }
    InsertText(text, length, fText->ClampOffset(offset), runs);
}

void BTextView::InsertText(const char* text, int32 length, int32 offset,
                           const text_run_array* runs) {
    if (!text || length <= 0) {
        return;
    }
    // Comes before the insertion, so that a hidden editor lays the new text out once, at its real
    // width. The offset must already be clamped by the caller. The byte limit is not applied,
    // since it governs what the user adds.
    fText->SettleHiddenEditor();
    std::vector<int> indexOfByte;
    const QString decoded = zplatform::DecodeUtf8(text, length, &indexOfByte);
    const int position = fText->PositionOf(offset);
    // A selection that ends where the text goes does not take the text in.
    const QTextCursor selection = fText->Cursor();
    // Qt moves a cursor that stands at the insertion point. With 2 to 5 selected, three characters
    // inserted at 5 would stretch the selection to 8; it is set back to 2 to 5 below.
    const bool keepSelection = selection.hasSelection() && selection.selectionEnd() == position;
    QTextCursor cursor(fText->fDocument);
    cursor.setPosition(position);
    // Groups the insertions of all runs into one undo step.
    cursor.beginEditBlock();
    if (!fText->fStylable || !runs || runs->count <= 0) {
        cursor.insertText(decoded, fText->fNullStyle);
    } else {
        for (int32 i = 0; i < runs->count; ++i) {
            // A run ends where the next begins, so the offsets must ascend. The first starts at 0
            // whatever its offset says: for 10 bytes and the offsets 3 and 6, the runs cover 0 to
            // 6 and 6 to 10.
            const int32 from = i == 0 ? 0 : std::clamp(runs->runs[i].offset, 0, length);
            const int32 to =
                i + 1 < runs->count ? std::clamp(runs->runs[i + 1].offset, from, length) : length;
            // Run offsets count bytes of the source text, which can differ from the stored text,
            // so they go through the map made while decoding.
            const int first = indexOfByte[static_cast<size_t>(from)];
            const int last = indexOfByte[static_cast<size_t>(to)];
            if (last > first) {
                cursor.insertText(decoded.mid(first, last - first),
                                  fText->RunFormat(runs->runs[i]));
            }
        }
    }
    cursor.endEditBlock();
    if (keepSelection) {
        QTextCursor restored(fText->fDocument);
        restored.setPosition(selection.selectionStart());
        restored.setPosition(position, QTextCursor::KeepAnchor);
        fText->SetCursor(restored);
    }
}

void BTextView::Delete() {
    int32 start = 0;
    int32 end = 0;
    GetSelection(&start, &end);
    Delete(start, end);
}

void BTextView::Delete(int32 start, int32 finish) {
    start = fText->ClampOffset(start);
    finish = fText->ClampOffset(finish);
    // A reversed range deletes nothing; it is not swapped as in Select.
    if (finish > start) {
        DeleteText(start, finish);
    }
}

void BTextView::DeleteText(int32 fromOffset, int32 toOffset) {
    // Uses a cursor of its own, so the view's selection changes only as far as the removed text
    // was part of it.
    QTextCursor cursor(fText->fDocument);
    cursor.setPosition(fText->PositionOf(fromOffset));
    cursor.setPosition(fText->PositionOf(toOffset), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

const char* BTextView::Text() const {
    // The pointer lasts until the text changes and Utf8 builds its copy again.
    return fText->Utf8().constData();
}

int32 BTextView::TextLength() const {
    return fText->Length();
}

void BTextView::GetText(int32 offset, int32 length, char* buffer) const {
    if (!buffer) {
        return;
    }
    const QByteArray& all = fText->Utf8();
    const int32 from = std::clamp(offset, 0, static_cast<int32>(all.size()));
    // From 8 bytes of text, offset 6 and length 10 copy 2 bytes. The buffer needs one more for the
    // terminator. The cut is by bytes, so it can fall inside a character.
    const int32 count = std::clamp(length, 0, static_cast<int32>(all.size()) - from);
    std::memcpy(buffer, all.constData() + from, static_cast<size_t>(count));
    buffer[count] = '\0';
}

uchar BTextView::ByteAt(int32 offset) const {
    const QByteArray& all = fText->Utf8();
    if (offset < 0 || offset >= all.size()) {
        return '\0';
    }
    return static_cast<uchar>(all[offset]);
}

// ---- Lines and points ---------------------------------------------------------------------

int32 BTextView::CountLines() const {
    return fText->LineCount();
}

int32 BTextView::CurrentLine() const {
    return fText->LineOfPosition(fText->Cursor().position());
}

int32 BTextView::LineAt(int32 offset) const {
    return fText->LineOfPosition(fText->PositionOf(fText->ClampOffset(offset)));
}

int32 BTextView::LineAt(BPoint point) const {
    return LineAt(OffsetAt(point));
}

int32 BTextView::OffsetAt(int32 line) const {
    if (line < 0) {
        return 0;
    }
    if (line >= CountLines()) {
        // A line past the last gives the end of the text, so OffsetAt(line + 1) also serves as the
        // end of the last line.
        return TextLength();
    }
    const auto [block, inside] = fText->FindLine(line);
    // FindLine has just laid the block out, so its lines can be read directly.
    const QTextLine textLine = block.layout()->lineAt(inside);
    const int start = block.position() + (textLine.isValid() ? textLine.textStart() : 0);
    return fText->OffsetOf(start);
}

int32 BTextView::OffsetAt(BPoint point) const {
    QAbstractTextDocumentLayout* layout = fText->fDocument->documentLayout();
    const QPointF where = fText->ToDocument(point);
    const QSizeF size = layout->documentSize();
    // Below the text the answer is its end. A fuzzy hit would choose the nearest place, which
    // depends on x.
    if (where.y() >= size.height()) {
        return TextLength();
    }
    const int position = layout->hitTest(where, Qt::FuzzyHit);
    return position < 0 ? TextLength() : fText->OffsetOf(position);
}

BPoint BTextView::PointAt(int32 offset, float* height) const {
    const int position = fText->PositionOf(fText->ClampOffset(offset));
    const QTextBlock block = fText->fDocument->findBlock(position);
    // Also lays the block out, so it must come before the line is looked up.
    const QRectF blockRect = fText->fDocument->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    // The line's coordinates are relative to its block, so the block's corner is added first.
    // ToView then takes the scrolling into account, and the result can lie outside the visible
    // part.
    QPointF where = blockRect.topLeft();
    if (line.isValid()) {
        where += QPointF(line.cursorToX(position - block.position()), line.y());
    }
    if (height) {
        *height = line.isValid() ? static_cast<float>(line.height()) : LineHeight(0);
    }
    return fText->ToView(where);
}

float BTextView::LineHeight(int32 line) const {
    if (TextLength() == 0) {
        // An empty view has no line of text to measure, so the default font stands in.
        return static_cast<float>(QFontMetricsF(fText->fDocument->defaultFont()).height());
    }
    const auto [block, inside] = fText->FindLine(std::clamp(line, 0, CountLines() - 1));
    const QTextLine textLine = block.layout()->lineAt(inside);
    return textLine.isValid() ? static_cast<float>(textLine.height()) : 0.0f;
}

float BTextView::TextHeight(int32 startLine, int32 endLine) const {
    float total = 0;
    // endLine is included, and lines outside the text are left out. A range that ends before it
    // starts gives 0.
    const int32 last = std::min(endLine, CountLines() - 1);
    for (int32 line = std::max(startLine, 0); line <= last; ++line) {
        total += LineHeight(line);
    }
    return total;
}

// ---- Selection and scrolling ----------------------------------------------------------------

void BTextView::Select(int32 startOffset, int32 endOffset) {
    const int32 start = fText->ClampOffset(std::min(startOffset, endOffset));
    const int32 end = fText->ClampOffset(std::max(startOffset, endOffset));
    QTextCursor cursor(fText->fDocument);
    cursor.setPosition(fText->PositionOf(start));
    // The range is put in order first, so the caret always ends up at its end.
    cursor.setPosition(fText->PositionOf(end), QTextCursor::KeepAnchor);
    fText->SetCursor(cursor);
    if (start == end && fText->fEdit) {
        // Placing the caret makes the editor take over the format around it; typing there should
        // use the view's own style.
        fText->fEdit->setCurrentCharFormat(fText->fNullStyle);
    }
}

void BTextView::SelectAll() {
    Select(0, TextLength());
}

void BTextView::GetSelection(int32* start, int32* end) const {
    const QTextCursor cursor = fText->Cursor();
    if (start) {
        *start = fText->OffsetOf(cursor.selectionStart());
    }
    if (end) {
        *end = fText->OffsetOf(cursor.selectionEnd());
    }
}

void BTextView::ScrollToOffset(int32 offset) {
    zplatform::TextEditWidget* edit = fText->fEdit;
    if (!edit) {
        return;
    }
    QScrollBar* bar = edit->verticalScrollBar();
    const int32 clamped = fText->ClampOffset(offset);
    if (fText->LineOfPosition(fText->PositionOf(clamped)) >= CountLines() - 1) {
        // The last line: all the way down, so that "at the bottom" holds exactly.
        bar->setValue(bar->maximum());
        return;
    }
    float height = 0;
    const BPoint where = PointAt(clamped, &height);
    // PointAt answers in view coordinates, so taking off the rectangle's top gives the distance
    // from the top of the viewport.
    const float top = where.y - fText->fTextRect.top;
    const float visible = static_cast<float>(edit->viewport()->height());
    if (top < 0) {
        bar->setValue(bar->value() + static_cast<int>(std::floor(top)));
    } else if (top + height > visible) {
        // Scrolls just as far as needed. A line at 190 with a height of 16 in a viewport of 200
        // moves by 6; one already in full view does not move.
        bar->setValue(bar->value() + static_cast<int>(std::ceil(top + height - visible)));
    }
}

void BTextView::ScrollToSelection() {
    int32 start = 0;
    GetSelection(&start, nullptr);
    ScrollToOffset(start);
}

// ---- Highlights -----------------------------------------------------------------------------

void BTextView::SetHighlights(const std::vector<text_highlight>& highlights) {
    fText->fHighlights.clear();
    fText->fHighlightColors.clear();
    for (const text_highlight& highlight : highlights) {
        const int32 start = fText->ClampOffset(std::min(highlight.start, highlight.end));
        const int32 end = fText->ClampOffset(std::max(highlight.start, highlight.end));
        // Empty ranges are dropped, so CountHighlights can be lower than the number passed in.
        if (start == end) {
            continue;
        }
        QTextCursor cursor(fText->fDocument);
        cursor.setPosition(fText->PositionOf(start));
        cursor.setPosition(fText->PositionOf(end), QTextCursor::KeepAnchor);
        // Kept as cursors, so highlights move with their text when something before them changes.
        // Both vectors are filled together, since ApplyHighlights pairs them by index.
        fText->fHighlights.push_back(cursor);
        const rgb_color& c = highlight.background;
        fText->fHighlightColors.push_back(QColor(c.red, c.green, c.blue));
    }
    fText->ApplyHighlights();
}

int32 BTextView::CountHighlights() const {
    return static_cast<int32>(fText->fHighlights.size());
}

void BTextView::ScrollTo(BPoint where) {
    if (zplatform::TextEditWidget* edit = fText->fEdit) {
        edit->horizontalScrollBar()->setValue(static_cast<int>(where.x));
        edit->verticalScrollBar()->setValue(static_cast<int>(where.y));
    }
}

// ---- Styles ---------------------------------------------------------------------------------

void BTextView::SetFontAndColor(const BFont* font, uint32 mode, const rgb_color* color) {
    int32 start = 0;
    int32 end = 0;
    GetSelection(&start, &end);
    // A view that is not stylable has one style, so the change applies to all the text whatever is
    // selected.
    if (!fText->fStylable) {
        start = 0;
        end = TextLength();
    }
    SetFontAndColor(start, end, font, mode, color);
}

void BTextView::SetFontAndColor(int32 startOffset, int32 endOffset, const BFont* font, uint32 mode,
                                const rgb_color* color) {
    const int32 start = fText->ClampOffset(std::min(startOffset, endOffset));
    const int32 end = fText->ClampOffset(std::max(startOffset, endOffset));
    // With no range to restyle, the change goes into the style of text still to come. In a view
    // that is not stylable it does so in any case, to keep new text like the old.
    if (start == end || !fText->fStylable) {
        fText->fNullStyle = zplatform::Merged(fText->fNullStyle, font, mode, color);
        if (!fText->fStylable && font && (mode & B_FONT_FAMILY_AND_STYLE || mode & B_FONT_SIZE)) {
            // Keeps LineHeight of an empty view in step with the new font.
            fText->fDocument->setDefaultFont(zplatform::FontOf(fText->fNullStyle).ToQFont());
        }
        if (fText->fEdit) {
            fText->fEdit->setCurrentCharFormat(fText->fNullStyle);
        }
    }
    if (start == end) {
        return;
    }
    // Restyles fragment by fragment, so that properties outside mode stay.
    const int first = fText->PositionOf(start);
    const int last = fText->PositionOf(end);
    QTextCursor cursor(fText->fDocument);
    cursor.beginEditBlock();
    for (QTextBlock block = fText->fDocument->findBlock(first);
         block.isValid() && block.position() < last; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Only the part inside the range is restyled: a fragment from 10 to 20 and a range
            // from 12 to 30 give 12 to 20.
            const int from = std::max(fragment.position(), first);
            const int to = std::min(fragment.position() + fragment.length(), last);
            if (to <= from) {
                continue;
            }
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            cursor.setCharFormat(zplatform::Merged(fragment.charFormat(), font, mode, color));
        }
    }
    cursor.endEditBlock();
}

void BTextView::GetFontAndColor(int32 offset, BFont* font, rgb_color* color) const {
    const int32 clamped = fText->ClampOffset(offset);
    QTextCharFormat format = fText->fNullStyle;
    if (clamped < TextLength()) {
        QTextCursor cursor(fText->fDocument);
        // charFormat describes the character before the cursor, so the cursor goes one past the
        // one asked about. At the end of the text the null style is reported.
        cursor.setPosition(fText->PositionOf(clamped) + 1);
        format = cursor.charFormat();
    }
    if (font) {
        *font = zplatform::FontOf(format);
    }
    if (color) {
        *color = zplatform::ColorOf(format);
    }
}

void BTextView::SetRunArray(int32 startOffset, int32 endOffset, const text_run_array* runs) {
    if (!runs || runs->count <= 0) {
        return;
    }
    const int32 start = fText->ClampOffset(std::min(startOffset, endOffset));
    const int32 end = fText->ClampOffset(std::max(startOffset, endOffset));
    if (!fText->fStylable) {
        // A plain view shows one style: the first run's, over everything.
        const text_run& run = runs->runs[0];
        SetFontAndColor(0, TextLength(), &run.font, B_FONT_ALL, &run.color);
        return;
    }
    QTextCursor cursor(fText->fDocument);
    cursor.beginEditBlock();
    for (int32 i = 0; i < runs->count; ++i) {
        // Run offsets count from startOffset and are added in 64 bits, as the sum could overflow
        // 32. For the range 10 to 30, runs at 0 and 5 cover 10 to 15 and 15 to 30.
        const int64 from = i == 0 ? start : start + static_cast<int64>(runs->runs[i].offset);
        const int64 to =
            i + 1 < runs->count ? start + static_cast<int64>(runs->runs[i + 1].offset) : end;
        const int32 a = static_cast<int32>(std::clamp<int64>(from, start, end));
        // Never below a, so offsets that run backwards give an empty run, which is skipped.
        const int32 b = static_cast<int32>(std::clamp<int64>(to, a, end));
        if (b <= a) {
            continue;
        }
        cursor.setPosition(fText->PositionOf(a));
        cursor.setPosition(fText->PositionOf(b), QTextCursor::KeepAnchor);
        cursor.setCharFormat(fText->RunFormat(runs->runs[i]));
    }
    cursor.endEditBlock();
}

text_run_array* BTextView::RunArray(int32 startOffset, int32 endOffset, int32* length) const {
    const int32 start = fText->ClampOffset(std::min(startOffset, endOffset));
    const int32 end = fText->ClampOffset(std::max(startOffset, endOffset));
    struct Run {
        int32 offset;
        QTextCharFormat format;
    };
    std::vector<Run> found;
    const int first = fText->PositionOf(start);
    const int last = fText->PositionOf(end);
    for (QTextBlock block = fText->fDocument->findBlock(first);
         block.isValid() && block.position() <= last; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(fragment.position(), first);
            if (from >= last && !(found.empty() && from == last)) {
                continue;
            }
            if (fragment.position() + fragment.length() <= first && fragment.length() > 0 &&
                first < last) {
                continue;
            }
            const QTextCharFormat format = fragment.charFormat();
            // Neighbouring fragments of one format become a single run, so an entry stands for a
            // change of style. Its offset counts bytes from the start of the range.
            if (!found.empty() && found.back().format == format) {
                continue;
            }
            found.push_back({fText->OffsetOf(from) - start, format});
        }
    }
    // Keeps the promise of at least one run, even for an empty text.
    if (found.empty()) {
        found.push_back({0, fText->fNullStyle});
    }
    // The caller owns the array and must release it with FreeRunArray, because the memory is raw
    // and the runs in it are constructed one by one.
    text_run_array* array = AllocRunArray(static_cast<int32>(found.size()), length);
    for (size_t i = 0; i < found.size(); ++i) {
        array->runs[i].offset = found[i].offset;
        array->runs[i].font = zplatform::FontOf(found[i].format);
        array->runs[i].color = zplatform::ColorOf(found[i].format);
    }
    return array;
}

text_run_array* BTextView::AllocRunArray(int32 entryCount, int32* outSize) {
    const int32 count = std::max(entryCount, 1);
    // text_run_array already contains one run, so three entries need two more behind it. With no
    // entries that one run is still constructed, though the count says 0.
    const size_t size = sizeof(text_run_array) + sizeof(text_run) * static_cast<size_t>(count - 1);
    void* memory = ::operator new(size);
    auto* array = static_cast<text_run_array*>(memory);
    array->count = entryCount < 1 ? 0 : entryCount;
    for (int32 i = 0; i < count; ++i) {
        // The memory comes uninitialised, and assigning to a run is only defined once it has been
        // constructed.
        new (&array->runs[i]) text_run();
    }
    if (outSize) {
        *outSize = static_cast<int32>(size);
    }
    return array;
}

text_run_array* BTextView::CopyRunArray(const text_run_array* orig, int32 countDelta) {
    if (!orig) {
        return nullptr;
    }
    // A negative countDelta drops runs from the end: 4 runs with -1 keep the first 3. Runs added
    // by a positive one are default-constructed.
    const int32 count = std::max(orig->count + countDelta, 0);
    text_run_array* copy = AllocRunArray(count);
    for (int32 i = 0; i < std::min(count, orig->count); ++i) {
        copy->runs[i] = orig->runs[i];
    }
    return copy;
}

void BTextView::FreeRunArray(text_run_array* array) {
    if (!array) {
        return;
    }
    // Mirrors AllocRunArray, which constructs one run even for a count of 0. The count decides how
    // many runs are destroyed, so it must not be changed after the allocation.
    const int32 count = std::max(array->count, 1);
    for (int32 i = 0; i < count; ++i) {
        array->runs[i].~text_run();
    }
    ::operator delete(array);
}

// ---- Behaviour ------------------------------------------------------------------------------

void BTextView::SetStylable(bool stylable) {
    // Changes only how later calls behave; text that is already styled stays as it is.
    fText->fStylable = stylable;
}
bool BTextView::IsStylable() const {
    return fText->fStylable;
}

void BTextView::MakeEditable(bool editable) {
    fText->fEditable = editable;
    if (zplatform::TextEditWidget* edit = fText->fEdit) {
        edit->setReadOnly(!editable);
        Qt::TextInteractionFlags flags = Qt::NoTextInteraction;
        if (editable) {
            flags = Qt::TextEditorInteraction;
        } else if (fText->fSelectable) {
            flags = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
        }
        // Comes after setReadOnly, which chooses interaction flags of its own. An editable view
        // can be selected in whatever fSelectable says.
        edit->setTextInteractionFlags(flags);
    }
}
bool BTextView::IsEditable() const {
    return fText->fEditable;
}

void BTextView::MakeSelectable(bool selectable) {
    fText->fSelectable = selectable;
    // Runs MakeEditable with its stored value, since the flags depend on both settings.
    MakeEditable(fText->fEditable);
}
bool BTextView::IsSelectable() const {
    return fText->fSelectable;
}

void BTextView::SetWordWrap(bool wrap) {
    fText->fWrap = wrap;
    if (zplatform::TextEditWidget* edit = fText->fEdit) {
        // With an editor the wrap width follows its viewport; without one it has to be worked out
        // from the text rectangle.
        edit->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        fText->LayoutChanged();
    } else {
        fText->UpdateDocumentWidth();
    }
}
bool BTextView::DoesWordWrap() const {
    return fText->fWrap;
}

void BTextView::SetMaxBytes(int32 max) {
    // Text already over the new limit is not cut; Room just gives 0 until it is short enough.
    fText->fMaxBytes = std::max(max, 0);
}
int32 BTextView::MaxBytes() const {
    return fText->fMaxBytes;
}

void BTextView::SetDoesUndo(bool undo) {
    fText->fUndo = undo;
    fText->fDocument->setUndoRedoEnabled(undo);
}
bool BTextView::DoesUndo() const {
    return fText->fUndo;
}

void BTextView::SetAlignment(alignment flag) {
    fText->fAlignment = flag;
    const Qt::Alignment qt = flag == B_ALIGN_RIGHT    ? Qt::AlignRight
                             : flag == B_ALIGN_CENTER ? Qt::AlignHCenter
                                                      : Qt::AlignLeft;
    // Starts from the current option, so that its other settings, such as the wrap mode, are kept.
    QTextOption option = fText->fDocument->defaultTextOption();
    option.setAlignment(qt);
    fText->fDocument->setDefaultTextOption(option);
}
alignment BTextView::Alignment() const {
    return fText->fAlignment;
}

void BTextView::SetTextRect(BRect rect) {
    fText->fTextRect = rect;
    // One of these two does the work: the margins apply only with an editor, and the document's
    // width only without one.
    fText->ApplyMargins();
    fText->UpdateDocumentWidth();
}

BRect BTextView::TextRect() const {
    return fText->fTextRect;
}

// ---- Editing commands -----------------------------------------------------------------------

void BTextView::Cut() {
    if (fText->fEdit && fText->fEditable) {
        fText->fEdit->cut();
    }
}

void BTextView::Copy() {
    int32 start = 0;
    int32 end = 0;
    GetSelection(&start, &end);
    if (end > start && QGuiApplication::clipboard()) {
        // Copies from the byte cache, so it works without a widget and block breaks reach the
        // clipboard as '\n'.
        const QByteArray& all = fText->Utf8();
        QGuiApplication::clipboard()->setText(QString::fromUtf8(all.mid(start, end - start)));
    }
}

void BTextView::Paste() {
    if (fText->fEdit && fText->fEditable) {
        // Ends up in insertFromMimeData, which applies the byte limit.
        fText->fEdit->paste();
    }
}

void BTextView::Undo() {
    if (fText->fEditable && fText->fUndo) {
        // Without an editor the view's own cursor is handed over, so the caret moves to where the
        // undo took effect.
        fText->fDocument->undo(fText->fEdit ? nullptr : &fText->fSelection);
        if (fText->fEdit) {
            fText->fEdit->ensureCursorVisible();
        }
    }
}

bool BTextView::CanUndo() const {
    return fText->fUndo && fText->fDocument->isUndoAvailable();
}

// ---- Hooks ----------------------------------------------------------------------------------

void BTextView::MessageReceived(BMessage* message) {
    switch (message->what) {
    case B_CUT:
        Cut();
        break;
    case B_COPY:
        Copy();
        break;
    case B_PASTE:
        Paste();
        break;
    case B_SELECT_ALL:
        SelectAll();
        break;
    case B_UNDO:
        Undo();
        break;
    default:
        BView::MessageReceived(message);
    }
}

void BTextView::FrameResized(float newWidth, float newHeight) {
    BView::FrameResized(newWidth, newHeight);
    // The right margin is measured from the view's bounds, so it has to be worked out again.
    fText->ApplyMargins();
    fText->LayoutChanged();
}

void BTextView::SetFont(const BFont* font, uint32 mask) {
    BView::SetFont(font, mask);
    if (font) {
        // In a stylable view the range is empty, so only the style of later text changes and the
        // existing runs stay.
        SetFontAndColor(0, fText->fStylable ? 0 : TextLength(), font, mask, nullptr);
    }
}

void BTextView::SetViewColor(rgb_color color) {
    BView::SetViewColor(color);
    if (zplatform::TextEditWidget* edit = fText->fEdit) {
        // Works on a copy of the palette, so its other colours, such as those of the selection,
        // are kept.
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, zplatform::ToQColor(color));
        palette.setColor(QPalette::Window, zplatform::ToQColor(color));
        edit->setPalette(palette);
        edit->viewport()->setAutoFillBackground(true);
    }
}
