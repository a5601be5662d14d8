#pragma once
// Rows of a ColumnListView. CLVListItem draws itself column by column;
// CLVEasyItem holds one text per column, shortened to the column's width
// when drawn (the text itself is kept whole).

#include <ListItem.h>

#include <string>
#include <vector>

class ColumnListView;

class CLVListItem : public BListItem {
public:
    explicit CLVListItem(uint32 level = 0, bool superitem = false, bool expanded = false,
                         float minHeight = 0.0f);
    virtual ~CLVListItem();

    // Draws one cell; columnRect is the cell in the owner's coordinates.
    virtual void DrawItemColumn(BView* owner, BRect columnRect, int32 columnIndex,
                                bool complete) = 0;
    void DrawItem(BView* owner, BRect frame, bool complete = false) override;
    void Update(BView* owner, const BFont* font) override;
    bool IsSuperItem() const { return fSuperItem; }

private:
    float fMinHeight;
    bool fSuperItem;
};

class CLVEasyItem : public CLVListItem {
public:
    explicit CLVEasyItem(uint32 level = 0, bool superitem = false, bool expanded = false,
                         float minHeight = 0.0f);
    virtual ~CLVEasyItem();

    void SetColumnContent(int column, const char* text, bool truncate = true,
                          bool rightJustify = false);
    // The cell's text, or null for a cell never given one.
    const char* GetColumnContentText(int column) const;

    void DrawItemColumn(BView* owner, BRect columnRect, int32 columnIndex, bool complete) override;
    void Update(BView* owner, const BFont* font) override;

private:
    struct Cell {
        bool set = false;
        std::string text;
        bool truncate = true;
        bool rightJustify = false;
    };
    std::vector<Cell> fCells;
    float fBaselineOffset = 0;
};

// Shortens UTF-8 text with a trailing ellipsis so that it fits `width`
// pixels of `font`, cutting only between characters.
std::string TruncateToWidth(const std::string& text, const BFont& font, float width);
