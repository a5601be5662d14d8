/*
 * Arranges a list, its column labels and its scroll bars in one container and keeps the rows
 * sorted. The label view stores no column positions: it asks the list for ColumnLeft and the
 * columns for their widths. A drag goes from MouseMoved through CLVColumn::SetWidth to
 * ColumnWidthChanged, which renews the scroll range and repaints; a click goes to SetSortKey,
 * which sorts the rows in place. Afterwards AddItem finds a new row's place by binary search, so
 * it relies on the rows being in order already.
 */
#include "ColumnListView.h"

#include <ScrollBar.h>
#include <Window.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

constexpr float kResizeGrab = 3.0f; // pixels either side of a label's right edge
constexpr float kBarWidth = static_cast<float>(B_V_SCROLL_BAR_WIDTH);
constexpr float kBarHeight = static_cast<float>(B_H_SCROLL_BAR_HEIGHT);

float BorderWidth(border_style border) {
    return border == B_FANCY_BORDER ? 2 : border == B_PLAIN_BORDER ? 1 : 0;
}

float LabelHeight(const BFont& font) {
    font_height height = {0, 0, 0};
    font.GetHeight(&height);
    return std::ceil(height.ascent + height.descent + height.leading) + 5;
}

// The container's frame: the list's frame grown by the labels, the scroll
// bars and the border.
BRect ContainerFrame(BRect listFrame, bool horizontal, bool vertical, border_style border,
                     float labelHeight) {
    // Grown by just the offsets that the container's constructor gives the list, so the list
    // itself ends up at the place listFrame names.
    BRect frame = listFrame;
    frame.top -= labelHeight;
    if (vertical) {
        frame.right += kBarWidth;
    }
    if (horizontal) {
        frame.bottom += kBarHeight;
    }
    const float inset = BorderWidth(border);
    frame.InsetBy(-inset, -inset);
    return frame;
}

bool AllDigits(const char* text) {
    // An empty text is no number, nor is one with a sign or a point, such as "-5"; those compare
    // as text.
    if (!*text) {
        return false;
    }
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

// Numbers of any length compare by value: fewer digits (leading zeros
// aside) is the smaller number.
int CompareNumbers(const char* a, const char* b) {
    // Keeps the last digit, so "000" becomes "0". As no number is converted, none can overflow:
    // "007" against "12" is one digit against two and so smaller.
    while (*a == '0' && a[1]) {
        ++a;
    }
    while (*b == '0' && b[1]) {
        ++b;
    }
    const size_t lengthA = std::strlen(a);
    const size_t lengthB = std::strlen(b);
    if (lengthA != lengthB) {
        return lengthA < lengthB ? -1 : 1;
    }
    return std::strcmp(a, b);
}

int CompareFolded(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        // Stops at the first difference or the common end; a text that is a prefix of the other
        // comes first, as its final zero is smaller.
        if (ca != cb || !ca) {
            return ca - cb;
        }
    }
}

} // namespace

// ---- Container -------------------------------------------------------------------

CLVContainerView::CLVContainerView(ColumnListView* list, BRect listFrame, uint32 resizingMode,
                                   bool horizontal, bool vertical, bool scrollViewCorner,
                                   border_style border, float labelHeight)
    : BView(ContainerFrame(listFrame, horizontal, vertical, border, labelHeight), "CLVContainer",
            resizingMode, B_WILL_DRAW | B_FRAME_EVENTS),
      fList(list), fBorder(border) {
    (void)scrollViewCorner; // the corner shows the view colour either way
    SetViewColor(216, 216, 216);
    const float inset = BorderWidth(border);
    const float width = listFrame.Width();
    fLabels =
        new CLVColumnLabelView(BRect(inset, inset, inset + width, inset + labelHeight - 1), list);
    AddChild(fLabels);
    // Moved into container coordinates before the bars are placed, because their frames come from
    // list->Frame().
    list->MoveTo(inset, inset + labelHeight);
    // The caller's resizing mode belongs to the container; the list follows the container's sides.
    list->SetResizingMode(B_FOLLOW_ALL_SIDES);
    AddChild(list);
    const BRect inner = list->Frame();
    if (vertical) {
        fVertical =
            new BScrollBar(BRect(inner.right + 1, inset, inner.right + kBarWidth, inner.bottom),
                           "_VSB_", list, 0, 0, B_VERTICAL);
        AddChild(fVertical);
    }
    if (horizontal) {
        fHorizontal =
            new BScrollBar(BRect(inset, inner.bottom + 1, inner.right, inner.bottom + kBarHeight),
                           "_HSB_", list, 0, 0, B_HORIZONTAL);
        AddChild(fHorizontal);
    }
}

