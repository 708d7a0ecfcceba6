/*
 * The base of everything shown in a window: a tree of views, each with a frame in its parent's
 * coordinates, a scroll offset, and its own colours, font and pen. Adding a view to an attached
 * parent gives its whole subtree the window and then runs the attach hooks; removing it goes the
 * other way. Drawing calls end in _Paint, which clips to the visible part and writes to the
 * window's pixels, while Invalidate hands areas to the window. Focus, pixels and dirty areas are
 * shared by a window's views through BWindow::Impl.
 */
#include <View.h>

#include "Inspector.h"
#include "Painter.h"
#include "StringRecorder.h"
#include "WindowImpl.h"

#include <Bitmap.h>
#include <Message.h>
#include <ScrollBar.h>
#include <Window.h>

#include <algorithm>
#include <cstring>

// Holds the lines queued between BeginLineArray and EndLineArray.
struct BView::State {
	struct Line {
		BPoint start;
		BPoint end;
		rgb_color color;
	};
	std::vector<Line> lines;
};

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
	:
	BHandler(name),
	fFrame(frame),
	fResizingMode(resizingMode),
	fFlags(flags),
	fViewColor(make_color(255, 255, 255)),
	fHighColor(make_color(0, 0, 0)),
	fLowColor(make_color(255, 255, 255)),
	fFont(be_plain_font),
	fState(std::make_unique<State>())
{
	// Sizes are kept whole and never negative, with left and top left as given. A frame of
	// 10.4..50.2 has a width of 39.8, which becomes 40, so its right edge moves to 50.4.
	fFrame.right = fFrame.left + std::max(0.0f, std::round(frame.Width()));
	fFrame.bottom = fFrame.top + std::max(0.0f, std::round(frame.Height()));
}

BView::~BView()
{
	// Comes first, while the children are still in place, so that the whole subtree is detached
	// from the window before any of it is deleted.
	RemoveSelf();
	std::vector<BView*> children;
	children.swap(fChildren);
	for (BView* child : children) {
		// A view owns its children. Clearing the parent keeps the child's own destructor from
		// calling back into this half-destroyed view.
		child->fParent = nullptr;
		delete child;
	}
}

// #pragma mark - hooks

void BView::AttachedToWindow() {}
void BView::AllAttached() {}
void BView::DetachedFromWindow() {}
void BView::AllDetached() {}
void BView::Draw(BRect) {}
void BView::DrawAfterChildren(BRect) {}
void BView::FrameMoved(BPoint) {}
void BView::FrameResized(float, float) {}
void BView::KeyDown(const char*, int32) {}
void BView::KeyUp(const char*, int32) {}
void BView::MouseDown(BPoint) {}
void BView::MouseUp(BPoint) {}
void BView::MouseMoved(BPoint, uint32, const BMessage*) {}
void BView::WindowActivated(bool) {}

void BView::MessageReceived(BMessage* message)
{
	// Messages nobody handled climb the chain set up in _SetWindow: from view to parent, and from
	// a top view to the window.
	if (BHandler* next = NextHandler())
		next->MessageReceived(message);
	else
		BHandler::MessageReceived(message);
}

void BView::MakeFocus(bool focus)
{
	if (fWindow == nullptr)
		return;
	BWindow::Impl& w = *fWindow->fImpl;
	if (focus) {
		if (w.focus == this)
			return;
		BView* previous = w.focus;
		// Set before the previous view is told, so that its MakeFocus(false) finds itself no
		// longer in focus and doesn't clear the new one.
		w.focus = this;
		if (previous != nullptr)
			previous->MakeFocus(false);
	} else if (w.focus == this)
		w.focus = nullptr;
}

void BView::GetPreferredSize(float* width, float* height)
{
	if (width != nullptr)
		*width = fFrame.Width();
	if (height != nullptr)
		*height = fFrame.Height();
}

void BView::ResizeToPreferred()
{
	float width = 0, height = 0;
	GetPreferredSize(&width, &height);
	ResizeTo(width, height);
}

