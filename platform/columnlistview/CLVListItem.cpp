/*
 * Draws the rows of a column list and fits their text into the cells. DrawItem paints the
 * background, then passes each shown column that touches the frame to DrawItemColumn; an easy item
 * looks up its stored cell there, shortens a copy if asked and places it. Update should run with
 * the font first, since it sets the row height and the baseline that drawing uses.
 */
#include "CLVListItem.h"

#include <View.h>

#include <algorithm>
#include <cmath>

#include "ColumnListView.h"

namespace {
constexpr float kCellPadding = 2.0f;
const char kEllipsis[] = "\xE2\x80\xA6";

// Byte length of the first `count` whole characters of UTF-8 text.
size_t PrefixOfCharacters(const std::string& text, size_t count) {
    size_t bytes = 0;
    while (bytes < text.size() && count > 0) {
        ++bytes;
        // Bytes of the form 10xxxxxx continue a character: for "éa" (C3 A9 61) a count of 1 gives
        // 2 bytes.
        while (bytes < text.size() && (static_cast<uchar>(text[bytes]) & 0xC0) == 0x80) {
            ++bytes;
        }
        --count;
    }
    return bytes;
}

size_t CountCharacters(const std::string& text) {
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<uchar>(c) & 0xC0) != 0x80; }));
}
} // namespace

std::string TruncateToWidth(const std::string& text, const BFont& font, float width) {
    if (font.StringWidth(text.c_str()) <= width) {
        return text;
    }
    // The longest prefix that fits together with the ellipsis.
    size_t low = 0;
    size_t high = CountCharacters(text);
    // Binary search: low characters are known to fit, or low is 0, and more than high do not.
    // Rounding the middle up matters: with low 3 and high 4 it tries 4, while rounding down would
    // try 3 for ever.
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        const std::string candidate = text.substr(0, PrefixOfCharacters(text, middle)) + kEllipsis;
        if (font.StringWidth(candidate.c_str()) <= width) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    // No character fits beside the ellipsis; it then stands alone, or the result is empty.
    if (low == 0) {
        return font.StringWidth(kEllipsis) <= width ? kEllipsis : "";
    }
    return text.substr(0, PrefixOfCharacters(text, low)) + kEllipsis;
}

CLVListItem::CLVListItem(uint32 level, bool superitem, bool expanded, float minHeight)
    : BListItem(level, expanded), fMinHeight(minHeight), fSuperItem(superitem) {}

CLVListItem::~CLVListItem() = default;

void CLVListItem::Update(BView* owner, const BFont* font) {
    BListItem::Update(owner, font);
    // Comes after the base class update, so that the minimum can still raise the height.
    SetHeight(std::max(Height(), fMinHeight));
}

void CLVListItem::DrawItem(BView* owner, BRect frame, bool complete) {
    auto* list = dynamic_cast<ColumnListView*>(owner);
    if (!list) {
        return;
    }
    const rgb_color background = owner->ViewColor();
    // An unselected row without complete is not filled; only the low colour is set. Selection
    // darkens to 80 percent, cut to whole numbers: 216 becomes 172.
    if (IsSelected() || complete) {
        const rgb_color fill = IsSelected() ? make_color(static_cast<uint8>(background.red * 0.8),
                                                         static_cast<uint8>(background.green * 0.8),
                                                         static_cast<uint8>(background.blue * 0.8))
                                            : background;
        owner->SetLowColor(fill);
        owner->FillRect(frame, B_SOLID_LOW);
    } else {
        owner->SetLowColor(background);
    }
    for (int32 i = 0; i < list->CountColumns(); ++i) {
        const CLVColumn* column = list->ColumnAt(i);
        if (!column->IsShown()) {
            continue;
        }
        const float left = list->ColumnLeft(i);
        // Rectangles include both edges: width 20 from left 0 covers 0 to 19.
        const BRect cell(left, frame.top, left + column->Width() - 1, frame.bottom);
        if (cell.right >= frame.left && cell.left <= frame.right) {
            DrawItemColumn(owner, cell, i, complete);
        }
    }
}

CLVEasyItem::CLVEasyItem(uint32 level, bool superitem, bool expanded, float minHeight)
    : CLVListItem(level, superitem, expanded, minHeight) {}

CLVEasyItem::~CLVEasyItem() = default;

void CLVEasyItem::SetColumnContent(int column, const char* text, bool truncate, bool rightJustify) {
    if (column < 0) {
        return;
    }
    // Writing column 3 first also creates cells 0 to 2, which stay unset and read back as null.
    if (static_cast<size_t>(column) >= fCells.size()) {
        fCells.resize(static_cast<size_t>(column) + 1);
    }
    Cell& cell = fCells[static_cast<size_t>(column)];
    cell.set = text != nullptr;
    cell.text = text ? text : "";
    cell.truncate = truncate;
    cell.rightJustify = rightJustify;
}

const char* CLVEasyItem::GetColumnContentText(int column) const {
    if (column < 0 || static_cast<size_t>(column) >= fCells.size() ||
        !fCells[static_cast<size_t>(column)].set) {
        return nullptr;
    }
    // Points into the stored string, so it holds only until the cell is set again or the cells
    // grow.
    return fCells[static_cast<size_t>(column)].text.c_str();
}

void CLVEasyItem::Update(BView* owner, const BFont* font) {
    CLVListItem::Update(owner, font);
    font_height height = {0, 0, 0};
    if (font) {
        font->GetHeight(&height);
    }
    fBaselineOffset = std::ceil(height.descent) + 1;
}

void CLVEasyItem::DrawItemColumn(BView* owner, BRect columnRect, int32 columnIndex, bool) {
    const char* text = GetColumnContentText(columnIndex);
    if (!text || !*text) {
        return;
    }
    const Cell& cell = fCells[static_cast<size_t>(columnIndex)];
    BFont font;
    owner->GetFont(&font);
    // Width() is right minus left, hence the 1: a cell from 0 to 19 leaves 16 pixels for text.
    const float room = columnRect.Width() + 1 - 2 * kCellPadding;
    const std::string shown = cell.truncate ? TruncateToWidth(cell.text, font, room) : cell.text;
    const float width = font.StringWidth(shown.c_str());
    // With right edge 19 and text 10 wide, x is 8: the text covers 8 to 17 and two pixels stay
    // free.
    const float x = cell.rightJustify ? columnRect.right - kCellPadding - width + 1
                                      : columnRect.left + kCellPadding;
    owner->SetHighColor(IsEnabled() ? make_color(0, 0, 0) : make_color(140, 140, 140));
    owner->DrawString(shown.c_str(), BPoint(x, columnRect.bottom - fBaselineOffset));
}
