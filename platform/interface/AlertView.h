#pragma once

#include <View.h>

#include <string>
#include <vector>

// The body of an alert: the grey panel with the stripe and icon at its left and the text.
class AlertView : public BView {
public:
	AlertView(BRect frame, int32 type, std::vector<std::string> lines, BPoint textOrigin,
		float lineHeight);
	virtual ~AlertView();

	virtual void Draw(BRect updateRect);
	virtual void DescribeAccessible(AccessibleNode* node, AccessibleNames* names);

	// The text broken into lines no wider than width, at line breaks and between words.
	static std::vector<std::string> Wrap(const BFont& font, const std::string& text, float width);

	static const float kStripeWidth;
	static const float kIconLeft;
	static const float kIconTop;
	static const float kIconSize;

private:
	void DrawIcon();

	int32 fType;
	std::vector<std::string> fLines;
	BPoint fTextOrigin;
	float fLineHeight;
};
