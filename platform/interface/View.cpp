/*
 * Implements a tree of Be views on top of Qt widgets: frame, scroll origin, colours and font live
 * in the view, and the Apply methods push them to its QWidget once Realize has created one.
 * Attaching a child gives its subtree the window, creates widgets when on the GUI thread, then
 * runs the attach hooks; removal runs the detach hooks first and then takes those links apart.
 * Painting enters through PaintFromWidget, which lends the view a QPainter while Draw runs.
 * Outside that span the drawing calls put nothing on screen, though lines and strings still move
 * the pen.
 */
#include "View.h"

#include <AppDefs.h>
#include <Looper.h>

#include <QApplication>
#include <QBrush>
#include <QCursor>
#include <QDrag>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Bitmap.h"
#include "Cursor.h"
#include "InterfacePrivate.h"
#include "ScrollBar.h"
#include "Window.h"

using zplatform::ToFillRect;
using zplatform::ToQColor;

ZPLATFORM_REGISTER_ARCHIVABLE(BView);

// Lines collected between BeginLineArray and EndLineArray. Each keeps its own colour, so the
// view's high colour is not involved until they are drawn.
struct BView::LineArray {
    struct Line {
        BPoint start;
        BPoint end;
        rgb_color color;
    };
    std::vector<Line> lines;
};

namespace {

bool IsSolid(const pattern& p, uint8 value) {
    for (uint8 row : p.data) {
        if (row != value) {
            return false;
        }
    }
    return true;
}

// A brush for a Be pattern: set bits in the high colour, clear bits in the low.
QBrush PatternBrush(const pattern& p, rgb_color high, rgb_color low) {
    // The two uniform patterns become plain colour brushes, which spares building a tile for the
    // common solid fills.
    if (IsSolid(p, 0xff)) {
        return QBrush(ToQColor(high));
    }
    if (IsSolid(p, 0x00)) {
        return QBrush(ToQColor(low));
    }
    QImage tile(8, 8, QImage::Format_ARGB32);
    const QRgb highRgb = ToQColor(high).rgba();
    const QRgb lowRgb = ToQColor(low).rgba();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The top bit of a row is its leftmost pixel: a row of 0xaa (10101010) gives the high
            // colour at x = 0, 2, 4 and 6 and the low colour between them.
            tile.setPixel(x, y, (p.data[y] & (0x80 >> x)) ? highRgb : lowRgb);
        }
    }
    return QBrush(tile);
}

// Maps a Be drawing mode to the nearest Qt composition mode. Modes without a case of their own,
// the alpha ones included, are drawn as SourceOver.
QPainter::CompositionMode CompositionFor(drawing_mode mode) {
    switch (mode) {
    case B_OP_COPY:
        return QPainter::CompositionMode_Source;
    case B_OP_INVERT:
        // This raster operation flips the pixels already there and ignores the brush colour, so
        // drawing the same shape twice restores them.
        return QPainter::RasterOp_NotDestination;
    case B_OP_ADD:
        return QPainter::CompositionMode_Plus;
    case B_OP_SUBTRACT:
        return QPainter::CompositionMode_Difference;
    case B_OP_MIN:
        return QPainter::CompositionMode_Darken;
    case B_OP_MAX:
        return QPainter::CompositionMode_Lighten;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

BView* NthChild(const std::vector<BView*>& children, int32 index) {
    // The sign is tested before the cast, because a negative index would turn into a huge size_t.
    if (index < 0 || static_cast<size_t>(index) >= children.size()) {
        return nullptr;
    }
    return children[static_cast<size_t>(index)];
}

} // namespace

// ---- Construction -------------------------------------------------------------

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags) : BHandler(name) {
    Init(frame, resizingMode, flags);
}

// Rebuilds a view from the fields Archive writes. A field that is missing leaves the default in
// place, and a null archive gives an empty, visible view with no resizing rule.
BView::BView(BMessage* archive) : BHandler(archive) {
    BRect frame(0, 0, 0, 0);
    int32 mode = B_FOLLOW_NONE;
    int32 flags = 0;
    if (archive) {
        archive->FindRect("_frame", &frame);
        archive->FindInt32("_resize_mode", &mode);
        archive->FindInt32("_flags", &flags);
    }
    // Runs before the colours, font and hidden state are read, since Init sets the font and show
    // level that those fields then override.
    Init(frame, static_cast<uint32>(mode), static_cast<uint32>(flags));
    if (!archive) {
        return;
    }
    const char* name = nullptr;
    if (archive->FindString("_name", &name) == B_OK && name) {
        SetName(name);
    }
    int32 color = 0;
    auto unpack = [](int32 v) {
        const uint32 u = static_cast<uint32>(v);
        // Undoes the packing in Archive, red in the top byte and alpha in the lowest: 0xd8d8d8ff
        // becomes red, green and blue 216 with alpha 255. The shifts work on an unsigned value so
        // that a set top bit is not sign-extended.
        return make_color(u >> 24, (u >> 16) & 0xff, (u >> 8) & 0xff, u & 0xff);
    };
    // The three entries under this name are told apart by position alone: view colour, high
    // colour, low colour. Archive has to add them in the same order.
    if (archive->FindInt32("_color", 0, &color) == B_OK) {
        fViewColor = unpack(color);
    }
    if (archive->FindInt32("_color", 1, &color) == B_OK) {
        fState.high = unpack(color);
    }
    if (archive->FindInt32("_color", 2, &color) == B_OK) {
        fState.low = unpack(color);
    }
    float size = 0;
    if (archive->FindFloat("_fsize", &size) == B_OK) {
        fState.font.SetSize(size);
    }
    int32 face = 0;
    if (archive->FindInt32("_fface", &face) == B_OK) {
        fState.font.SetFace(static_cast<uint16>(face));
    }
    bool hidden = false;
    if (archive->FindBool("_hidden", &hidden) == B_OK && hidden) {
        // The archive holds only a yes or no, so a view hidden several times over comes back
        // needing a single Show.
        fShowLevel = 0;
    }
    BMessage child;
    for (int32 i = 0; archive->FindMessage("_views", i, &child) == B_OK; ++i) {
        BArchivable* object = instantiate_object(&child);
        // An archived object that is not a view cannot join the tree, so it is deleted here; a
        // view passes to this parent, whose destructor deletes its children.
        if (BView* view = dynamic_cast<BView*>(object)) {
            AddChild(view);
        } else {
            delete object;
        }
    }
}

