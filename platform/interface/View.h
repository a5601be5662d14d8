#pragma once
// BView: a rectangle of a window that draws itself and takes mouse and key
// events, with Be's frames, resizing modes, colours, fonts and drawing calls,
// backed by a Qt widget.
//
// How a view maps onto Qt
// -----------------------
// * A view is a plain object until it is *realized*: then it gets a QWidget
//   (NativeWidget()), created on the GUI thread by the virtual
//   CreateNativeWidget(parent). A view is realized when it is added to a
//   realized parent (AddChild on the GUI thread) or when its window is
//   realized (the window's constructor on the GUI thread; a window built on
//   another thread is realized on the GUI thread when it is first shown).
//   Before that NativeWidget() is null; every setter stores its value in the
//   view and the widget is built from those values.
// * The default widget paints the view colour and calls Draw(); it forwards
//   nothing else itself. A subclass backed by a native Qt widget (a button,
//   a text editor) overrides CreateNativeWidget() to build that widget from
//   the view's state and keeps it in step in its own setters (look it up with
//   NativeWidget(), which is null while the view is not realized).
// * Geometry: the frame is Be's inclusive BRect in the parent's coordinates;
//   the widget is placed at (left, top) with size (Width() + 1, Height() + 1).
//   When the parent's size changes each child moves and grows by its
//   resizing mode (B_FOLLOW_*), computed by the view, not by Qt layouts.
//   Bounds() starts at the scrolling origin (ScrollTo) and is what Draw(),
//   mouse points and child frames are measured in.
// * Events: the window turns every Qt mouse, key and drag event that lands
//   on a view's widget (or on a child widget of it without a view of its
//   own, such as a scroll area's viewport) into a Be message (B_MOUSE_DOWN,
//   B_MOUSE_UP, B_MOUSE_MOVED, B_KEY_DOWN, B_KEY_UP, B_SIMPLE_DATA for
//   drops), queues it for the view and handles the queue at once, so the
//   window's DispatchMessage sees it first and CurrentMessage() is that
//   message inside MouseDown() and friends. When the message reaches the
//   base-class hook (BView::MouseDown, BView::KeyDown, BView::MouseUp,
//   BView::MouseMoved, BView::MessageReceived for a drop), the Qt event goes
//   on to the native widget as usual; when a subclass consumes it without
//   calling the base hook, the native widget never sees it.
// * Drawing: Draw() runs inside the widget's paint event with the view's
//   drawing state (colours, pen, font, drawing mode) turned into QPainter
//   calls. A custom widget can run Be drawing calls on a view from its own
//   paint event through a PaintScope (list views draw their items that way).
//   Drawing calls made outside a paint event draw nothing; call Invalidate()
//   instead. Invalidate() may be called from any thread holding the window's
//   lock: it is forwarded to the GUI thread.
// * Archiving: Archive() stores "_frame", "_resize_mode", "_flags", "_name",
//   the colours and, when deep, the children as "_views"; the archive
//   constructor rebuilds all of them. Subclasses register Instantiate with
//   the class registry of the app kit and call the base Archive() first.

#include <Archivable.h>
#include <Handler.h>
#include <Message.h>
#include <Point.h>
#include <Rect.h>

#include <memory>
#include <string>
#include <vector>

#include "Font.h"
#include "GraphicsDefs.h"
#include "InterfaceDefs.h"

class BBitmap;
class BCursor;
class BScrollBar;
class BWindow;
class QPainter;
class QWidget;

namespace zplatform {
class ViewPrivate;
}

class BView : public BHandler {
public:
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    explicit BView(BMessage* archive);
    virtual ~BView();

    static BArchivable* Instantiate(BMessage* archive);
    virtual status_t Archive(BMessage* archive, bool deep = true) const;

    // ---- Hooks -----------------------------------------------------------
    virtual void AttachedToWindow();
    virtual void AllAttached();
    virtual void DetachedFromWindow();
    virtual void AllDetached();
    virtual void Draw(BRect updateRect);
    virtual void MouseDown(BPoint where);
    virtual void MouseUp(BPoint where);
    virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
    virtual void KeyDown(const char* bytes, int32 numBytes);
    virtual void KeyUp(const char* bytes, int32 numBytes);
    virtual void Pulse();
    virtual void FrameMoved(BPoint newPosition);
    virtual void FrameResized(float newWidth, float newHeight);
    virtual void WindowActivated(bool active);
    virtual void MakeFocus(bool focus = true);
    virtual void MessageReceived(BMessage* message);
    virtual void GetPreferredSize(float* width, float* height);
    // The text of the tooltip for the point (in this view's coordinates) the
    // pointer rests on; empty for none.
    virtual std::string ToolTipAt(BPoint where);
    virtual void ResizeToPreferred();
    virtual void SetFlags(uint32 flags);
    virtual void SetResizingMode(uint32 mode);
    virtual void Show();
    virtual void Hide();
    virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
    virtual void SetViewColor(rgb_color color);
    virtual void ScrollTo(BPoint where);

