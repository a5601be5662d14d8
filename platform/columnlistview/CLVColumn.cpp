/*
 * Holds a column's width at or above its minimum and tells the parent list, if there is one, when
 * a new width differs from the old.
 */
#include "CLVColumn.h"

#include <algorithm>

#include "ColumnListView.h"

CLVColumn::CLVColumn(const char* label, float width, uint32 flags, float minWidth)
    : fLabel(label ? label : ""), fWidth(std::max(width, minWidth)),
      fMinWidth(std::max(minWidth, 0.0f)), fFlags(flags) {}

CLVColumn::~CLVColumn() = default;

void CLVColumn::SetWidth(float width) {
    const float clamped = std::max(width, fMinWidth);
    if (clamped == fWidth) {
        return;
    }
    fWidth = clamped;
    if (fParent) {
        fParent->ColumnWidthChanged(this);
    }
}
