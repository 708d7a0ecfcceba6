#pragma once

#include <View.h>

#include <string>

// A bar that fills as work goes on, with a text above it.
class BStatusBar : public BView {
public:
	BStatusBar(BRect frame, const char* name, const char* label = NULL, const char* trailingLabel = NULL);
	virtual ~BStatusBar();

	virtual void AttachedToWindow();
	virtual void Draw(BRect updateRect);
	virtual void MessageReceived(BMessage* message);
	virtual void DescribeAccessible(AccessibleNode* node, AccessibleNames* names);

	void SetMaxValue(float max);
	float MaxValue() const;
	float CurrentValue() const;
	// Moves the bar by delta; a NULL text keeps the current one.
	void Update(float delta, const char* text = NULL, const char* trailingText = NULL);
	void SetTo(float value, const char* text = NULL, const char* trailingText = NULL);
	void Reset(const char* label = NULL, const char* trailingLabel = NULL);
	const char* Text() const;
	const char* TrailingText() const;

private:
	std::string fText;
	std::string fTrailingText;
	float fMax = 100;
	float fValue = 0;
};

// Messages that move a status bar from another thread: "delta" or "value" (float),
// "text" and "trailing_text" (strings).
enum : uint32 {
	B_UPDATE_STATUS_BAR = 'SBUP',
	B_RESET_STATUS_BAR = 'SBRS',
};
