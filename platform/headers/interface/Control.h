#pragma once

#include <Invoker.h>
#include <View.h>

#include <string>

// A view with a label and a value that invokes its message. A control whose target was never
// set sends to its window.
class BControl : public BView, public BInvoker {
public:
	BControl(BRect frame, const char* name, const char* label, BMessage* message,
		uint32 resizingMode, uint32 flags);
	virtual ~BControl();

	virtual void AttachedToWindow();
	virtual void MakeFocus(bool focus = true);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void MouseDown(BPoint where);
	virtual void MessageReceived(BMessage* message);
	virtual void WindowActivated(bool active);

	virtual void SetLabel(const char* label);
	const char* Label() const; // NULL when it has none
	virtual void SetValue(int32 value);
	int32 Value() const;
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;
	virtual status_t Invoke(BMessage* message = NULL);
	virtual void DescribeAccessible(AccessibleNode* node, AccessibleNames* names);

protected:
	bool IsTracking() const;
	void SetTracking(bool tracking);
	void SetValueNoUpdate(int32 value);

private:
	std::string fLabel;
	bool fHasLabel = false;
	int32 fValue = 0;
	bool fEnabled = true;
	bool fTracking = false;
};
