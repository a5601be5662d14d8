/*
 * Holds a scroll bar's range, steps and value and mirrors them into a QScrollBar, with changes
 * travelling both ways. A value set from code is stored, pushed to the widget by ApplyToWidget and
 * passed to ValueChanged, which scrolls the target. A move by the user arrives through the
 * widget's signal and goes to ValueChanged from there. Until a native widget exists the fields
 * alone carry the state, and NativeWidgetCreated copies them in.
 */
#include "ScrollBar.h"

#include <Autolock.h>

#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "InterfacePrivate.h"

BScrollBar::BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
                       orientation direction)
    : BView(frame, name,
            direction == B_VERTICAL ? (B_FOLLOW_RIGHT | B_FOLLOW_TOP_BOTTOM)
                                    : (B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM),
            B_WILL_DRAW | B_FRAME_EVENTS),
      fTarget(target), fMin(std::min(min, max)), fMax(std::max(min, max)), fValue(fMin),
      fOrientation(direction) {}

BScrollBar::~BScrollBar() = default;

void BScrollBar::ValueChanged(float newValue) {
    if (!fTarget) {
        return;
    }
    // The other axis keeps the target's present origin, so a vertical and a horizontal bar can
    // share one target.
    BRect bounds = fTarget->Bounds();
    if (fOrientation == B_VERTICAL) {
        fTarget->ScrollTo(BPoint(bounds.left, newValue));
    } else {
        fTarget->ScrollTo(BPoint(newValue, bounds.top));
    }
}

void BScrollBar::SetValue(float value) {
    value = std::clamp(std::round(value), fMin, fMax);
    // Stops the loop in which scrolling the target sets the bar again with the value it already
    // holds. With a range of 0 to 50, 72.4 is rounded to 72 and stored as 50.
    if (value == fValue) {
        return;
    }
    fValue = value;
    ApplyToWidget();
    ValueChanged(fValue);
}

void BScrollBar::SetRange(float min, float max) {
    fMin = std::min(min, max);
    fMax = std::max(min, max);
    // A value of 80 under a new range of 0 to 50 becomes 50 and the target is scrolled there; a
    // value still in range causes no ValueChanged.
    const float clamped = std::clamp(fValue, fMin, fMax);
    ApplyToWidget();
    if (clamped != fValue) {
        fValue = clamped;
        ApplyToWidget();
        ValueChanged(fValue);
    }
}

void BScrollBar::GetRange(float* min, float* max) const {
    if (min) {
        *min = fMin;
    }
    if (max) {
        *max = fMax;
    }
}

void BScrollBar::SetProportion(float proportion) {
    fProportion = std::clamp(proportion, 0.0f, 1.0f);
    ApplyToWidget();
}

void BScrollBar::SetSteps(float smallStep, float largeStep) {
    fSmallStep = std::max(1.0f, smallStep);
    fLargeStep = std::max(1.0f, largeStep);
    ApplyToWidget();
}

void BScrollBar::GetSteps(float* smallStep, float* largeStep) const {
    if (smallStep) {
        *smallStep = fSmallStep;
    }
    if (largeStep) {
        *largeStep = fLargeStep;
    }
}

QWidget* BScrollBar::CreateNativeWidget(QWidget* parent) {
    auto* bar = new QScrollBar(fOrientation == B_VERTICAL ? Qt::Vertical : Qt::Horizontal, parent);
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [this](int value) {
        if (fUpdating) {
            return;
        }
        BAutolock lock(zplatform::InterfaceLock());
        if (static_cast<float>(value) != fValue) {
            fValue = static_cast<float>(value);
            ValueChanged(fValue);
        }
    });
    return bar;
}

void BScrollBar::NativeWidgetCreated(QWidget*) {
    ApplyToWidget();
}

void BScrollBar::ApplyToWidget() {
    auto* bar = qobject_cast<QScrollBar*>(NativeWidget());
    if (!bar) {
        return;
    }
    // setRange and setValue can both emit valueChanged. The flag makes the handler ignore them, so
    // a half-applied state never reaches fValue or the target.
    fUpdating = true;
    bar->setRange(static_cast<int>(fMin), static_cast<int>(fMax));
    bar->setSingleStep(static_cast<int>(fSmallStep));
    bar->setPageStep(static_cast<int>(fLargeStep));
    bar->setValue(static_cast<int>(fValue));
    fUpdating = false;
}
