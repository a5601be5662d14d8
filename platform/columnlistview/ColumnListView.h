#pragma once
// ColumnListView: a list view whose rows are split into columns under a row
// of column labels. The constructor builds the list inside a container
// (labels above, scroll bars beside and below) and hands the container out;
// the caller adds the container, not the list, to its view. The list owns
// the columns added to it and deletes them with itself.
//
// Rows stay in the order they were added until a sort key is set (by
// SetSortKey, or by a click on the label of a column with CLV_SORT_KEYABLE;
// a second click turns the order round). From then on the rows are kept in
// that column's order, rows added later included; equal rows keep the order
// they came in.

#include <ListView.h>

#include <vector>

#include "CLVColumn.h"
#include "CLVListItem.h"

class BScrollBar;
class CLVColumnLabelView;
class ColumnListView;

class CLVContainerView : public BView {
public:
    CLVContainerView(ColumnListView* list, BRect listFrame, uint32 resizingMode, bool horizontal,
                     bool vertical, bool scrollViewCorner, border_style border, float labelHeight);
    ColumnListView* List() const { return fList; }
    CLVColumnLabelView* Labels() const { return fLabels; }
    BScrollBar* ScrollBar(orientation direction) const;
    void Draw(BRect updateRect) override;

private:
    ColumnListView* fList;
    CLVColumnLabelView* fLabels = nullptr;
    BScrollBar* fVertical = nullptr;
    BScrollBar* fHorizontal = nullptr;
    border_style fBorder;
};

class ColumnListView : public BListView {
public:
    ColumnListView(BRect frame, CLVContainerView** containerView, const char* name = nullptr,
                   uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                   uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE,
                   list_view_type type = B_SINGLE_SELECTION_LIST, bool hierarchical = false,
                   bool horizontal = true, bool vertical = true, bool scrollViewCorner = true,
                   border_style border = B_NO_BORDER, const BFont* labelFont = be_plain_font);
    virtual ~ColumnListView();

    // Columns are laid out left to right in the order added.
    virtual bool AddColumn(CLVColumn* column);
    virtual bool RemoveColumn(CLVColumn* column);
    int32 CountColumns() const { return static_cast<int32>(fColumns.size()); }
    CLVColumn* ColumnAt(int32 index) const;
    int32 IndexOfColumn(const CLVColumn* column) const;
    // Left edge and width of a column in list coordinates (0 for a hidden one).
    float ColumnLeft(int32 index) const;
    float DataWidth() const;

    CLVContainerView* Container() const { return fContainer; }
    const BFont& LabelFont() const { return fLabelFont; }

    void ScrollTo(BPoint where) override;
    using BView::ScrollTo;
    void FrameResized(float newWidth, float newHeight) override;
    void AttachedToWindow() override;

    // Called by a column whose width changed.
    void ColumnWidthChanged(CLVColumn* column);

    // Sorting: -1 (the start) keeps the rows in the order they were added.
    void SetSortKey(int32 column, bool ascending = true);
    int32 SortKey() const { return fSortKey; }
    bool SortAscending() const { return fSortAscending; }
    // Orders two rows by a column: below 0 when a comes first. The default
    // compares the texts of easy rows, as numbers when both are numbers,
    // else without regard to case; a row without text comes first.
    virtual int CompareRows(const BListItem* a, const BListItem* b, int32 column) const;

    // With a sort key a row joins at its place in the order.
    bool AddItem(BListItem* item) override;
    using BListView::AddItem;

private:
    void UpdateHorizontalScrollBar();
    bool SortsBefore(const BListItem* a, const BListItem* b) const;

    std::vector<CLVColumn*> fColumns;
    CLVContainerView* fContainer = nullptr;
    BFont fLabelFont;
    int32 fSortKey = -1;
    bool fSortAscending = true;
};

// The row of column labels above the list; dragging a label's right edge
// resizes that column.
class CLVColumnLabelView : public BView {
public:
    CLVColumnLabelView(BRect frame, ColumnListView* list);
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;

private:
    void DrawSortMarker(float right, float baseline, bool ascending);

    ColumnListView* fList;
    CLVColumn* fResizing = nullptr;
    float fGrabOffset = 0;
};