    // ---- The view tree ----------------------------------------------------
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    bool RemoveSelf();
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* NextSibling() const;
    BView* PreviousSibling() const;
    BView* Parent() const { return fParent; }
    BWindow* Window() const { return fWindow; }
    // Depth-first search of this view's descendants by name.
    BView* FindView(const char* name) const;

    // ---- Geometry ----------------------------------------------------------
    BRect Frame() const;
    BRect Bounds() const;
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void MoveBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void ResizeBy(float dx, float dy);
    void ScrollTo(float x, float y) { ScrollTo(BPoint(x, y)); }
    void ScrollBy(float dx, float dy);
    uint32 Flags() const { return fFlags; }
    uint32 ResizingMode() const { return fResizingMode; }
    bool IsHidden() const;
    bool IsHidden(const BView* lookingFrom) const;
    bool IsFocus() const;

    void ConvertToScreen(BPoint* point) const;
    BPoint ConvertToScreen(BPoint point) const;
    void ConvertToScreen(BRect* rect) const;
    BRect ConvertToScreen(BRect rect) const;
    void ConvertFromScreen(BPoint* point) const;
    BPoint ConvertFromScreen(BPoint point) const;
    void ConvertFromScreen(BRect* rect) const;
    BRect ConvertFromScreen(BRect rect) const;
    void ConvertToParent(BPoint* point) const;
    BPoint ConvertToParent(BPoint point) const;
    BRect ConvertToParent(BRect rect) const;
    void ConvertFromParent(BPoint* point) const;
    BPoint ConvertFromParent(BPoint point) const;
    BRect ConvertFromParent(BRect rect) const;

    // The scroll bar of that orientation that targets this view, if any.
    BScrollBar* ScrollBar(orientation direction) const;

    // ---- Colours and drawing state -------------------------------------------
    void SetViewColor(uchar red, uchar green, uchar blue, uchar alpha = 255) {
        SetViewColor(make_color(red, green, blue, alpha));
    }
    rgb_color ViewColor() const { return fViewColor; }
    void SetHighColor(rgb_color color) { fState.high = color; }
    void SetHighColor(uchar red, uchar green, uchar blue, uchar alpha = 255) {
        SetHighColor(make_color(red, green, blue, alpha));
    }
    rgb_color HighColor() const { return fState.high; }
    void SetLowColor(rgb_color color) { fState.low = color; }
    void SetLowColor(uchar red, uchar green, uchar blue, uchar alpha = 255) {
        SetLowColor(make_color(red, green, blue, alpha));
    }
    rgb_color LowColor() const { return fState.low; }
    void SetDrawingMode(drawing_mode mode) { fState.mode = mode; }
    drawing_mode DrawingMode() const { return fState.mode; }
    void SetBlendingMode(source_alpha srcAlpha, alpha_function alphaFunc);
    void SetPenSize(float size) { fState.penSize = size; }
    float PenSize() const { return fState.penSize; }
    void MovePenTo(BPoint where) { fState.pen = where; }
    void MovePenTo(float x, float y) { MovePenTo(BPoint(x, y)); }
    void MovePenBy(float dx, float dy);
    BPoint PenLocation() const { return fState.pen; }
    // Saves and restores colours, pen, font and drawing mode.
    void PushState();
    void PopState();

    // ---- Fonts -------------------------------------------------------------------
    void GetFont(BFont* font) const;
    void SetFontSize(float size);
    float StringWidth(const char* string) const;
    float StringWidth(const char* string, int32 length) const;
    void GetFontHeight(font_height* height) const;

