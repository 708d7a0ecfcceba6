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

} // namespace

uint32 ViewInput::Modifiers(const BView* view)
{
	BMessage* message = Current(view);
	int32 modifiers = 0;
	if (message != NULL)
		message->FindInt32("modifiers", &modifiers);
	return uint32(modifiers);
}

int32 ViewInput::Clicks(const BView* view)
{
	BMessage* message = Current(view);
	int32 clicks = 1;
	if (message != NULL && message->FindInt32("clicks", &clicks) != B_OK)
		clicks = 1;
	return clicks;
}

uint32 ViewInput::Buttons(const BView* view)
{
	BMessage* message = Current(view);
	int32 buttons = 0;
	if (message != NULL)
		message->FindInt32("buttons", &buttons);
	return uint32(buttons);
}

int32 ViewInput::RawChar(const BView* view, const char* bytes)
{
	BMessage* message = Current(view);
	int32 raw;
	if (message != NULL && message->FindInt32("raw_char", &raw) == B_OK)
		return raw;
	return bytes != NULL ? uint8(bytes[0]) : 0;
}
