#pragma once
// BListItem: one row of a BListView or BOutlineListView, drawn by its own
// DrawItem() inside the list's paint event. BStringItem: a row of text.

#include <Archivable.h>

#include <string>

#include "Font.h"
#include "GraphicsDefs.h"

#include <Rect.h>

class BView;
class BListView;
class BOutlineListView;

class BListItem : public BArchivable {
public:
    explicit BListItem(uint32 outlineLevel = 0, bool expanded = true);
    virtual ~BListItem();

    float Height() const { return fHeight; }
    float Width() const { return fWidth; }
    bool IsSelected() const { return fSelected; }
    void Select() { fSelected = true; }
    void Deselect() { fSelected = false; }
    virtual void SetEnabled(bool enabled) { fEnabled = enabled; }
    bool IsEnabled() const { return fEnabled; }
    void SetHeight(float height) { fHeight = height; }
    void SetWidth(float width) { fWidth = width; }

    // Draws the row into owner within frame; `complete` asks for the
    // background too (otherwise the owner has painted its view colour).
    virtual void DrawItem(BView* owner, BRect frame, bool complete = false) = 0;
    // Called when the item joins a list or the list's font changes: takes
    // the height of a line of that font and the owner's width.
    virtual void Update(BView* owner, const BFont* font);

    // Outline state, kept by BOutlineListView.
    bool IsExpanded() const { return fExpanded; }
    void SetExpanded(bool expanded) { fExpanded = expanded; }
    uint32 OutlineLevel() const { return fLevel; }
    void SetOutlineLevel(uint32 level) { fLevel = level; }
    bool HasSubitems() const { return fHasSubitems; }
    bool IsItemVisible() const { return fVisible; }

private:
    friend class BListView;
    friend class BOutlineListView;

    // The list holding the item (an outline list: in its full list), and
    // where it stands in the list's rows and full list when those are laid
    // out: membership and lookups take constant time.
    BListView* fOwner = nullptr;
    int32 fRow = -1;
    int32 fFullRow = -1;
    // Neighbours in an outline list's full list.
    BListItem* fPrevFull = nullptr;
    BListItem* fNextFull = nullptr;
    float fWidth = 0;
    float fHeight = 0;
    uint32 fLevel;
    bool fSelected = false;
    bool fEnabled = true;
    bool fExpanded;
    bool fHasSubitems = false;
    bool fVisible = true;
};

class BStringItem : public BListItem {
public:
    explicit BStringItem(const char* text, uint32 outlineLevel = 0, bool expanded = true);
    virtual ~BStringItem();

    void DrawItem(BView* owner, BRect frame, bool complete = false) override;
    void Update(BView* owner, const BFont* font) override;
    virtual void SetText(const char* text);
    const char* Text() const { return fText.c_str(); }
    float BaselineOffset() const { return fBaselineOffset; }

private:
    std::string fText;
    float fBaselineOffset = 0;
};