void BView::Init(BRect frame, uint32 resizingMode, uint32 flags) {
    fFrame = frame;
    // Resizing rules occupy the low 16 bits and behaviour flags the high 16. Each field drops the
    // other half, so a caller may pass a value in which both are combined.
    fResizingMode = resizingMode & 0xffff;
    fFlags = flags & ~0xffffu;
    fShowLevel = 1;
    // Dereferences the global plain font, which therefore has to exist before the first view is
    // constructed.
    fState.font = *be_plain_font;
}

// A view owns its children and deletes them here. The derived part of this object is already gone
// at this point, so detach hooks that run for the view itself are the empty BView versions.
BView::~BView() {
    if (fWindow || fParent) {
        RemoveSelf();
    }
    while (!fChildren.empty()) {
        BView* child = fChildren.back();
        // Unlinking first clears the child's parent, so the child's own destructor does not come
        // back to this list. Taking children from the back means no others have to be shifted.
        RemoveChild(child);
        delete child;
    }
    Unrealize();
}

BArchivable* BView::Instantiate(BMessage* archive) {
    if (!validate_instantiation(archive, "BView")) {
        return nullptr;
    }
    return new BView(archive);
}

status_t BView::Archive(BMessage* archive, bool deep) const {
    if (!archive) {
        return B_BAD_VALUE;
    }
    status_t status = BHandler::Archive(archive, deep);
    if (status != B_OK) {
        return status;
    }
    // Packs a colour as red, green, blue, alpha from the top byte down; the unpack step in the
    // archive constructor relies on this layout.
    auto pack = [](rgb_color c) {
        return static_cast<int32>((uint32(c.red) << 24) | (uint32(c.green) << 16) |
                                  (uint32(c.blue) << 8) | c.alpha);
    };
    archive->AddRect("_frame", fFrame);
    archive->AddInt32("_resize_mode", static_cast<int32>(fResizingMode));
    archive->AddInt32("_flags", static_cast<int32>(fFlags));
    if (Name()) {
        archive->AddString("_name", Name());
    }
    archive->AddInt32("_color", pack(fViewColor));
    archive->AddInt32("_color", pack(fState.high));
    archive->AddInt32("_color", pack(fState.low));
    archive->AddFloat("_fsize", fState.font.Size());
    archive->AddInt32("_fface", fState.font.Face());
    if (fShowLevel <= 0) {
        archive->AddBool("_hidden", true);
    }
    if (deep) {
        for (BView* child : fChildren) {
            BMessage childArchive;
            // A child that fails to archive is left out and the call still returns B_OK, so a deep
            // archive may hold fewer views than the tree.
            if (child->Archive(&childArchive, true) == B_OK) {
                archive->AddMessage("_views", &childArchive);
            }
        }
    }
    return B_OK;
}

// ---- Hooks --------------------------------------------------------------------

void BView::AttachedToWindow() {}
void BView::AllAttached() {}
void BView::DetachedFromWindow() {}
void BView::AllDetached() {}
void BView::Draw(BRect) {}
void BView::Pulse() {}
void BView::FrameMoved(BPoint) {}
void BView::FrameResized(float, float) {}
void BView::WindowActivated(bool) {}

void BView::MouseDown(BPoint) {
    // The default handlers for mouse and key events offer the event to the native widget. An
    // override that handles the event itself and does not call this version skips that step.
    zplatform::ViewPrivate::PassToNative(this);
}
void BView::MouseUp(BPoint) {
    zplatform::ViewPrivate::PassToNative(this);
}
void BView::MouseMoved(BPoint, uint32, const BMessage*) {
    zplatform::ViewPrivate::PassToNative(this);
}
void BView::KeyDown(const char*, int32) {
    zplatform::ViewPrivate::PassToNative(this);
}
void BView::KeyUp(const char*, int32) {
    zplatform::ViewPrivate::PassToNative(this);
}

void BView::MessageReceived(BMessage* message) {
    if (!message) {
        return;
    }
    switch (message->what) {
    case B_SIMPLE_DATA:
        // A drop nobody here took: a native widget may still take it.
        zplatform::ViewPrivate::PassToNative(this);
        break;
    case B_CUT:
    case B_COPY:
    case B_PASTE:
    case B_SELECT_ALL:
    case B_UNDO:
        // An editing command that is taken here ends its journey; otherwise it continues to
        // BHandler like any other message.
        if (zplatform::ViewPrivate::EditCommand(this, message->what)) {
            return;
        }
        break;
    default:
        break;
    }
    BHandler::MessageReceived(message);
}

void BView::MakeFocus(bool focus) {
    if (!fWindow) {
        return;
    }
    if (focus) {
        fWindow->SetFocusView(this);
    } else if (fWindow->fFocus == this) {
        fWindow->SetFocusView(nullptr);
    }
}

// The default preference is the present size, so ResizeToPreferred changes nothing unless a
// subclass reports something else. Either pointer may be null.
void BView::GetPreferredSize(float* width, float* height) {
    if (width) {
        *width = fFrame.Width();
    }
    if (height) {
        *height = fFrame.Height();
    }
}

void BView::ResizeToPreferred() {
    float width = 0;
    float height = 0;
    GetPreferredSize(&width, &height);
    ResizeTo(width, height);
}

