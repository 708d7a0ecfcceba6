#pragma once

// The icon the file manager shows for a node, as palette indexes; kit-internal.

#include <Node.h>

#include <vector>

class TrackerIcon {
public:
	// size is 16 or 32; size by size indexes of the system palette, row by row.
	// The node's own icon attribute, else its type's icon from the icon theme, else ours.
	static status_t Get(const BNode& node, int size, std::vector<uint8>* indexes);
	// The node's own "BEOS:M:STD_ICON" (16) or "BEOS:L:STD_ICON" (32) attribute.
	static status_t Own(const BNode& node, int size, std::vector<uint8>* indexes);
	// Our own icon of a plain file or a folder.
	static void Generic(bool folder, int size, std::vector<uint8>* indexes);
	// The type that stands for the node: "BEOS:TYPE", else what its kind or content says.
	static status_t TypeOf(const BNode& node, std::string* type);
};
