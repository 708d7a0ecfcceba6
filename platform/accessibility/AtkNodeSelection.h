#pragma once

#include <glib.h>

#include <vector>

struct AccessibleNode;

// AtkSelection for the nodes that choose one of their parts, as a combo box its menu's items:
// the selected parts are those below it that read selected.
class AtkNodeSelection {
public:
	static void Init(gpointer iface, gpointer data);
	// What description's selection is made of, to tell when it changes.
	static std::vector<const void*> Selected(const AccessibleNode& description);
};
