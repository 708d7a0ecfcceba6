#pragma once

#include <Control.h>

#include <memory>

// A one-line text field with an optional label to its left. Text() is never NULL. Enter
// invokes its message, as does leaving the field after the user changed the text.
class BTextControl : public BControl {
public:
	BTextControl(BRect frame, const char* name, const char* label, const char* initialText,
		BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BTextControl();

	virtual void SetText(const char* text);
	const char* Text() const;
	virtual void SetDivider(float position);
	float Divider() const;
	virtual void SetAlignment(alignment label, alignment text);
	void Select(int32 start, int32 end);
	void GetSelection(int32* start, int32* end) const;
	void SelectAll();
	// Sent (to the target, with "source") on every change the user makes to the text.
	void SetModificationMessage(BMessage* message);
	BMessage* ModificationMessage() const;
	// Shows a bullet for each character, as for a password; the text cannot be copied then.
	void HideTyping(bool hide);
	bool IsTypingHidden() const;

	virtual void AttachedToWindow();
	virtual void Draw(BRect updateRect);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void MakeFocus(bool focus = true);
	virtual void MessageReceived(BMessage* message);
	virtual void GetPreferredSize(float* width, float* height);
	virtual void SetEnabled(bool enabled);
	virtual void DescribeAccessible(AccessibleNode* node, AccessibleNames* names);
	virtual void DoAccessibleAction(const AccessibleAction& action);

private:
	struct Editor;
	std::unique_ptr<Editor> fEditor;
};
