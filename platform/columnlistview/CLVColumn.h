#pragma once
// CLVColumn: one column of a ColumnListView: a label, a width that the user
// may drag (never below the minimum width) and behaviour flags.

#include <SupportDefs.h>

#include <string>

class ColumnListView;

enum : uint32 {
    CLV_SORT_KEYABLE = 0x00000001,
    CLV_NOT_MOVABLE = 0x00000002,
    CLV_NOT_RESIZABLE = 0x00000004,
    CLV_LOCK_AT_BEGINNING = 0x00000008,
    CLV_LOCK_AT_END = 0x00000010,
    CLV_HIDDEN = 0x00000020,
    CLV_MERGE_WITH_RIGHT = 0x00000080,
    CLV_RIGHT_JUSTIFIED = 0x00000100,
    CLV_TELL_ITEMS_WIDTH = 0x00000400,
    CLV_HEADER_TRUNCATE = 0x00000800,
};

class CLVColumn {
public:
    CLVColumn(const char* label, float width = 20.0f, uint32 flags = 0, float minWidth = 0.0f);
    virtual ~CLVColumn();

    const char* GetLabel() const { return fLabel.c_str(); }
    float Width() const { return fWidth; }
    // Clamped to the minimum width; the list re-lays its rows.
    void SetWidth(float width);
    float MinWidth() const { return fMinWidth; }
    uint32 Flags() const { return fFlags; }
    bool IsShown() const { return !(fFlags & CLV_HIDDEN); }
    ColumnListView* Parent() const { return fParent; }

private:
    friend class ColumnListView;

    std::string fLabel;
    float fWidth;
    float fMinWidth;
    uint32 fFlags;
    ColumnListView* fParent = nullptr;
};