void BView::SetFlags(uint32 flags)
{
	fFlags = flags;
}

void BView::SetResizingMode(uint32 mode)
{
	fResizingMode = mode;
}

void BView::Show()
{
	if (!fHidden)
		return;
	fHidden = false;
	// The area is invalidated through the parent, because it is the parent's ground that shows
	// while this view is hidden.
	_InvalidateFrame(fFrame);
}

void BView::Hide()
{
	if (fHidden)
		return;
	_InvalidateFrame(fFrame);
	fHidden = true;
}

void BView::ScrollTo(BPoint where)
{
	if (where == fScroll)
		return;
	fScroll = where;
	Invalidate();
}

void BView::ScrollBy(float dx, float dy)
{
	ScrollTo(BPoint(fScroll.x + dx, fScroll.y + dy));
}

// #pragma mark - the tree

void BView::AddChild(BView* child, BView* before)
{
	// A view can sit in one place only, so one that still has a parent or a window must be removed
	// first. A refused child is left untouched and stays with the caller.
	if (child == nullptr || child == this || child->fParent != nullptr || child->fWindow != nullptr)
		return;
	// A sibling that isn't found gives end(), so the child is then appended, as it is for a null
	// one.
	auto at = std::find(fChildren.begin(), fChildren.end(), before);
	fChildren.insert(before != nullptr ? at : fChildren.end(), child);
	child->fParent = this;
	if (fWindow != nullptr) {
		// The whole subtree gets its window before the first hook runs, so hooks can use Window()
		// and reach other views.
		child->_SetWindow(fWindow);
		child->_CallAttached();
		child->Invalidate();
	}
}

bool BView::RemoveChild(BView* child)
{
	auto at = std::find(fChildren.begin(), fChildren.end(), child);
	if (child == nullptr || at == fChildren.end())
		return false;
	if (fWindow != nullptr) {
		// The window is taken away last: the area must be invalidated and the detach hooks run
		// while the child still belongs to it.
		child->_InvalidateFrame(child->fFrame);
		child->_CallDetached();
		child->_SetWindow(nullptr);
	}
	// Searched again because a detach hook may have changed the list and made the first iterator
	// stale. The child isn't deleted; the caller owns it from here.
	fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
	child->fParent = nullptr;
	return true;
}

bool BView::RemoveSelf()
{
	if (fParent != nullptr)
		return fParent->RemoveChild(this);
	if (fWindow != nullptr)
		return fWindow->RemoveChild(this);
	return false;
}

int32 BView::CountChildren() const
{
	return (int32)fChildren.size();
}

BView* BView::ChildAt(int32 index) const
{
	if (index < 0 || index >= (int32)fChildren.size())
		return nullptr;
	return fChildren[index];
}

static BView* Sibling(const std::vector<BView*>& list, const BView* view, int32 step)
{
	auto at = std::find(list.begin(), list.end(), view);
	if (at == list.end())
		return nullptr;
	// Past either end of the list the result is null, with no wrapping round.
	int32 index = (int32)(at - list.begin()) + step;
	return index >= 0 && index < (int32)list.size() ? list[index] : nullptr;
}

BView* BView::NextSibling() const
{
	if (fParent != nullptr)
		return Sibling(fParent->fChildren, this, 1);
	if (fWindow != nullptr)
		return Sibling(fWindow->fImpl->views, this, 1);
	return nullptr;
}

BView* BView::PreviousSibling() const
{
	if (fParent != nullptr)
		return Sibling(fParent->fChildren, this, -1);
	if (fWindow != nullptr)
		return Sibling(fWindow->fImpl->views, this, -1);
	return nullptr;
}

BView* BView::Parent() const
{
	return fParent;
}

BWindow* BView::Window() const
{
	return fWindow;
}

