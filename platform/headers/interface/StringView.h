/*
 * Declares a view that shows a piece of text, kept in a string of its own so the caller's buffer
 * need not outlive the call. Its default flags omit B_NAVIGABLE, unlike the check box's.
 */
#pragma once

#include <View.h>

#include <string>

class BStringView : public BView {
public:
	BStringView(BRect frame, const char* name, const char* text,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
	virtual ~BStringView();

	void SetText(const char* text);
	const char* Text() const;
	void SetAlignment(alignment flag);
	alignment Alignment() const;

	virtual void AttachedToWindow();
	virtual void Draw(BRect updateRect);
	virtual void GetPreferredSize(float* width, float* height);
	virtual void DescribeAccessible(AccessibleNode* node, AccessibleNames* names);

private:
	std::string fText;
	alignment fAlign = B_ALIGN_LEFT;
};