BScrollBar* CLVContainerView::ScrollBar(orientation direction) const {
    return direction == B_VERTICAL ? fVertical : fHorizontal;
}

void CLVContainerView::Draw(BRect) {
    if (fBorder == B_NO_BORDER) {
        return;
    }
    const BRect bounds = Bounds();
    SetHighColor(152, 152, 152);
    StrokeRect(bounds);
    if (fBorder == B_FANCY_BORDER) {
        SetHighColor(255, 255, 255);
        StrokeRect(bounds.InsetByCopy(1, 1));
    }
}

// ---- The list ----------------------------------------------------------------------

ColumnListView::ColumnListView(BRect frame, CLVContainerView** containerView, const char* name,
                               uint32 resizingMode, uint32 flags, list_view_type type,
                               bool hierarchical, bool horizontal, bool vertical,
                               bool scrollViewCorner, border_style border, const BFont* labelFont)
    : BListView(frame, name, type, B_FOLLOW_ALL_SIDES, flags),
      fLabelFont(labelFont ? *labelFont : *be_plain_font) {
    (void)hierarchical; // rows are flat; outline levels are kept but not drawn
    // fContainer stays null while the container's constructor runs, although that already adds the
    // list as a child; hence the tests for null before the container is used. The label font must
    // be set by then, since the label view reads it.
    fContainer = new CLVContainerView(this, frame, resizingMode, horizontal, vertical,
                                      scrollViewCorner, border, LabelHeight(fLabelFont));
    if (containerView) {
        *containerView = fContainer;
    }
}

ColumnListView::~ColumnListView() {
    // Columns taken out with RemoveColumn are no longer here and stay with the caller.
    for (CLVColumn* column : fColumns) {
        delete column;
    }
}

bool ColumnListView::AddColumn(CLVColumn* column) {
    // A column with a parent is refused, for two lists, or one list twice, would delete it twice.
    if (!column || column->fParent) {
        return false;
    }
    column->fParent = this;
    fColumns.push_back(column);
    ColumnWidthChanged(column);
    return true;
}

bool ColumnListView::RemoveColumn(CLVColumn* column) {
    const int32 index = IndexOfColumn(column);
    if (index < 0) {
        return false;
    }
    fColumns.erase(fColumns.begin() + index);
    column->fParent = nullptr;
    ColumnWidthChanged(nullptr);
    return true;
}

CLVColumn* ColumnListView::ColumnAt(int32 index) const {
    if (index < 0 || index >= CountColumns()) {
        return nullptr;
    }
    return fColumns[static_cast<size_t>(index)];
}

int32 ColumnListView::IndexOfColumn(const CLVColumn* column) const {
    const auto it = std::find(fColumns.begin(), fColumns.end(), column);
    return it == fColumns.end() ? -1 : static_cast<int32>(it - fColumns.begin());
}

float ColumnListView::ColumnLeft(int32 index) const {
    float left = 0;
    // Hidden columns take no room: with widths 20, 30 (hidden) and 40, column 2 starts at 20. An
    // index past the end gives the whole width, 60 here, which DataWidth uses.
    for (int32 i = 0; i < index && i < CountColumns(); ++i) {
        if (fColumns[static_cast<size_t>(i)]->IsShown()) {
            left += fColumns[static_cast<size_t>(i)]->Width();
        }
    }
    return left;
}

float ColumnListView::DataWidth() const {
    return ColumnLeft(CountColumns());
}

void ColumnListView::ColumnWidthChanged(CLVColumn*) {
    // The argument plays no part: the whole layout is renewed, so AddColumn and RemoveColumn use
    // this too, the latter with null.
    UpdateHorizontalScrollBar();
    Invalidate();
    if (fContainer && fContainer->Labels()) {
        fContainer->Labels()->Invalidate();
    }
}