BView* BView::FindView(const char* name) const
{
	if (name == nullptr)
		return nullptr;
	// The view itself is tested before its children, so among equal names the first in depth-first
	// order wins.
	if (Name() != nullptr && strcmp(Name(), name) == 0)
		return const_cast<BView*>(this);
	for (BView* child : fChildren) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}

void BView::_SetWindow(BWindow* window)
{
	// Stops without visiting the children, which relies on a subtree sharing one window
	// throughout.
	if (window == fWindow)
		return;
	if (fWindow != nullptr) {
		fWindow->fImpl->Forget(this);
		fWindow->RemoveHandler(this);
		SetNextHandler(nullptr);
	}
	fWindow = window;
	if (window != nullptr) {
		// The view joins the window as a handler before its next handler is set, and parents join
		// before their children, so both ends of each link belong to the same looper.
		window->AddHandler(this);
		if (fParent != nullptr)
			SetNextHandler(fParent);
		else
			SetNextHandler(window);
	}
	for (BView* child : fChildren)
		child->_SetWindow(window);
}

void BView::_CallAttached()
{
	// Children added by a hook attach themselves; the list is taken before the hook runs.
	std::vector<BView*> children = fChildren;
	// Parents run this hook before their children, which is why a child can copy its parent's view
	// colour in its own.
	AttachedToWindow();
	for (BView* child : children) {
		// Skips a child that a hook has taken out in the meantime.
		if (child->fParent == this)
			child->_CallAttached();
	}
	children = fChildren;
	for (BView* child : children)
		child->AllAttached();
	AllAttached();
}

void BView::_CallDetached()
{
	std::vector<BView*> children = fChildren;
	DetachedFromWindow();
	for (BView* child : children)
		child->_CallDetached();
	for (BView* child : children)
		child->AllDetached();
	AllDetached();
}

// #pragma mark - geometry

BRect BView::Bounds() const
{
	// Scrolling moves the bounds, not the frame. A frame of 10,10..109,59 scrolled to (0, 30) has
	// bounds of 0,30..99,79.
	return BRect(fScroll.x, fScroll.y, fScroll.x + fFrame.Width(), fScroll.y + fFrame.Height());
}

BRect BView::Frame() const
{
	return fFrame;
}

// Where the view's own point (0, 0) lies in the window, which may be outside the view. At (10, 20)
// in the window with a scroll of (0, 30) it is (10, -10), so the view's point (0, 30) lands at
// (10, 20).
BPoint BView::_Origin() const
{
	BPoint origin = fFrame.LeftTop() - fScroll;
	if (fParent != nullptr)
		origin += fParent->_Origin();
	return origin;
}

BRect BView::_VisibleInWindow() const
{
	// A default BRect is invalid and stays so when intersected, so a hidden ancestor hides the
	// whole subtree. Callers test IsValid().
	if (fWindow == nullptr || fHidden)
		return BRect();
	BRect visible = Bounds().OffsetByCopy(_Origin());
	if (fParent != nullptr)
		return visible & fParent->_VisibleInWindow();
	return visible & fWindow->Bounds();
}

// For areas outside the view's present frame, such as the place it has just left. A top view's
// frame is already in window coordinates.
void BView::_InvalidateFrame(BRect frameInParent)
{
	if (fParent != nullptr)
		fParent->Invalidate(frameInParent);
	else if (fWindow != nullptr)
		fWindow->fImpl->Invalidate(fWindow, PixelsOf(frameInParent));
}

void BView::MoveTo(BPoint where)
{
	where.Set(std::round(where.x), std::round(where.y));
	// Compared after rounding, so a move of less than half a pixel causes neither a repaint nor a
	// FrameMoved call.
	if (where == fFrame.LeftTop())
		return;
	BRect old = fFrame;
	fFrame.OffsetTo(where);
	// Both places need a repaint: the old one shows what was covered, the new one shows the view.
	_InvalidateFrame(old);
	_InvalidateFrame(fFrame);
	FrameMoved(where);
}

void BView::MoveBy(float dx, float dy)
{
	MoveTo(BPoint(fFrame.left + dx, fFrame.top + dy));
}

