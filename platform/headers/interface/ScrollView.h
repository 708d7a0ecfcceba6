#pragma once

#include <View.h>

class BScrollBar;

// Frames a target view with a border and scroll bars; its frame is the target's frame grown by
// the border and the bars, and the target moves inside it.
class BScrollView : public BView {
public:
	BScrollView(const char* name, BView* target, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = 0, bool horizontal = false, bool vertical = false,
		border_style border = B_FANCY_BORDER);
	virtual ~BScrollView();

	BScrollBar* ScrollBar(orientation which) const;
	BView* Target() const;
	border_style Border() const;

	virtual void Draw(BRect updateRect);
	virtual void AttachedToWindow();
	virtual void DescribeAccessible(AccessibleNode* node, AccessibleNames* names);

private:
	BView* fTarget;
	BScrollBar* fHorizontal = nullptr;
	BScrollBar* fVertical = nullptr;
	border_style fBorder;
};
