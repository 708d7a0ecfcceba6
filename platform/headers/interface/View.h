#pragma once

#include <Font.h>
#include <GraphicsDefs.h>
#include <Handler.h>
#include <InterfaceDefs.h>
#include <Rect.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class BBitmap;
class BMessage;
class BWindow;
class BScrollBar;
class Painter;
struct AccessibleAction;
class AccessibleNames;
struct AccessibleNode;

// A rectangle of a window that draws itself and takes input. Coordinates are view-local:
// Bounds() starts at the scrolling offset (0, 0 unless scrolled). Drawing goes into the
// window's framebuffer, clipped to the view's visible part and to the update rectangle.
class BView : public BHandler {
public:
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	virtual ~BView(); // deletes its children

	// Hooks, called on the window's thread with the window locked.
	virtual void AttachedToWindow();
	virtual void AllAttached();
	virtual void DetachedFromWindow();
	virtual void AllDetached();
	virtual void Draw(BRect updateRect);
	virtual void DrawAfterChildren(BRect updateRect);
	virtual void FrameMoved(BPoint newPosition);
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void KeyUp(const char* bytes, int32 numBytes);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
	virtual void MessageReceived(BMessage* message);
	virtual void WindowActivated(bool active);
	virtual void MakeFocus(bool focus = true);
	virtual void GetPreferredSize(float* width, float* height);
	virtual void ResizeToPreferred();
	virtual void SetFlags(uint32 flags);
	virtual void SetResizingMode(uint32 mode);
	virtual void Show();
	virtual void Hide();
	virtual void ScrollTo(BPoint where);
	void ScrollTo(float x, float y) { ScrollTo(BPoint(x, y)); }

	// What a screen reader is told of the view (AccessibleNode.h: node comes with its frame and
	// the states every view has), and one of the actions it offered, done. Both run on the
	// window's thread with the window locked. A plain view is a panel, or the label of the
	// strings it draws.
	virtual void DescribeAccessible(AccessibleNode* node, AccessibleNames* names);
	virtual void DoAccessibleAction(const AccessibleAction& action);
	// The strings draw() would draw into this view, in order; nothing is painted meanwhile.
	std::vector<std::string> RecordStrings(const std::function<void()>& draw);
	void ScrollBy(float dx, float dy);

	// The tree. The parent owns and deletes its children.
	void AddChild(BView* child, BView* before = NULL);
	bool RemoveChild(BView* child);
	bool RemoveSelf();
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* NextSibling() const;
	BView* PreviousSibling() const;
	BView* Parent() const; // NULL for a view added directly to the window
	BWindow* Window() const;
	BView* FindView(const char* name) const;

	// Geometry.
	BRect Bounds() const;
	BRect Frame() const; // in the parent's coordinates (the window's for a top view)
	void MoveTo(BPoint where);
	void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
	void MoveBy(float dx, float dy);
	void ResizeTo(float width, float height);
	void ResizeBy(float dw, float dh);
	uint32 Flags() const;
	uint32 ResizingMode() const;
	bool IsHidden() const;
	bool IsFocus() const;
	void ConvertToParent(BPoint* point) const;
	BPoint ConvertToParent(BPoint point) const;
	void ConvertFromParent(BPoint* point) const;
	BPoint ConvertFromParent(BPoint point) const;
	BRect ConvertToParent(BRect rect) const;
	BRect ConvertFromParent(BRect rect) const;
	BPoint ConvertToScreen(BPoint point) const;
	BPoint ConvertFromScreen(BPoint point) const;
	BRect ConvertToScreen(BRect rect) const;
	BRect ConvertFromScreen(BRect rect) const;
	BScrollBar* ScrollBar(orientation which) const;

	// State.
	virtual void SetViewColor(rgb_color color);
	void SetViewColor(uchar red, uchar green, uchar blue, uchar alpha = 255);
	rgb_color ViewColor() const;
	virtual void SetHighColor(rgb_color color);
	void SetHighColor(uchar red, uchar green, uchar blue, uchar alpha = 255);
	rgb_color HighColor() const;
	virtual void SetLowColor(rgb_color color);
	void SetLowColor(uchar red, uchar green, uchar blue, uchar alpha = 255);
	rgb_color LowColor() const;
	virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
	void GetFont(BFont* font) const;
	void SetFontSize(float size);
	float StringWidth(const char* string) const;
	float StringWidth(const char* string, int32 length) const;
	void GetFontHeight(font_height* height) const;
	virtual void SetDrawingMode(drawing_mode mode);
	drawing_mode DrawingMode() const;
	void SetPenSize(float size);
	float PenSize() const;
	void MovePenTo(BPoint point);
	void MovePenTo(float x, float y) { MovePenTo(BPoint(x, y)); }
	void MovePenBy(float dx, float dy);
	BPoint PenLocation() const;

	// Drawing. Lines are one pixel wide with both end points drawn; StrokeLine leaves the pen at
	// its end point; DrawString starts its baseline at the pen and leaves the pen after the text.
	void StrokeLine(BPoint toPoint, const pattern& p = B_SOLID_HIGH);
	void StrokeLine(BPoint start, BPoint end, const pattern& p = B_SOLID_HIGH);
	void StrokeRect(BRect rect, const pattern& p = B_SOLID_HIGH);
	void FillRect(BRect rect, const pattern& p = B_SOLID_HIGH);
	void StrokeEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
	void FillEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
	void DrawString(const char* string, const void* unusedDelta = NULL);
	void DrawString(const char* string, int32 length);
	void DrawString(const char* string, BPoint location);
	void DrawBitmap(const BBitmap* bitmap, BRect srcRect, BRect dstRect);
	void DrawBitmap(const BBitmap* bitmap, BRect dstRect);
	void DrawBitmap(const BBitmap* bitmap, BPoint where);
	void DrawBitmap(const BBitmap* bitmap);
	void BeginLineArray(int32 count);
	void AddLine(BPoint start, BPoint end, rgb_color color);
	void EndLineArray();

	void Invalidate();
	void Invalidate(BRect rect);
	void Sync() const;
	void Flush() const;

private:
	friend class BWindow;
	struct State;
	BRect fFrame;
	BPoint fScroll;
	uint32 fResizingMode;
	uint32 fFlags;
	bool fHidden = false;
	BView* fParent = nullptr;
	BWindow* fWindow = nullptr;
	std::vector<BView*> fChildren;
	rgb_color fViewColor;
	rgb_color fHighColor;
	rgb_color fLowColor;
	BFont fFont;
	drawing_mode fDrawingMode = B_OP_COPY;
	float fPenSize = 1;
	BPoint fPen;
	int32 fLineArrayDepth = 0;
	std::unique_ptr<State> fState;

	BPoint _Origin() const; // where the view's (0, 0) lies in the window
	BRect _VisibleInWindow() const;
	void _SetWindow(BWindow* window);
	void _CallAttached();
	void _CallDetached();
	void _InvalidateFrame(BRect frameInParent);
	void _ResizeChildren(float dw, float dh);
	template<typename Paint> void _Paint(const Paint& paint);
};