void BView::SetFlags(uint32 flags) {
    fFlags = flags & ~0xffffu;
    if (fWidget && zplatform::ViewPrivate::IsPlainWidget(this)) {
        // With static contents Qt repaints only the newly exposed strip when a widget grows. A
        // view that asks for a full update on resize must have this turned off, or its old pixels
        // would stay.
        fWidget->setAttribute(Qt::WA_StaticContents, !(fFlags & B_FULL_UPDATE_ON_RESIZE));
    }
}

void BView::SetResizingMode(uint32 mode) {
    fResizingMode = mode & 0xffff;
}

// Show and Hide count, and the widget changes only when the level crosses between 0 and 1. From
// level 1, two Hides give -1; the first Show then gives 0, still hidden, and the second gives 1
// and shows the view.
void BView::Show() {
    ++fShowLevel;
    if (fShowLevel == 1) {
        ApplyVisibility();
    }
}

void BView::Hide() {
    --fShowLevel;
    if (fShowLevel == 0) {
        ApplyVisibility();
        // A hidden view must not go on receiving keys, so it gives up the focus. Only this view is
        // tested, not its descendants.
        if (fWindow && fWindow->fFocus && (fWindow->fFocus == this)) {
            fWindow->SetFocusView(nullptr);
        }
    }
}

void BView::SetFont(const BFont* font, uint32 mask) {
    if (!font) {
        return;
    }
    // The mask selects which properties are copied; the rest of the current font stays as it was.
    fState.font.CopyProperties(*font, mask);
    ApplyFont();
}

void BView::SetViewColor(rgb_color color) {
    fViewColor = color;
    ApplyColors();
    // A native child may have skipped its own background because it matched the old colour of this
    // view, so each child has to decide again.
    for (BView* child : fChildren) {
        child->ApplyColors();
    }
}

void BView::ScrollTo(BPoint where) {
    // Stops the round trip with a scroll bar: the new origin is stored before the bar is set, so a
    // bar that calls back with the same position ends here.
    if (where.x == fOrigin.x && where.y == fOrigin.y) {
        return;
    }
    const BPoint delta(where.x - fOrigin.x, where.y - fOrigin.y);
    fOrigin = where;
    for (BView* child : fChildren) {
        // A child's frame is stored without the scroll offset, so its widget has to be placed
        // again whenever the origin moves, although the frame itself does not change.
        child->ApplyGeometry();
    }
    (void)delta;
    if (BScrollBar* bar = ScrollBar(B_HORIZONTAL)) {
        if (bar->Value() != where.x) {
            bar->SetValue(where.x);
        }
    }
    if (BScrollBar* bar = ScrollBar(B_VERTICAL)) {
        if (bar->Value() != where.y) {
            bar->SetValue(where.y);
        }
    }
    Invalidate();
}

void BView::ScrollBy(float dx, float dy) {
    ScrollTo(BPoint(fOrigin.x + dx, fOrigin.y + dy));
}

// ---- The view tree --------------------------------------------------------------

void BView::AddChild(BView* child, BView* before) {
    // A view that already has a parent or window is refused without notice; it has to be removed
    // from there first.
    if (!child || child == this || child->fParent || child->fWindow) {
        return;
    }
    // If the view to insert before is null or not a child of this one, the search ends at the end
    // of the list and the child is appended.
    auto at = std::find(fChildren.begin(), fChildren.end(), before);
    fChildren.insert(at, child);
    child->fParent = this;
    child->SetNextHandler(this);
    if (fWindow) {
        // The window is set for the whole subtree and the widgets are created before the hooks
        // run, so AttachedToWindow can already use both.
        child->SetWindowOfTree(fWindow);
        if (fWidget && zplatform::IsGuiThread()) {
            child->Realize(fWidget);
        }
        child->NotifyAttached();
        child->NotifyAllAttached();
    }
}

bool BView::RemoveChild(BView* child) {
    if (!child || child->fParent != this) {
        return false;
    }
    BWindow* window = fWindow;
    if (window) {
        // The detach hooks run while the child still has its parent, window and widget. Moving
        // them below the unlinking would leave a subclass nothing to clean up against.
        child->NotifyDetached();
        child->NotifyAllDetached();
    }
    fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
    // The child is only unlinked, not deleted; from here on it belongs to the caller.
    child->fParent = nullptr;
    child->SetNextHandler(nullptr);
    child->Unrealize();
    if (window) {
        child->SetWindowOfTree(nullptr);
    }
    return true;
}

bool BView::RemoveSelf() {
    if (fParent) {
        return fParent->RemoveChild(this);
    }
    return false;
}

int32 BView::CountChildren() const {
    return static_cast<int32>(fChildren.size());
}

BView* BView::ChildAt(int32 index) const {
    return NthChild(fChildren, index);
}

BView* BView::NextSibling() const {
    if (!fParent) {
        return nullptr;
    }
    const auto& siblings = fParent->fChildren;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
}

BView* BView::PreviousSibling() const {
    if (!fParent) {
        return nullptr;
    }
    const auto& siblings = fParent->fChildren;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    return (it == siblings.end() || it == siblings.begin()) ? nullptr : *(it - 1);
}

// Searches depth first, testing each child before its descendants, and returns the first match.
// The view's own name is not considered, and unnamed children are still searched below.
BView* BView::FindView(const char* name) const {
    if (!name) {
        return nullptr;
    }
    for (BView* child : fChildren) {
        if (child->Name() && std::strcmp(child->Name(), name) == 0) {
            return child;
        }
        if (BView* found = child->FindView(name)) {
            return found;
        }
    }
    return nullptr;
}

void BView::SetWindowOfTree(BWindow* window) {
    // The old window is told while fWindow still points to it, and only when the window really
    // changes. Passing the same window again neither removes nor adds the handler.
    if (fWindow && fWindow != window) {
        fWindow->ViewRemoved(this);
        fWindow->RemoveHandler(this);
    }
    const bool adding = window && fWindow != window;
    fWindow = window;
    if (adding) {
        window->AddHandler(this);
        // Set after AddHandler so that this link is the one that stands: unhandled messages climb
        // from view to parent and, from a view without a parent, to the window.
        SetNextHandler(fParent ? static_cast<BHandler*>(fParent) : static_cast<BHandler*>(window));
    }
    for (BView* child : fChildren) {
        child->SetWindowOfTree(window);
    }
}