    // ---- Drawing (inside Draw() or a PaintScope) ----------------------------
    void StrokeLine(BPoint toPoint, ::pattern p = B_SOLID_HIGH);
    void StrokeLine(BPoint start, BPoint end, ::pattern p = B_SOLID_HIGH);
    void StrokeRect(BRect rect, ::pattern p = B_SOLID_HIGH);
    void FillRect(BRect rect, ::pattern p = B_SOLID_HIGH);
    void StrokeRoundRect(BRect rect, float xRadius, float yRadius, ::pattern p = B_SOLID_HIGH);
    void FillRoundRect(BRect rect, float xRadius, float yRadius, ::pattern p = B_SOLID_HIGH);
    void StrokeEllipse(BRect rect, ::pattern p = B_SOLID_HIGH);
    void FillEllipse(BRect rect, ::pattern p = B_SOLID_HIGH);
    void StrokeTriangle(BPoint a, BPoint b, BPoint c, ::pattern p = B_SOLID_HIGH);
    void FillTriangle(BPoint a, BPoint b, BPoint c, ::pattern p = B_SOLID_HIGH);
    void FillPolygon(const BPoint* points, int32 count, ::pattern p = B_SOLID_HIGH);
    void BeginLineArray(int32 count);
    void AddLine(BPoint start, BPoint end, rgb_color color);
    void EndLineArray();
    // Draws UTF-8 text with its baseline at the pen (or at `where`) and moves
    // the pen to the end of it.
    void DrawString(const char* string);
    void DrawString(const char* string, int32 length);
    void DrawString(const char* string, BPoint where);
    void DrawString(const char* string, int32 length, BPoint where);
    // Bitmaps at the pen, at a point, or scaled into a rectangle.
    void DrawBitmap(const BBitmap* bitmap);
    void DrawBitmap(const BBitmap* bitmap, BPoint where);
    void DrawBitmap(const BBitmap* bitmap, BRect destination);
    void DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination);
    void DrawBitmapAsync(const BBitmap* bitmap, BPoint where) { DrawBitmap(bitmap, where); }
    void DrawBitmapAsync(const BBitmap* bitmap, BRect destination) {
        DrawBitmap(bitmap, destination);
    }

    // Asks for Draw() over the rectangle (all of Bounds()); any thread holding
    // the window's lock may call it.
    void Invalidate();
    void Invalidate(BRect rect);
    void Flush() const {}
    void Sync() const {}

    // ---- Mouse ---------------------------------------------------------------------
    // Where the mouse is (view coordinates) and which buttons are down. Inside
    // a mouse hook this is the point and buttons of the message being handled.
    void GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue = true);
    void SetViewCursor(const BCursor* cursor, bool sync = true);
    // Starts a drag of a copy of message with a dragged outline of rect.
    void DragMessage(BMessage* message, BRect dragRect, BHandler* replyTo = nullptr);
    void DragMessage(BMessage* message, BBitmap* bitmap, BPoint offset,
                     BHandler* replyTo = nullptr);

    // ---- The Qt side -----------------------------------------------------------
    // The widget of a realized view, else null. GUI thread only.
    QWidget* NativeWidget() const { return fWidget; }
    // True while Draw (or a PaintScope) paints this view.
    bool IsPainting() const { return fPainter != nullptr; }

    // While a PaintScope lives, the drawing calls of `view` paint with
    // `painter` (whose coordinates must be the view's widget coordinates).
    // For custom widgets that draw Be items in their own paint event.
    class PaintScope {
    public:
        PaintScope(BView* view, QPainter* painter);
        ~PaintScope();
        PaintScope(const PaintScope&) = delete;
        PaintScope& operator=(const PaintScope&) = delete;

    private:
        BView* fView;
        QPainter* fPrevious;
    };

protected:
    // Builds the widget of this view as a child of parent, from the view's
    // current state. Called once, on the GUI thread, when the view is
    // realized. The default is a widget that paints the view colour and
    // calls Draw(). The base class then places the widget; it appears with its parent (or at once
    // when the parent is on screen already).
    virtual QWidget* CreateNativeWidget(QWidget* parent);
    // Called after the widget exists and is placed (children not yet).
    virtual void NativeWidgetCreated(QWidget* widget);
    // Whether Enter goes to this view even when the window has a default
    // button (false: the default button takes a plain Enter).
    virtual bool WantsEnterKey() const { return false; }

private:
    friend class BWindow;
    friend class zplatform::ViewPrivate;

    struct DrawState {
        rgb_color high = {0, 0, 0, 255};
        rgb_color low = {255, 255, 255, 255};
        drawing_mode mode = B_OP_COPY;
        float penSize = 1.0f;
        BPoint pen = BPoint(0, 0);
        BFont font;
        source_alpha srcAlpha = B_PIXEL_ALPHA;
        alpha_function alphaFunc = B_ALPHA_OVERLAY;
    };

    void Init(BRect frame, uint32 resizingMode, uint32 flags);
    void SetWindowOfTree(BWindow* window);
    void NotifyAttached();
    void NotifyAllAttached();
    void NotifyDetached();
    void NotifyAllDetached();
    void Realize(QWidget* parentWidget);
    void Unrealize();
    void ApplyGeometry();
    void ApplyVisibility();
    void ApplyColors();
    void ApplyFont();
    void ParentResized(float dx, float dy);
    void FrameChanged(BRect oldFrame);
    void PaintFromWidget(QPainter* painter, BRect updateRect);

    BRect fFrame;
    BPoint fOrigin = BPoint(0, 0);
    uint32 fResizingMode = 0;
    uint32 fFlags = 0;
    int32 fShowLevel = 0;
    rgb_color fViewColor = {255, 255, 255, 255};
    DrawState fState;
    std::vector<DrawState> fStateStack;
    std::vector<BView*> fChildren;
    BView* fParent = nullptr;
    BWindow* fWindow = nullptr;
    QWidget* fWidget = nullptr;
    QPainter* fPainter = nullptr;
    const BCursor* fCursor = nullptr;
    struct LineArray;
    std::unique_ptr<LineArray> fLineArray;
};
