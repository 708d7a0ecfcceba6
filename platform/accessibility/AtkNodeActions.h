#pragma once

#include <glib.h>

// AtkAction for the nodes that offer actions: press, toggle, open, click, activate.
class AtkNodeActions {
public:
	static void Init(gpointer iface, gpointer data);
};