int ColumnListView::CompareRows(const BListItem* a, const BListItem* b, int32 column) const {
    const auto* rowA = dynamic_cast<const CLVEasyItem*>(a);
    const auto* rowB = dynamic_cast<const CLVEasyItem*>(b);
    const char* textA = rowA ? rowA->GetColumnContentText(column) : nullptr;
    const char* textB = rowB ? rowB->GetColumnContentText(column) : nullptr;
    if (!textA || !textB) {
        // Gives 0 when both texts are missing, -1 when only a's is and 1 when only b's is. Rows
        // other than easy items count as having no text.
        return (textA ? 1 : 0) - (textB ? 1 : 0);
    }
    if (AllDigits(textA) && AllDigits(textB)) {
        return CompareNumbers(textA, textB);
    }
    const int folded = CompareFolded(textA, textB);
    // Texts equal but for case are told apart by their bytes, so "Abc" precedes "abc".
    return folded != 0 ? folded : std::strcmp(textA, textB);
}

bool ColumnListView::SortsBefore(const BListItem* a, const BListItem* b) const {
    const int order = CompareRows(a, b, fSortKey);
    // Equal rows give false in both directions, as the standard sort demands; testing for above 0,
    // rather than negating below 0, keeps this true for descending order.
    return fSortAscending ? order < 0 : order > 0;
}

void ColumnListView::SetSortKey(int32 column, bool ascending) {
    // An index out of range becomes -1: the rows stay as they are and later ones are appended.
    fSortKey = column >= 0 && column < CountColumns() ? column : -1;
    fSortAscending = ascending;
    if (fSortKey >= 0) {
        // A reference to the list's own rows, sorted in place, so ItemsChanged has to follow. The
        // stable sort leaves equal rows in their former order.
        std::vector<BListItem*>& rows = VisibleItems();
        std::stable_sort(rows.begin(), rows.end(), [this](const BListItem* a, const BListItem* b) {
            return SortsBefore(a, b);
        });
        ItemsChanged();
    }
    if (fContainer && fContainer->Labels()) {
        fContainer->Labels()->Invalidate();
    }
}

bool ColumnListView::AddItem(BListItem* item) {
    if (fSortKey < 0 || !item) {
        return BListView::AddItem(item);
    }
    const std::vector<BListItem*>& rows = VisibleItems();
    // Finds the place after all equal rows: a 2 added to 1, 2, 2, 3 goes to index 3. Changing a
    // row's text later does not move it; SetSortKey has to run again.
    const auto place = std::upper_bound(
        rows.begin(), rows.end(), item,
        [this](const BListItem* a, const BListItem* b) { return SortsBefore(a, b); });
    return BListView::AddItem(item, static_cast<int32>(place - rows.begin()));
}

void ColumnListView::UpdateHorizontalScrollBar() {
    BScrollBar* bar = fContainer ? fContainer->ScrollBar(B_HORIZONTAL) : nullptr;
    if (!bar) {
        return;
    }
    // With 500 pixels of columns and 200 visible, the range is 0 to 300, the proportion 0.4 and
    // the large step 190. Without columns the proportion is 1, which avoids dividing by zero.
    const float data = DataWidth();
    const float visible = Bounds().Width() + 1;
    bar->SetRange(0, std::max(0.0f, data - visible));
    bar->SetProportion(data > 0 ? std::min(1.0f, visible / data) : 1.0f);
    bar->SetSteps(10, std::max(10.0f, visible - 10));
}

void ColumnListView::ScrollTo(BPoint where) {
    BListView::ScrollTo(where);
    // The labels follow sideways only. Scrolled alike, they share the list's x coordinates, so
    // ColumnLeft fits both for drawing and for the mouse.
    if (fContainer && fContainer->Labels()) {
        fContainer->Labels()->ScrollTo(BPoint(where.x, 0));
    }
}

void ColumnListView::FrameResized(float newWidth, float newHeight) {
    BListView::FrameResized(newWidth, newHeight);
    UpdateHorizontalScrollBar();
}

void ColumnListView::AttachedToWindow() {
    BListView::AttachedToWindow();
    UpdateHorizontalScrollBar();
}

// ---- Column labels -----------------------------------------------------------------

CLVColumnLabelView::CLVColumnLabelView(BRect frame, ColumnListView* list)
    : BView(frame, "CLVColumnLabels", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW),
      fList(list) {
    SetViewColor(224, 224, 224);
    SetFont(&list->LabelFont());
}