// AttachedToWindow runs from the top down, so a parent is prepared before its children.
// NotifyAllAttached goes the other way, and a view's AllAttached comes after those of its whole
// subtree.
void BView::NotifyAttached() {
    AttachedToWindow();
    for (size_t i = 0; i < fChildren.size(); ++i) {
        fChildren[i]->NotifyAttached();
    }
}

void BView::NotifyAllAttached() {
    for (size_t i = 0; i < fChildren.size(); ++i) {
        fChildren[i]->NotifyAllAttached();
    }
    AllAttached();
}

// Both detach passes run from the bottom up, so a parent's hook can count on its descendants
// having been told already.
void BView::NotifyDetached() {
    for (size_t i = 0; i < fChildren.size(); ++i) {
        fChildren[i]->NotifyDetached();
    }
    DetachedFromWindow();
}

void BView::NotifyAllDetached() {
    for (size_t i = 0; i < fChildren.size(); ++i) {
        fChildren[i]->NotifyAllDetached();
    }
    AllDetached();
}

// ---- Geometry ------------------------------------------------------------------

std::string BView::ToolTipAt(BPoint) {
    return {};
}

BRect BView::Frame() const {
    return fFrame;
}

BRect BView::Bounds() const {
    // Bounds are in the view's own coordinates and start at the scroll origin: a frame of (10, 10,
    // 109, 59) scrolled to (0, 30) has bounds of (0, 30, 99, 79).
    return BRect(fOrigin.x, fOrigin.y, fOrigin.x + fFrame.Width(), fOrigin.y + fFrame.Height());
}

void BView::MoveTo(BPoint where) {
    const BRect old = fFrame;
    fFrame.OffsetTo(where);
    FrameChanged(old);
}

void BView::MoveBy(float dx, float dy) {
    MoveTo(BPoint(fFrame.left + dx, fFrame.top + dy));
}

void BView::ResizeTo(float width, float height) {
    const BRect old = fFrame;
    // Width is right minus left, one less than the pixels covered: ResizeTo(99, 49) makes a view
    // of 100 by 50 pixels.
    fFrame.right = fFrame.left + width;
    fFrame.bottom = fFrame.top + height;
    FrameChanged(old);
}

void BView::ResizeBy(float dx, float dy) {
    ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy);
}

// Common end of every move and resize; fFrame already holds the new value and old the previous
// one. The widget is placed first, the children follow and the hooks come last, so a hook sees a
// finished layout below it.
void BView::FrameChanged(BRect old) {
    const bool moved = old.left != fFrame.left || old.top != fFrame.top;
    const float dx = fFrame.Width() - old.Width();
    const float dy = fFrame.Height() - old.Height();
    ApplyGeometry();
    if (dx != 0 || dy != 0) {
        // Children react to a change of size only. An index is used because resizing a child can
        // run its frame hooks, and an iterator would not survive a change to this list.
        for (size_t i = 0; i < fChildren.size(); ++i) {
            fChildren[i]->ParentResized(dx, dy);
        }
    }
    // Frame hooks are opt-in through this flag; without it a subclass sees neither FrameMoved nor
    // FrameResized.
    if (fFlags & B_FRAME_EVENTS) {
        if (moved) {
            FrameMoved(fFrame.LeftTop());
        }
        if (dx != 0 || dy != 0) {
            FrameResized(fFrame.Width(), fFrame.Height());
        }
    }
}

// Applies the resizing mode: each edge keeps its distance to the parent edge
// its rule names; centred edges move by half the change.
void BView::ParentResized(float dx, float dy) {
    auto shift = [](uint32 rule, bool horizontal, float delta) -> float {
        const uint32 far = horizontal ? _VIEW_RIGHT_ : _VIEW_BOTTOM_;
        if (rule == far) {
            return delta;
        }
        if (rule == _VIEW_CENTER_) {
            return delta / 2;
        }
        return 0;
    };
    const uint32 mode = fResizingMode;
    BRect frame = fFrame;
    // The mode holds one four-bit rule per edge, from the low bits up: right, bottom, left, top.
    // If the parent grows by 20, a view with left tied to left and right tied to right widens by
    // 20, one with both tied to right moves by 20, and one with both centred moves by 10.
    frame.left += shift((mode >> 8) & 0xf, true, dx);
    frame.right += shift(mode & 0xf, true, dx);
    frame.top += shift((mode >> 12) & 0xf, false, dy);
    frame.bottom += shift((mode >> 4) & 0xf, false, dy);
    // A view whose edges did not move stops the recursion here, which leaves its children and
    // hooks undisturbed.
    if (frame == fFrame) {
        return;
    }
    const BRect old = fFrame;
    fFrame = frame;
    FrameChanged(old);
}

bool BView::IsHidden() const {
    return IsHidden(nullptr);
}

// Climbs through the parents and reports the first hidden one. The walk ends before lookingFrom,
// whose own state does not count, and the window is asked only when no such view is given.
bool BView::IsHidden(const BView* lookingFrom) const {
    for (const BView* view = this; view && view != lookingFrom; view = view->fParent) {
        if (view->fShowLevel <= 0) {
            return true;
        }
    }
    if (!lookingFrom && fWindow) {
        return fWindow->IsHidden();
    }
    return false;
}

bool BView::IsFocus() const {
    return fWindow && fWindow->fFocus == this;
}

void BView::ConvertToParent(BPoint* point) const {
    if (point) {
        // Adds the frame position and takes off the scroll offset: with left at 10 and the origin
        // at 5, x = 7 in the view is x = 12 in the parent. ConvertFromParent is the exact reverse.
        point->x += fFrame.left - fOrigin.x;
        point->y += fFrame.top - fOrigin.y;
    }
}