void BView::ResizeTo(float width, float height)
{
	width = std::max(0.0f, std::round(width));
	height = std::max(0.0f, std::round(height));
	float dw = width - fFrame.Width(), dh = height - fFrame.Height();
	if (dw == 0 && dh == 0)
		return;
	BRect old = fFrame;
	fFrame.right = fFrame.left + width;
	fFrame.bottom = fFrame.top + height;
	// The frame is final before the children follow, and they are laid out before FrameResized
	// runs, so that hook sees a finished layout.
	_InvalidateFrame(old | fFrame);
	_ResizeChildren(dw, dh);
	FrameResized(width, height);
}

void BView::ResizeBy(float dw, float dh)
{
	ResizeTo(fFrame.Width() + dw, fFrame.Height() + dh);
}

// How one edge of a child follows its parent growing by delta.
static float EdgeShift(uint32 rule, uint32 farSide, float delta)
{
	// An edge tied to the far side moves by the full delta, one tied to the centre by half, and
	// one tied to the near side stays.
	if (rule == farSide)
		return delta;
	if (rule == _VIEW_CENTER_)
		return std::round(delta / 2);
	return 0;
}

void BView::_ResizeChildren(float dw, float dh)
{
	FollowResize(fChildren, dw, dh);
}

void FollowResize(const std::vector<BView*>& views, float dw, float dh)
{
	// A copy, since moving and resizing call hooks that may add or remove views.
	std::vector<BView*> children = views;
	for (BView* child : children) {
		uint32 mode = child->ResizingMode();
		// The mode packs one rule per edge into four bits each: top, left, bottom, right from the
		// high end. With the parent 20 wider, a child following left and right gets shifts of 0
		// and 20 and grows by 20; one following the right only gets 20 and 20 and just moves.
		float left = EdgeShift((mode >> 8) & 0xf, _VIEW_RIGHT_, dw);
		float right = EdgeShift(mode & 0xf, _VIEW_RIGHT_, dw);
		float top = EdgeShift((mode >> 12) & 0xf, _VIEW_BOTTOM_, dh);
		float bottom = EdgeShift((mode >> 4) & 0xf, _VIEW_BOTTOM_, dh);
		if (left != 0 || top != 0)
			child->MoveBy(left, top);
		if (right - left != 0 || bottom - top != 0)
			child->ResizeBy(right - left, bottom - top);
	}
}

uint32 BView::Flags() const
{
	return fFlags;
}

uint32 BView::ResizingMode() const
{
	return fResizingMode;
}

bool BView::IsHidden() const
{
	if (fHidden)
		return true;
	if (fParent != nullptr)
		return fParent->IsHidden();
	if (fWindow != nullptr)
		return fWindow->IsHidden();
	return false;
}

bool BView::IsFocus() const
{
	return fWindow != nullptr && fWindow->fImpl->focus == this;
}

void BView::ConvertToParent(BPoint* point) const
{
	*point = ConvertToParent(*point);
}

BPoint BView::ConvertToParent(BPoint point) const
{
	// Undoes the scroll, then adds the frame's corner: with a frame at (10, 20) and a scroll of
	// (0, 30), the point (5, 40) becomes (15, 30).
	return point - fScroll + fFrame.LeftTop();
}

void BView::ConvertFromParent(BPoint* point) const
{
	*point = ConvertFromParent(*point);
}

BPoint BView::ConvertFromParent(BPoint point) const
{
	return point - fFrame.LeftTop() + fScroll;
}

BRect BView::ConvertToParent(BRect rect) const
{
	return rect.OffsetByCopy(fFrame.LeftTop() - fScroll);
}

BRect BView::ConvertFromParent(BRect rect) const
{
	return rect.OffsetByCopy(fScroll - fFrame.LeftTop());
}

BPoint BView::ConvertToScreen(BPoint point) const
{
	// Without a window the result is relative to the top of the tree.
	point += _Origin();
	if (fWindow != nullptr)
		point += fWindow->Frame().LeftTop();
	return point;
}

