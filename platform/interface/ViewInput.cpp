/*
 * Reads details of the input message that a view's window is currently handling, with a fixed
 * fallback when the view has no window, no message is current or the field is absent.
 */
#include "ViewInput.h"

#include <Message.h>
#include <View.h>
#include <Window.h>

namespace {

BMessage* Current(const BView* view)
{
	BWindow* window = view->Window();
	return window != NULL ? window->CurrentMessage() : NULL;
}

// A number of the message the view's window is handling, otherwise when it has none.
int32 CurrentInt32(const BView* view, const char* name, int32 otherwise)
{
	BMessage* message = Current(view);
	int32 value;
	if (message != NULL && message->FindInt32(name, &value) == B_OK)
		return value;
	return otherwise;
}

} // namespace

uint32 ViewInput::Modifiers(const BView* view)
{
	return uint32(CurrentInt32(view, "modifiers", 0));
}

int32 ViewInput::Clicks(const BView* view)
{
	return CurrentInt32(view, "clicks", 1);
}

uint32 ViewInput::Buttons(const BView* view)
{
	return uint32(CurrentInt32(view, "buttons", 0));
}

int32 ViewInput::RawChar(const BView* view, const char* bytes)
{
	// The uint8 cast keeps a fallback byte above 127 positive: 0xC3 comes back as 195, not -61.
	return CurrentInt32(view, "raw_char", bytes != NULL ? uint8(bytes[0]) : 0);
}