BPoint BView::ConvertToParent(BPoint point) const {
    ConvertToParent(&point);
    return point;
}

BRect BView::ConvertToParent(BRect rect) const {
    rect.OffsetBy(fFrame.left - fOrigin.x, fFrame.top - fOrigin.y);
    return rect;
}

void BView::ConvertFromParent(BPoint* point) const {
    if (point) {
        point->x -= fFrame.left - fOrigin.x;
        point->y -= fFrame.top - fOrigin.y;
    }
}

BPoint BView::ConvertFromParent(BPoint point) const {
    ConvertFromParent(&point);
    return point;
}

BRect BView::ConvertFromParent(BRect rect) const {
    rect.OffsetBy(fOrigin.x - fFrame.left, fOrigin.y - fFrame.top);
    return rect;
}

void BView::ConvertToScreen(BPoint* point) const {
    if (!point) {
        return;
    }
    // Each step changes the point into the coordinates of the next view up. Without a window the
    // result stays in the space of the topmost view.
    for (const BView* view = this; view; view = view->fParent) {
        view->ConvertToParent(point);
    }
    if (fWindow) {
        fWindow->ConvertToScreen(point);
    }
}

BPoint BView::ConvertToScreen(BPoint point) const {
    ConvertToScreen(&point);
    return point;
}

void BView::ConvertToScreen(BRect* rect) const {
    if (!rect) {
        return;
    }
    // Only the corner is converted and the rectangle moved to it; the conversions are pure shifts,
    // so the size is unchanged.
    BPoint leftTop = ConvertToScreen(rect->LeftTop());
    rect->OffsetTo(leftTop);
}

BRect BView::ConvertToScreen(BRect rect) const {
    ConvertToScreen(&rect);
    return rect;
}

void BView::ConvertFromScreen(BPoint* point) const {
    if (!point) {
        return;
    }
    // Because the way to the screen is only a shift, converting (0, 0) yields the whole offset,
    // and subtracting it reverses the path without walking the tree downwards.
    const BPoint origin = ConvertToScreen(BPoint(0, 0));
    point->x -= origin.x;
    point->y -= origin.y;
}

BPoint BView::ConvertFromScreen(BPoint point) const {
    ConvertFromScreen(&point);
    return point;
}

void BView::ConvertFromScreen(BRect* rect) const {
    if (!rect) {
        return;
    }
    rect->OffsetTo(ConvertFromScreen(rect->LeftTop()));
}

BRect BView::ConvertFromScreen(BRect rect) const {
    ConvertFromScreen(&rect);
    return rect;
}

// The view keeps no pointer to its scroll bars. It looks among its siblings for a bar that targets
// it in the given direction, so a bar placed elsewhere in the tree is not found.
BScrollBar* BView::ScrollBar(orientation direction) const {
    if (!fParent) {
        return nullptr;
    }
    for (BView* sibling : fParent->fChildren) {
        BScrollBar* bar = dynamic_cast<BScrollBar*>(sibling);
        if (bar && bar->Target() == this && bar->Orientation() == direction) {
            return bar;
        }
    }
    return nullptr;
}

// ---- Drawing state ----------------------------------------------------------------

void BView::SetBlendingMode(source_alpha srcAlpha, alpha_function alphaFunc) {
    fState.srcAlpha = srcAlpha;
    fState.alphaFunc = alphaFunc;
}

void BView::MovePenBy(float dx, float dy) {
    fState.pen.x += dx;
    fState.pen.y += dy;
}

void BView::PushState() {
    // Saves a copy and leaves the current state in force, so drawing goes on with the same
    // settings until they are changed.
    fStateStack.push_back(fState);
}

void BView::PopState() {
    if (fStateStack.empty()) {
        return;
    }
    fState = fStateStack.back();
    fStateStack.pop_back();
}

void BView::GetFont(BFont* font) const {
    if (font) {
        *font = fState.font;
    }
}

void BView::SetFontSize(float size) {
    BFont font;
    font.SetSize(size);
    // The temporary font carries just the size; the mask keeps its other properties from replacing
    // those of the view.
    SetFont(&font, B_FONT_SIZE);
}

float BView::StringWidth(const char* string) const {
    return fState.font.StringWidth(string);
}

float BView::StringWidth(const char* string, int32 length) const {
    return fState.font.StringWidth(string, length);
}

void BView::GetFontHeight(font_height* height) const {
    fState.font.GetHeight(height);
}

// ---- Drawing --------------------------------------------------------------------------

namespace zplatform {

// Sets a painter up for one Be drawing call of a view.
class ViewPainter {
public:
    // Shifts the painter from widget to view coordinates by the scroll origin and sets the
    // composition mode. The painter must not be null, so callers test fPainter first.
    ViewPainter(QPainter* painter, drawing_mode mode, const BPoint& origin) : fPainter(painter) {
        fPainter->save();
        fPainter->translate(-origin.x, -origin.y);
        fPainter->setCompositionMode(CompositionFor(mode));
        fPainter->setRenderHint(QPainter::Antialiasing, false);
    }
    // Undoes the shift and mode at the end of the scope, so one drawing call cannot affect the
    // next.
    ~ViewPainter() { fPainter->restore(); }
    QPainter* operator->() const { return fPainter; }

private:
    QPainter* fPainter;
};

} // namespace zplatform

void BView::StrokeLine(BPoint toPoint, ::pattern p) {
    StrokeLine(fState.pen, toPoint, p);
}

void BView::StrokeLine(BPoint start, BPoint end, ::pattern p) {
    // The pen moves even when nothing can be painted, so a chain of StrokeLine calls keeps its
    // position. Start was passed by value and is not affected, even if it came from the pen
    // itself.
    fState.pen = end;
    if (!fPainter) {
        return;
    }
    zplatform::ViewPainter painter(fPainter, fState.mode, fOrigin);
    // Widths below 1 are raised to 1, since Qt treats a pen of width 0 as a special cosmetic pen.
    QPen pen(PatternBrush(p, fState.high, fState.low), std::max(1.0f, fState.penSize));
    // Square caps extend past the end points, so that the last pixel of a line is covered as well.
    pen.setCapStyle(Qt::SquareCap);
    painter->setPen(pen);
    if (start.x == end.x && start.y == end.y) {
        painter->drawPoint(QPointF(start.x, start.y));
    } else {
        painter->drawLine(QPointF(start.x, start.y), QPointF(end.x, end.y));
    }
}