BPoint BView::ConvertFromScreen(BPoint point) const
{
	point -= _Origin();
	if (fWindow != nullptr)
		point -= fWindow->Frame().LeftTop();
	return point;
}

BRect BView::ConvertToScreen(BRect rect) const
{
	// Every step is a plain shift, so converting the origin gives the offset for the whole
	// rectangle.
	BPoint offset = ConvertToScreen(B_ORIGIN);
	return rect.OffsetByCopy(offset);
}

BRect BView::ConvertFromScreen(BRect rect) const
{
	BPoint offset = ConvertFromScreen(B_ORIGIN);
	return rect.OffsetByCopy(offset);
}

BScrollBar* BView::ScrollBar(orientation which) const
{
	return BScrollBar::ForTarget(this, which);
}

// #pragma mark - state

void BView::SetViewColor(rgb_color color)
{
	fViewColor = color;
}

void BView::SetViewColor(uchar red, uchar green, uchar blue, uchar alpha)
{
	SetViewColor(make_color(red, green, blue, alpha));
}

rgb_color BView::ViewColor() const
{
	return fViewColor;
}

void BView::SetHighColor(rgb_color color)
{
	fHighColor = color;
}

void BView::SetHighColor(uchar red, uchar green, uchar blue, uchar alpha)
{
	SetHighColor(make_color(red, green, blue, alpha));
}

rgb_color BView::HighColor() const
{
	return fHighColor;
}

void BView::SetLowColor(rgb_color color)
{
	fLowColor = color;
}

void BView::SetLowColor(uchar red, uchar green, uchar blue, uchar alpha)
{
	SetLowColor(make_color(red, green, blue, alpha));
}

rgb_color BView::LowColor() const
{
	return fLowColor;
}

void BView::SetFont(const BFont* font, uint32 mask)
{
	if (font == nullptr)
		return;
	// A full mask copies the font whole. A partial one takes over just the named parts and keeps
	// the rest of the current font.
	if ((mask & B_FONT_ALL) == B_FONT_ALL) {
		fFont = *font;
		return;
	}
	if ((mask & B_FONT_FAMILY_AND_STYLE) != 0) {
		font_family family;
		font_style style;
		font->GetFamilyAndStyle(&family, &style);
		fFont.SetFamilyAndStyle(family, style);
	}
	if ((mask & B_FONT_SIZE) != 0)
		fFont.SetSize(font->Size());
	if ((mask & B_FONT_FACE) != 0)
		fFont.SetFace(font->Face());
}

void BView::GetFont(BFont* font) const
{
	if (font != nullptr)
		*font = fFont;
}

void BView::SetFontSize(float size)
{
	fFont.SetSize(size);
}

float BView::StringWidth(const char* string) const
{
	return fFont.StringWidth(string);
}

float BView::StringWidth(const char* string, int32 length) const
{
	return fFont.StringWidth(string, length);
}

void BView::GetFontHeight(font_height* height) const
{
	fFont.GetHeight(height);
}

void BView::SetDrawingMode(drawing_mode mode)
{
	fDrawingMode = mode;
}

drawing_mode BView::DrawingMode() const
{
	return fDrawingMode;
}

void BView::SetPenSize(float size)
{
	fPenSize = std::max(0.0f, size);
}

float BView::PenSize() const
{
	return fPenSize;
}

void BView::MovePenTo(BPoint point)
{
	fPen = point;
}

void BView::MovePenBy(float dx, float dy)
{
	fPen.x += dx;
	fPen.y += dy;
}

BPoint BView::PenLocation() const
{
	return fPen;
}

// #pragma mark - drawing

