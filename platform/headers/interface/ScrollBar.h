/*
 * Declares a bar that maps a value within a range to the scrolling position of a target view. The
 * mouse hooks and SetValue() move the value, and ValueChanged() is the overridable point where a
 * move reaches the target.
 */
#pragma once

#include <View.h>

class BScrollBar : public BView {
public:
	BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
		orientation direction);
	virtual ~BScrollBar();

	virtual void ValueChanged(float newValue); // scrolls the target
	void SetValue(float value);
	float Value() const;
	void SetProportion(float proportion);
	float Proportion() const;
	void SetRange(float min, float max);
	void GetRange(float* min, float* max) const;
	void SetSteps(float smallStep, float largeStep);
	void GetSteps(float* smallStep, float* largeStep) const;
	void SetTarget(BView* target);
	BView* Target() const;
	orientation Orientation() const;
	// The bar of that orientation that scrolls the view, among its parent's children, or NULL.
	static BScrollBar* ForTarget(const BView* target, orientation direction);

	virtual void Draw(BRect updateRect);
	virtual void DescribeAccessible(AccessibleNode* node, AccessibleNames* names);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
	virtual void MessageReceived(BMessage* message);

private:
	BView* fTarget;
	// The range has no default here and must come from the constructor, whereas the steps start at
	// 1 and 10 until SetSteps().
	float fMin, fMax, fValue = 0, fProportion = 0, fSmallStep = 1, fLargeStep = 10;
	orientation fOrientation;
	// Starts at -1 so that the initial state differs from a real offset of 0.
	float fDragOffset = -1;
};