void BView::StrokeRect(BRect rect, ::pattern p) {
    if (!fPainter || !rect.IsValid()) {
        return;
    }
    zplatform::ViewPainter painter(fPainter, fState.mode, fOrigin);
    painter->setPen(QPen(PatternBrush(p, fState.high, fState.low), std::max(1.0f, fState.penSize)));
    painter->setBrush(Qt::NoBrush);
    // The outline needs no extra pixel in its size: a one-pixel pen already covers the far row and
    // column, so (0, 0, 9, 9) outlines 10 by 10 pixels.
    painter->drawRect(QRectF(rect.left, rect.top, rect.Width(), rect.Height()));
}

void BView::FillRect(BRect rect, ::pattern p) {
    if (!fPainter || !rect.IsValid()) {
        return;
    }
    zplatform::ViewPainter painter(fPainter, fState.mode, fOrigin);
    painter->fillRect(ToFillRect(rect), PatternBrush(p, fState.high, fState.low));
}

void BView::StrokeRoundRect(BRect rect, float xRadius, float yRadius, ::pattern p) {
    if (!fPainter || !rect.IsValid()) {
        return;
    }
    zplatform::ViewPainter painter(fPainter, fState.mode, fOrigin);
    painter->setPen(QPen(PatternBrush(p, fState.high, fState.low), std::max(1.0f, fState.penSize)));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(rect.left, rect.top, rect.Width(), rect.Height()), xRadius,
                             yRadius);
}

void BView::FillRoundRect(BRect rect, float xRadius, float yRadius, ::pattern p) {
    if (!fPainter || !rect.IsValid()) {
        return;
    }
    zplatform::ViewPainter painter(fPainter, fState.mode, fOrigin);
    painter->setPen(Qt::NoPen);
    painter->setBrush(PatternBrush(p, fState.high, fState.low));
    painter->drawRoundedRect(ToFillRect(rect), xRadius, yRadius);
}

void BView::StrokeEllipse(BRect rect, ::pattern p) {
    if (!fPainter || !rect.IsValid()) {
        return;
    }
    zplatform::ViewPainter painter(fPainter, fState.mode, fOrigin);
    painter->setPen(QPen(PatternBrush(p, fState.high, fState.low), std::max(1.0f, fState.penSize)));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(QRectF(rect.left, rect.top, rect.Width(), rect.Height()));
}

void BView::FillEllipse(BRect rect, ::pattern p) {
    if (!fPainter || !rect.IsValid()) {
        return;
    }
    zplatform::ViewPainter painter(fPainter, fState.mode, fOrigin);
    painter->setPen(Qt::NoPen);
    painter->setBrush(PatternBrush(p, fState.high, fState.low));
    painter->drawEllipse(ToFillRect(rect));
}

void BView::StrokeTriangle(BPoint a, BPoint b, BPoint c, ::pattern p) {
    // Draws three separate lines, which leaves the pen at the first corner again.
    StrokeLine(a, b, p);
    StrokeLine(b, c, p);
    StrokeLine(c, a, p);
}

void BView::FillTriangle(BPoint a, BPoint b, BPoint c, ::pattern p) {
    const BPoint points[] = {a, b, c};
    FillPolygon(points, 3, p);
}

void BView::FillPolygon(const BPoint* points, int32 count, ::pattern p) {
    // Fewer than three points enclose no area, so nothing is drawn.
    if (!fPainter || !points || count < 3) {
        return;
    }
    QPolygonF polygon;
    for (int32 i = 0; i < count; ++i) {
        // Half a pixel is added to put the corners on pixel centres instead of pixel edges.
        polygon << QPointF(points[i].x + 0.5, points[i].y + 0.5);
    }
    zplatform::ViewPainter painter(fPainter, fState.mode, fOrigin);
    painter->setPen(Qt::NoPen);
    painter->setBrush(PatternBrush(p, fState.high, fState.low));
    painter->drawPolygon(polygon);
}

void BView::BeginLineArray(int32 count) {
    fLineArray = std::make_unique<LineArray>();
    // The count is only a hint for reserving memory: it is clamped to 0 through 4096, and more
    // lines than that can still be added. Starting a new array drops lines that were not drawn.
    fLineArray->lines.reserve(static_cast<size_t>(std::clamp<int32>(count, 0, 4096)));
}

void BView::AddLine(BPoint start, BPoint end, rgb_color color) {
    if (fLineArray) {
        fLineArray->lines.push_back({start, end, color});
    }
}

void BView::EndLineArray() {
    if (!fLineArray) {
        return;
    }
    // Taking the array out of the member closes it, so a later AddLine is ignored until
    // BeginLineArray is called again.
    std::unique_ptr<LineArray> lines = std::move(fLineArray);
    const rgb_color high = fState.high;
    for (const LineArray::Line& line : lines->lines) {
        // StrokeLine takes no colour argument, so each line's colour goes in through the high
        // colour, which is put back after the loop.
        fState.high = line.color;
        StrokeLine(line.start, line.end);
    }
    fState.high = high;
}

void BView::DrawString(const char* string) {
    DrawString(string, fState.pen);
}

void BView::DrawString(const char* string, int32 length) {
    DrawString(string, length, fState.pen);
}

void BView::DrawString(const char* string, BPoint where) {
    if (string) {
        DrawString(string, static_cast<int32>(std::strlen(string)), where);
    }
}