void CLVColumnLabelView::Draw(BRect) {
    const BRect bounds = Bounds();
    font_height height = {0, 0, 0};
    fList->LabelFont().GetHeight(&height);
    const float baseline = bounds.bottom - std::ceil(height.descent) - 2;
    for (int32 i = 0; i < fList->CountColumns(); ++i) {
        CLVColumn* column = fList->ColumnAt(i);
        if (!column->IsShown()) {
            continue;
        }
        const float left = fList->ColumnLeft(i);
        const float right = left + column->Width() - 1;
        std::string label = column->GetLabel();
        if (column->Flags() & CLV_HEADER_TRUNCATE) {
            // Three pixels stay free on each side: a width of 50 leaves 44.
            label = TruncateToWidth(label, fList->LabelFont(), column->Width() - 6);
        }
        SetHighColor(0, 0, 0);
        DrawString(label.c_str(), BPoint(left + 3, baseline));
        // The marker takes the pixels from right - 10 to right - 4 and is left out where the
        // column is too narrow.
        if (fList->SortKey() == i && column->Width() > 16) {
            DrawSortMarker(right - 4, baseline, fList->SortAscending());
        }
        SetHighColor(255, 255, 255);
        StrokeLine(BPoint(left, bounds.top), BPoint(left, bounds.bottom - 1));
        SetHighColor(152, 152, 152);
        StrokeLine(BPoint(right, bounds.top), BPoint(right, bounds.bottom - 1));
    }
    SetHighColor(152, 152, 152);
    StrokeLine(BPoint(bounds.left, bounds.bottom), BPoint(bounds.right, bounds.bottom));
}

// A small triangle at the right of the sorted column's label: pointing up
// for ascending order, down for descending.
void CLVColumnLabelView::DrawSortMarker(float right, float baseline, bool ascending) {
    const float top = baseline - 6;
    const float bottom = baseline - 1;
    SetHighColor(96, 96, 96);
    if (ascending) {
        FillTriangle(BPoint(right - 6, bottom), BPoint(right, bottom), BPoint(right - 3, top));
    } else {
        FillTriangle(BPoint(right - 6, top), BPoint(right, top), BPoint(right - 3, bottom));
    }
}

void CLVColumnLabelView::MouseDown(BPoint where) {
    // Edges are tried before labels, so a press within 3 pixels of an edge starts a drag even if
    // it lies on the next label. For a column from 0 with width 50 that is x 47 to 53.
    for (int32 i = 0; i < fList->CountColumns(); ++i) {
        CLVColumn* column = fList->ColumnAt(i);
        if (!column->IsShown() || (column->Flags() & CLV_NOT_RESIZABLE)) {
            continue;
        }
        const float edge = fList->ColumnLeft(i) + column->Width();
        if (std::fabs(where.x - edge) <= kResizeGrab) {
            fResizing = column;
            fGrabOffset = where.x - edge;
            return;
        }
    }
    // A click inside a sortable label sorts by it, or turns the order round.
    for (int32 i = 0; i < fList->CountColumns(); ++i) {
        CLVColumn* column = fList->ColumnAt(i);
        const float left = fList->ColumnLeft(i);
        if (!column->IsShown() || where.x < left || where.x >= left + column->Width()) {
            continue;
        }
        if (column->Flags() & CLV_SORT_KEYABLE) {
            const bool again = fList->SortKey() == i;
            fList->SetSortKey(i, again ? !fList->SortAscending() : true);
        }
        return;
    }
}

void CLVColumnLabelView::MouseMoved(BPoint where, uint32, const BMessage*) {
    if (!fResizing) {
        return;
    }
    uint32 buttons = 0;
    BPoint ignored;
    GetMouse(&ignored, &buttons, false);
    // Ends the drag when the button was released without a MouseUp reaching this view.
    if (!buttons) {
        fResizing = nullptr;
        return;
    }
    const float left = fList->ColumnLeft(fList->IndexOfColumn(fResizing));
    // Taking off the grab offset keeps the edge from jumping: gripped at 52 for an edge at 50, a
    // move to 72 gives width 70 from left 0. SetWidth holds the minimum.
    fResizing->SetWidth(where.x - fGrabOffset - left);
}

void CLVColumnLabelView::MouseUp(BPoint) {
    fResizing = nullptr;
}
