#pragma once

#include <View.h>

// A background view with a one-pixel bevelled outline in shades of its view colour.
class CPanelView : public BView {
public:
	CPanelView(BRect frame, const char* name, uint32 resizingMode, uint32 flags, bool raised);
	virtual ~CPanelView();

	virtual void AttachedToWindow();
	virtual void Draw(BRect updateRect);
	virtual void FrameResized(float width, float height);
	virtual void SetViewColor(rgb_color color);
	void SetViewColor(uchar red, uchar green, uchar blue, uchar alpha);

	rgb_color GetHighColor() const;
	rgb_color GetLowColor() const;

private:
	bool m_Raised;
	rgb_color m_HighColor;
	rgb_color m_LowColor;
};