template<typename Paint>
void BView::_Paint(const Paint& paint)
{
	// The drawing calls pass through here, so one test makes them paint nothing while a recorder
	// is on the thread.
	if (fWindow == nullptr || StringRecorder::Current() != nullptr)
		return;
	BWindow::Impl& w = *fWindow->fImpl;
	BRect visible = _VisibleInWindow();
	if (!visible.IsValid())
		return;
	PixelRect clip = PixelsOf(visible);
	// During an update, drawing is held to the area being updated, whatever the view asks for.
	if (w.inUpdate)
		clip = clip & w.updateClip;
	if (!clip.IsValid() || w.pixels.empty())
		return;
	Painter painter(w.pixels.data(), w.width, w.height, clip);
	painter.SetColors(fHighColor, fLowColor);
	painter.SetMode(fDrawingMode);
	painter.SetPenSize(fPenSize);
	// The callback adds the view's origin to its shapes, as the painter works in window pixels.
	paint(painter, _Origin());
	// Drawing outside an update has to ask for its pixels to be shown, and just the part really
	// touched is added.
	if (!w.inUpdate && painter.Touched().IsValid()) {
		w.presentDirty = w.presentDirty | painter.Touched();
		w.RequestUpdate(fWindow);
	}
}

void BView::StrokeLine(BPoint toPoint, const pattern& p)
{
	StrokeLine(fPen, toPoint, p);
}

void BView::StrokeLine(BPoint start, BPoint end, const pattern& p)
{
	_Paint([&](Painter& painter, BPoint o) {
		painter.SetPattern(p);
		painter.StrokeLine(PixelOf(start.x + o.x), PixelOf(start.y + o.y), PixelOf(end.x + o.x),
			PixelOf(end.y + o.y));
	});
	// The pen moves even when nothing was painted, so a chain of lines keeps its shape where parts
	// are clipped.
	fPen = end;
}

void BView::StrokeRect(BRect rect, const pattern& p)
{
	if (!rect.IsValid())
		return;
	_Paint([&](Painter& painter, BPoint o) {
		painter.SetPattern(p);
		PixelRect r = PixelsOf(rect.OffsetByCopy(o));
		painter.StrokeLine(r.left, r.top, r.right, r.top);
		painter.StrokeLine(r.right, r.top, r.right, r.bottom);
		painter.StrokeLine(r.right, r.bottom, r.left, r.bottom);
		painter.StrokeLine(r.left, r.bottom, r.left, r.top);
	});
}

void BView::FillRect(BRect rect, const pattern& p)
{
	if (!rect.IsValid())
		return;
	_Paint([&](Painter& painter, BPoint o) {
		painter.SetPattern(p);
		painter.FillRect(PixelsOf(rect.OffsetByCopy(o)));
	});
}

