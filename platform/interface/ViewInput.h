#pragma once

#include <SupportDefs.h>

class BView;

// What the input message being handled says beyond the hook's arguments.
class ViewInput {
public:
	static uint32 Modifiers(const BView* view);
	static int32 Clicks(const BView* view);
	static uint32 Buttons(const BView* view);
	// The key's character without modifiers ("raw_char"), or the first byte when absent.
	static int32 RawChar(const BView* view, const char* bytes);
};