void BView::DrawString(const char* string, int32 length, BPoint where) {
    if (!string || length <= 0) {
        return;
    }
    // The text ends at the given length or at the terminator, whichever comes first, so a length
    // larger than the string does not read past its end.
    const int32 bytes = static_cast<int32>(strnlen(string, static_cast<size_t>(length)));
    const QString text = QString::fromUtf8(string, bytes);
    const float width = fState.font.StringWidth(string, bytes);
    // The pen advances by the measured width before the painter is tested, so strings drawn one
    // after another line up and the position is right outside painting too.
    fState.pen = BPoint(where.x + width, where.y);
    if (!fPainter) {
        return;
    }
    zplatform::ViewPainter painter(fPainter, fState.mode, fOrigin);
    if (fState.mode == B_OP_COPY) {
        // Replaces the Source mode that ViewPainter chose for copying, so that text is blended
        // over the pixels already there.
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setFont(fState.font.ToQFont());
    painter->setPen(ToQColor(fState.high));
    painter->drawText(QPointF(where.x, where.y), text);
}

void BView::DrawBitmap(const BBitmap* bitmap) {
    DrawBitmap(bitmap, fState.pen);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where) {
    if (!bitmap || !bitmap->IsValid()) {
        return;
    }
    BRect bounds = bitmap->Bounds();
    BRect destination = bounds;
    destination.OffsetTo(where);
    DrawBitmap(bitmap, bounds, destination);
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect destination) {
    if (!bitmap || !bitmap->IsValid()) {
        return;
    }
    DrawBitmap(bitmap, bitmap->Bounds(), destination);
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination) {
    if (!fPainter || !bitmap || !bitmap->IsValid() || !source.IsValid() || !destination.IsValid()) {
        return;
    }
    QImage image = bitmap->ToQImage();
    if (image.isNull()) {
        return;
    }
    if (fState.mode == B_OP_COPY && image.hasAlphaChannel()) {
        // Copy mode replaces the destination outright, so the alpha channel is dropped first and
        // every copied pixel is opaque.
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    zplatform::ViewPainter painter(fPainter, fState.mode, fOrigin);
    if (fState.mode != B_OP_COPY) {
        // For bitmaps every mode except copy is drawn as SourceOver, so transparent pixels let the
        // background show.
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter->drawImage(ToFillRect(destination), image, ToFillRect(source));
}

void BView::Invalidate() {
    Invalidate(Bounds());
}

void BView::Invalidate(BRect rect) {
    if (!fWindow) {
        return;
    }
    // Turns view coordinates into widget coordinates: with the view scrolled to y = 100, a
    // rectangle starting at 120 is updated from 20.
    rect.OffsetBy(-fOrigin.x, -fOrigin.y);
    const QRect area = zplatform::ToWidgetRect(rect);
    if (zplatform::IsGuiThread()) {
        if (fWidget) {
            fWidget->update(area);
        }
        return;
    }
    // Another thread: the widget may only be touched on the GUI thread, and
    // only while it still exists there.
    QPointer<QWidget> widget = fWidget;
    zplatform::RunOnGuiThread([widget, area] {
        if (widget) {
            widget->update(area);
        }
    });
}

// ---- Mouse ----------------------------------------------------------------------------

void BView::GetMouse(BPoint* location, uint32* buttons, bool) {
    BMessage* current = fWindow ? fWindow->CurrentMessage() : nullptr;
    // During a mouse message the answer comes from that message, so a handler that runs late still
    // sees the position and buttons of the event it is handling. In all other cases the present
    // state is read from Qt.
    if (current && (current->what == B_MOUSE_DOWN || current->what == B_MOUSE_UP ||
                    current->what == B_MOUSE_MOVED)) {
        BPoint screen;
        if (current->FindPoint("screen_where", &screen) == B_OK) {
            if (location) {
                *location = ConvertFromScreen(screen);
            }
            if (buttons) {
                int32 value = 0;
                current->FindInt32("buttons", &value);
                *buttons = static_cast<uint32>(value);
            }
            return;
        }
    }
    if (location) {
        const QPoint global = QCursor::pos();
        *location = ConvertFromScreen(BPoint(global.x(), global.y()));
    }
    if (buttons) {
        *buttons = zplatform::ViewPrivate::QtButtons(QGuiApplication::mouseButtons());
    }
}

void BView::SetViewCursor(const BCursor* cursor, bool) {
    // Keeps the pointer rather than a copy, and Realize reads through it later, so the cursor
    // object has to live as long as it is set here.
    fCursor = cursor;
    if (fWidget) {
        if (cursor) {
            fWidget->setCursor(cursor->ToQCursor());
        } else {
            fWidget->unsetCursor();
        }
    }
}

void BView::DragMessage(BMessage* message, BRect, BHandler*) {
    if (!message || !fWidget) {
        return;
    }
    auto* drag = new QDrag(fWidget);
    drag->setMimeData(zplatform::MimeDataForMessage(message));
    // Qt disposes of the QDrag itself, so it is not deleted here. The call returns only when the
    // drag has ended.
    drag->exec(Qt::CopyAction | Qt::MoveAction);
}

void BView::DragMessage(BMessage* message, BBitmap* bitmap, BPoint offset, BHandler* replyTo) {
    if (bitmap && fWidget && message) {
        auto* drag = new QDrag(fWidget);
        drag->setMimeData(zplatform::MimeDataForMessage(message));
        drag->setPixmap(QPixmap::fromImage(bitmap->ToQImage()));
        drag->setHotSpot(QPoint(qRound(offset.x), qRound(offset.y)));
        // This method takes ownership of the bitmap. It can go before the drag starts because the
        // pixmap has its own pixels; the path below frees it as well when no drag image can be
        // used.
        delete bitmap;
        drag->exec(Qt::CopyAction | Qt::MoveAction);
        return;
    }
    delete bitmap;
    DragMessage(message, BRect(), replyTo);
}

// ---- Qt side --------------------------------------------------------------------------

BView::PaintScope::PaintScope(BView* view, QPainter* painter) : fView(view), fPrevious(nullptr) {
    if (fView) {
        // The previous painter is kept so that a nested scope on the same view gives it back at
        // the end instead of leaving the view without one.
        fPrevious = fView->fPainter;
        fView->fPainter = painter;
    }
}

BView::PaintScope::~PaintScope() {
    if (fView) {
        fView->fPainter = fPrevious;
    }
}

QWidget* BView::CreateNativeWidget(QWidget* parent) {
    return new zplatform::ViewWidget(this, parent);
}

void BView::NativeWidgetCreated(QWidget*) {}

// Creates the widgets of a subtree from the top down. A view that already has a widget is left
// alone, so calling this again is harmless.
void BView::Realize(QWidget* parentWidget) {
    if (fWidget || !parentWidget) {
        return;
    }
    fWidget = CreateNativeWidget(parentWidget);
    if (!fWidget) {
        return;
    }
    if (fWidget->parentWidget() != parentWidget) {
        fWidget->setParent(parentWidget);
    }
    zplatform::RegisterViewWidget(fWidget, this);
    fWidget->setMouseTracking(true);
    fWidget->setAcceptDrops(true);
    if (fCursor) {
        fWidget->setCursor(fCursor->ToQCursor());
    }
    // Geometry, font and colours may have been set while there was no widget, when the Apply
    // methods do nothing; they are all handed over now.
    ApplyGeometry();
    ApplyFont();
    ApplyColors();
    if (zplatform::ViewPrivate::IsPlainWidget(this)) {
        fWidget->setAttribute(Qt::WA_StaticContents, !(fFlags & B_FULL_UPDATE_ON_RESIZE));
    }
    NativeWidgetCreated(fWidget);
    for (BView* child : fChildren) {
        child->Realize(fWidget);
    }
    // Comes last so that the view appears with its settings and child widgets in place.
    ApplyVisibility();
}

void BView::Unrealize() {
    for (BView* child : fChildren) {
        child->Unrealize();
    }
    if (!fWidget) {
        return;
    }
    QWidget* widget = fWidget;
    // Cleared before the widget is taken apart, so anything that calls back into the view
    // meanwhile finds no widget.
    fWidget = nullptr;
    zplatform::UnregisterViewWidget(widget);
    if (auto* plain = dynamic_cast<zplatform::ViewWidget*>(widget)) {
        // The widget is deleted later and may outlive the view, so its link back to the view is
        // cut now.
        plain->DetachView();
    }
    if (zplatform::IsGuiThread()) {
        widget->hide();
        widget->deleteLater();
    } else {
        QPointer<QWidget> guarded = widget;
        zplatform::RunOnGuiThread([guarded] {
            if (guarded) {
                guarded->hide();
                guarded->deleteLater();
            }
        });
    }
}

void BView::ApplyGeometry() {
    if (!fWidget) {
        return;
    }
    BRect frame = fFrame;
    if (fParent) {
        // Frames are relative to the parent's content, widgets to its visible corner: a child with
        // top 80 in a parent scrolled to 50 is placed at y = 30.
        frame.OffsetBy(-fParent->fOrigin.x, -fParent->fOrigin.y);
    }
    fWidget->setGeometry(zplatform::ToWidgetRect(frame));
}

void BView::ApplyVisibility() {
    if (!fWidget) {
        return;
    }
    const bool show = fShowLevel > 0;
    if (show) {
        // A child that was never hidden on purpose appears with its parent;
        // showing it early costs a show event per widget for nothing.
        QWidget* parent = fWidget->parentWidget();
        // Both attributes together mean the widget was hidden explicitly. Qt would not show such a
        // widget along with its parent, so this case has to go on to setVisible.
        const bool hiddenOnPurpose = fWidget->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
                                     fWidget->testAttribute(Qt::WA_WState_Hidden);
        if (parent && !parent->isVisible() && !hiddenOnPurpose) {
            return;
        }
    }
    fWidget->setVisible(show);
}

void BView::ApplyColors() {
    if (!fWidget) {
        return;
    }
    const bool transparent = fViewColor == B_TRANSPARENT_COLOR;
    if (zplatform::ViewPrivate::IsPlainWidget(this)) {
        // Tells Qt that painting covers the whole widget, which holds because PaintFromWidget
        // first fills the area with the view colour. A transparent view does not fill and needs Qt
        // to draw what lies behind it.
        fWidget->setAttribute(Qt::WA_OpaquePaintEvent, !transparent);
        return;
    }
    if (transparent) {
        fWidget->setAutoFillBackground(false);
        return;
    }
    const QColor color = ToQColor(fViewColor);
    if (!fWidget->autoFillBackground() && fParent && fParent->fViewColor == fViewColor) {
        // The parent paints this very colour behind the widget already;
        // filling it again is work for nothing (windows with many controls).
        // SetViewColor on the parent looks at its children again.
        return;
    }
    QPalette palette = fWidget->palette();
    palette.setColor(QPalette::Window, color);
    fWidget->setPalette(palette);
    fWidget->setAutoFillBackground(true);
}

void BView::ApplyFont() {
    // While Draw runs, the drawing calls take the font from the view's state.
    // Handing it to the widget then would make Qt schedule another paint, and
    // a Draw that changes fonts (bold names, plain rows) would paint forever.
    if (fWidget && !fPainter) {
        fWidget->setFont(fState.font.ToQFont());
    }
}

void BView::PaintFromWidget(QPainter* painter, BRect updateRect) {
    // Makes the painter available to the drawing calls for exactly the length of this method.
    PaintScope scope(this, painter);
    if (fViewColor != B_TRANSPARENT_COLOR) {
        // The update rectangle is in view coordinates, but the painter is not shifted yet, so the
        // scroll origin is taken off for the fill. Draw receives the rectangle unchanged, as each
        // drawing call applies the shift itself.
        painter->fillRect(ToFillRect(BRect(updateRect).OffsetByCopy(-fOrigin.x, -fOrigin.y)),
                          ToQColor(fViewColor));
    }
    Draw(updateRect);
}