// The ellipse that fills the pixels of r, drawn by draw.
static void ellipse_in(Painter& painter, PixelRect r, void (Painter::*draw)(float, float, float, float))
{
	(painter.*draw)((r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f, (r.right - r.left + 1) / 2.0f,
		(r.bottom - r.top + 1) / 2.0f);
}

void BView::StrokeEllipse(BRect rect, const pattern& p)
{
	if (!rect.IsValid())
		return;
	_Paint([&](Painter& painter, BPoint o) {
		painter.SetPattern(p);
		// The ellipse covers whole pixels: columns 0..9 give a centre of 4.5 and a radius of 5.
		ellipse_in(painter, PixelsOf(rect.OffsetByCopy(o)), &Painter::StrokeEllipse);
	});
}

void BView::FillEllipse(BRect rect, const pattern& p)
{
	if (!rect.IsValid())
		return;
	_Paint([&](Painter& painter, BPoint o) {
		painter.SetPattern(p);
		ellipse_in(painter, PixelsOf(rect.OffsetByCopy(o)), &Painter::FillEllipse);
	});
}

void BView::DrawString(const char* string, const void*)
{
	if (string != nullptr)
		DrawString(string, (int32)strlen(string));
}

void BView::DrawString(const char* string, int32 length)
{
	if (string == nullptr || length <= 0)
		return;
	// A zero byte ends the string early, even when length says more.
	int32 used = 0;
	while (used < length && string[used] != '\0')
		used++;
	if (StringRecorder* recorder = StringRecorder::Current()) {
		recorder->Add(string, used);
		// The pen moves as if the text had been drawn, so code that reads PenLocation() behaves
		// the same while recording.
		fPen.x += fFont.StringWidth(string, used);
		return;
	}
	Inspector::DrewString(this, string, used, fPen);
	// _Paint may skip the callback for a view that is hidden, clipped away or without a window.
	// The pen then moves by the measured width instead of the painter's.
	bool drawn = false;
	_Paint([&](Painter& painter, BPoint o) {
		fPen.x += painter.DrawString(fFont, string, used, fPen.x + o.x, fPen.y + o.y);
		drawn = true;
	});
	if (!drawn)
		fPen.x += fFont.StringWidth(string, used);
}

void BView::DrawString(const char* string, BPoint location)
{
	fPen = location;
	DrawString(string);
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect srcRect, BRect dstRect)
{
	if (bitmap == nullptr || !srcRect.IsValid() || !dstRect.IsValid())
		return;
	_Paint([&](Painter& painter, BPoint o) {
		painter.DrawBitmap(bitmap, srcRect, PixelsOf(dstRect.OffsetByCopy(o)));
	});
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect dstRect)
{
	if (bitmap != nullptr)
		DrawBitmap(bitmap, bitmap->Bounds(), dstRect);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
	if (bitmap != nullptr) {
		BRect bounds = bitmap->Bounds();
		// The target has the bitmap's own size, so it is drawn unscaled.
		DrawBitmap(bitmap, bounds, bounds.OffsetToCopy(where.x, where.y));
	}
}

void BView::DrawBitmap(const BBitmap* bitmap)
{
	DrawBitmap(bitmap, fPen);
}

void BView::BeginLineArray(int32 count)
{
	// Arrays may be nested: the outermost call starts an empty list, inner ones add to it.
	if (fLineArrayDepth++ == 0)
		fState->lines.clear();
	if (count > 0)
		fState->lines.reserve(fState->lines.size() + count);
}

void BView::AddLine(BPoint start, BPoint end, rgb_color color)
{
	// Outside an array the line is drawn at once, and the high colour is put back. The pen moves
	// to its end, unlike with queued lines.
	if (fLineArrayDepth == 0) {
		rgb_color high = fHighColor;
		fHighColor = color;
		StrokeLine(start, end);
		fHighColor = high;
		return;
	}
	fState->lines.push_back({start, end, color});
}

void BView::EndLineArray()
{
	// Lines are drawn when the outermost array ends; a call without a matching begin does nothing.
	if (fLineArrayDepth == 0 || --fLineArrayDepth > 0)
		return;
	std::vector<State::Line> lines;
	// Swapped out so that the queue is already empty while the lines are drawn.
	lines.swap(fState->lines);
	rgb_color high = fHighColor;
	BPoint pen = fPen;
	for (const State::Line& line : lines) {
		fHighColor = line.color;
		StrokeLine(line.start, line.end);
	}
	fHighColor = high;
	fPen = pen;
}

void BView::Invalidate()
{
	if (fWindow != nullptr)
		Invalidate(Bounds());
}

void BView::Invalidate(BRect rect)
{
	if (fWindow == nullptr || !rect.IsValid())
		return;
	BRect visible = _VisibleInWindow();
	if (!visible.IsValid())
		return;
	// The rectangle comes in the view's coordinates, is moved into the window's, and is cut to the
	// visible part, so an area scrolled out of sight costs no repaint.
	rect.OffsetBy(_Origin());
	fWindow->fImpl->Invalidate(fWindow, PixelsOf(rect & visible));
}

void BView::Sync() const
{
	Flush();
}

void BView::Flush() const
{
	// Updates at once only when pixels drawn outside an update are waiting to be shown.
	if (fWindow != nullptr && fWindow->fImpl->presentDirty.IsValid())
		fWindow->UpdateIfNeeded();
}
