#pragma once

#include <glib.h>

// AtkText for the text fields: their contents, caret and selection, in characters.
class AtkNodeText {
public:
	static void Init(gpointer iface, gpointer data);
};
