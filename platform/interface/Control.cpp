/*
 * Keeps a control's label, integer value, and enabled and tracking flags. Changing the label,
 * value or enabled state requests a redraw through Invalidate(), except by SetValueNoUpdate(),
 * which only stores. Invoke() hands BInvoker a copy of the message that carries the current value;
 * the window becomes the target on attachment if none was set.
 */
#include <Control.h>

#include "AccessibleNode.h"

#include <Message.h>
#include <Window.h>

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags)
	: BView(frame, name, resizingMode, flags),
	  BInvoker(message, NULL, NULL)
{
	if (label != NULL) {
		fLabel = label;
		fHasLabel = true;
	}
}

BControl::~BControl()
{
}

void BControl::AttachedToWindow()
{
	if (Parent() != NULL) {
		SetViewColor(Parent()->ViewColor());
		SetLowColor(Parent()->ViewColor());
	}
	if (Target() == NULL)
		SetTarget(Window());
	BView::AttachedToWindow();
}

void BControl::MakeFocus(bool focus)
{
	// Also called on the view losing the focus after the window has moved it on.
	if (focus && IsFocus())
		return;
	BView::MakeFocus(focus);
	Invalidate();
}

void BControl::KeyDown(const char* bytes, int32 numBytes)
{
	BView::KeyDown(bytes, numBytes);
}

void BControl::MouseDown(BPoint where)
{
	BView::MouseDown(where);
}

void BControl::MessageReceived(BMessage* message)
{
	BView::MessageReceived(message);
}

void BControl::WindowActivated(bool active)
{
	BView::WindowActivated(active);
	if (IsFocus())
		Invalidate();
}

void BControl::SetLabel(const char* label)
{
	fHasLabel = label != NULL;
	fLabel = label != NULL ? label : "";
	Invalidate();
}

const char* BControl::Label() const
{
	// NULL and empty labels stay distinct: SetLabel(NULL) makes this return NULL, SetLabel("") an
	// empty string.
	return fHasLabel ? fLabel.c_str() : NULL;
}

void BControl::SetValue(int32 value)
{
	if (value == fValue)
		return;
	fValue = value;
	Invalidate();
}

int32 BControl::Value() const
{
	return fValue;
}

void BControl::SetEnabled(bool enabled)
{
	if (enabled == fEnabled)
		return;
	fEnabled = enabled;
	// A disabled control gives up the keyboard focus.
	if (!enabled && IsFocus())
		MakeFocus(false);
	Invalidate();
}

bool BControl::IsEnabled() const
{
	return fEnabled;
}

status_t BControl::Invoke(BMessage* message)
{
	if (message == NULL)
		message = Message();
	if (message == NULL)
		return B_BAD_VALUE;
	// The fields go into a copy because the Add calls append: on the stored message, a second
	// Invoke() would leave two "be:value" entries, the older one first.
	BMessage copy(*message);
	copy.AddPointer("source", this);
	copy.AddInt32("be:value", fValue);
	return BInvoker::Invoke(&copy);
}

bool BControl::IsTracking() const
{
	return fTracking;
}

void BControl::SetTracking(bool tracking)
{
	fTracking = tracking;
}

void BControl::SetValueNoUpdate(int32 value)
{
	fValue = value;
}

void BControl::DescribeAccessible(AccessibleNode* node, AccessibleNames*)
{
	node->name = Label() != NULL ? Label() : "";
	node->Set(AccessibleNode::kEnabled, IsEnabled());
	// Focusable is only cleared here; for an enabled control the node keeps what it had.
	if (!IsEnabled())
		node->Set(AccessibleNode::kFocusable, false);
}
