#include "ColumnListView.h"

#include <ScrollBar.h>
#include <Window.h>

#include <algorithm>
#include <cmath>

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
    list->MoveTo(inset, inset + labelHeight);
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
    fContainer = new CLVContainerView(this, frame, resizingMode, horizontal, vertical,
                                      scrollViewCorner, border, LabelHeight(fLabelFont));
    if (containerView) {
        *containerView = fContainer;
    }
}

ColumnListView::~ColumnListView() {
    for (CLVColumn* column : fColumns) {
        delete column;
    }
}

bool ColumnListView::AddColumn(CLVColumn* column) {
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
    UpdateHorizontalScrollBar();
    Invalidate();
    if (fContainer && fContainer->Labels()) {
        fContainer->Labels()->Invalidate();
    }
}

void ColumnListView::UpdateHorizontalScrollBar() {
    BScrollBar* bar = fContainer ? fContainer->ScrollBar(B_HORIZONTAL) : nullptr;
    if (!bar) {
        return;
    }
    const float data = DataWidth();
    const float visible = Bounds().Width() + 1;
    bar->SetRange(0, std::max(0.0f, data - visible));
    bar->SetProportion(data > 0 ? std::min(1.0f, visible / data) : 1.0f);
    bar->SetSteps(10, std::max(10.0f, visible - 10));
}

void ColumnListView::ScrollTo(BPoint where) {
    BListView::ScrollTo(where);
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
            label = TruncateToWidth(label, fList->LabelFont(), column->Width() - 6);
        }
        SetHighColor(0, 0, 0);
        DrawString(label.c_str(), BPoint(left + 3, baseline));
        SetHighColor(255, 255, 255);
        StrokeLine(BPoint(left, bounds.top), BPoint(left, bounds.bottom - 1));
        SetHighColor(152, 152, 152);
        StrokeLine(BPoint(right, bounds.top), BPoint(right, bounds.bottom - 1));
    }
    SetHighColor(152, 152, 152);
    StrokeLine(BPoint(bounds.left, bounds.bottom), BPoint(bounds.right, bounds.bottom));
}

void CLVColumnLabelView::MouseDown(BPoint where) {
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
}

void CLVColumnLabelView::MouseMoved(BPoint where, uint32, const BMessage*) {
    if (!fResizing) {
        return;
    }
    uint32 buttons = 0;
    BPoint ignored;
    GetMouse(&ignored, &buttons, false);
    if (!buttons) {
        fResizing = nullptr;
        return;
    }
    const float left = fList->ColumnLeft(fList->IndexOfColumn(fResizing));
    fResizing->SetWidth(where.x - fGrabOffset - left);
}

void CLVColumnLabelView::MouseUp(BPoint) {
    fResizing = nullptr;
}
