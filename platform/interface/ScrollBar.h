#pragma once
// BScrollBar: a QScrollBar whose value scrolls its target view (the target's
// ScrollTo is called as the value changes; the target's own scrolling in
// turn moves the bar).

#include "View.h"

constexpr float B_V_SCROLL_BAR_WIDTH = 14.0f;
constexpr float B_H_SCROLL_BAR_HEIGHT = 14.0f;

class BScrollBar : public BView {
public:
    BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
               orientation direction);
    virtual ~BScrollBar();

    virtual void ValueChanged(float newValue);
    void SetValue(float value);
    float Value() const { return fValue; }
    void SetRange(float min, float max);
    void GetRange(float* min, float* max) const;
    void SetProportion(float proportion);
    float Proportion() const { return fProportion; }
    void SetSteps(float smallStep, float largeStep);
    void GetSteps(float* smallStep, float* largeStep) const;
    void SetTarget(BView* target) { fTarget = target; }
    BView* Target() const { return fTarget; }
    orientation Orientation() const { return fOrientation; }

protected:
    QWidget* CreateNativeWidget(QWidget* parent) override;
    void NativeWidgetCreated(QWidget* widget) override;

private:
    void ApplyToWidget();

    BView* fTarget;
    float fMin;
    float fMax;
    float fValue;
    float fProportion = 0;
    float fSmallStep = 1;
    float fLargeStep = 10;
    orientation fOrientation;
    bool fUpdating = false;
};
