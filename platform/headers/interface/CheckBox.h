/*
 * Declares a two-state control on top of BControl, which holds the label, value and enabled state;
 * the overrides here cover drawing, mouse, keyboard and accessibility.
 */
#pragma once

#include <Control.h>

class BCheckBox : public BControl {
public:
	BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BCheckBox();

	virtual void Draw(BRect updateRect);
	virtual void AttachedToWindow();
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void SetValue(int32 value);
	virtual void GetPreferredSize(float* width, float* height);
	virtual void DescribeAccessible(AccessibleNode* node, AccessibleNames* names);
	virtual void DoAccessibleAction(const AccessibleAction& action);

private:
	/* Kept apart from BControl's tracking flag, which is private there and reached only through
	   IsTracking() and SetTracking(). */
	bool fPressedInside = false;
};
