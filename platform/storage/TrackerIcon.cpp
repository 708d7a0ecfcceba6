/*
 * Finds a palette icon for a node by trying sources in order: the icon attribute, a themed PNG for
 * its type, then a built-in drawing. Get runs the chain and treats a failure in the first two as a
 * reason to go on; each later source refills the whole buffer. Once size and node pass the checks,
 * only a failure to find the type makes it fail.
 */
#include "TrackerIcon.h"

#include "IconTheme.h"
#include "MimeIcon.h"
#include "PngIcon.h"

#include <GraphicsDefs.h>
#include <TypeConstants.h>

#include <cstring>
#include <unistd.h>

namespace {

// 16 by 16 drawings: '.' transparent, 'k' black, 'w' white, 'g' grey, 'y' and 'o' folder yellows.
const char* const kFile[16] = {
	"..kkkkkkkkk.....",
	"..kwwwwwwwkk....",
	"..kwwwwwwwkgk...",
	"..kwwwwwwwkkkk..",
	"..kwwwwwwwwwgk..",
	"..kwggggggwwwk..",
	"..kwwwwwwwwwwk..",
	"..kwggggggggwk..",
	"..kwwwwwwwwwwk..",
	"..kwggggggggwk..",
	"..kwwwwwwwwwwk..",
	"..kwggggggggwk..",
	"..kwwwwwwwwwwk..",
	"..kwwwwwwwwwwk..",
	"..kkkkkkkkkkkk..",
	"................",
};

const char* const kFolder[16] = {
	"................",
	"................",
	".kkkkk..........",
	"kyyyyyk.........",
	"kyyyyyykkkkkkkk.",
	"kyyyyyyyyyyyyyok",
	"kykkkkkkkkkkkkok",
	"kkyyyyyyyyyyyyok",
	"kyyyyyyyyyyyyyok",
	"kyyyyyyyyyyyyyok",
	"kyyyyyyyyyyyyyok",
	"kyyyyyyyyyyyyyok",
	"kyyyyyyyyyyyyyok",
	"kooooooooooooook",
	".kkkkkkkkkkkkkk.",
	"................",
};

uint8 index_of(char c)
{
	switch (c) {
		case 'k': return index_for_color(make_color(0, 0, 0));
		case 'w': return index_for_color(make_color(255, 255, 255));
		case 'g': return index_for_color(make_color(153, 153, 153));
		case 'y': return index_for_color(make_color(255, 204, 102));
		case 'o': return index_for_color(make_color(204, 153, 51));
		default: return B_TRANSPARENT_MAGIC_CMAP8;
	}
}

} // namespace

void TrackerIcon::Generic(bool folder, int size, std::vector<uint8>* indexes)
{
	const char* const* picture = folder ? kFolder : kFile;
	// Each drawn cell becomes a factor by factor block: at size 32, output column 21 of row 5
	// reads column 10 of row 2. The size must be a multiple of 16, or the division runs past the
	// drawing.
	int factor = size / 16;
	indexes->assign(size * size, B_TRANSPARENT_MAGIC_CMAP8);
	for (int y = 0; y < size; y++) {
		for (int x = 0; x < size; x++)
			(*indexes)[y * size + x] = index_of(picture[y / factor][x / factor]);
	}
}

status_t TrackerIcon::Own(const BNode& node, int size, std::vector<uint8>* indexes)
{
	const char* name = size == 16 ? "BEOS:M:STD_ICON" : "BEOS:L:STD_ICON";
	attr_info info;
	status_t status = node.GetAttrInfo(name, &info);
	if (status != B_OK)
		return status;
	// One byte per pixel, so exactly 256 bytes for size 16 and 1024 for size 32.
	if (info.size != size * size)
		return B_BAD_DATA;
	indexes->resize(size * size);
	ssize_t got = node.ReadAttr(name, size == 16 ? B_MINI_ICON_TYPE : B_LARGE_ICON_TYPE, 0, indexes->data(),
		indexes->size());
	if (got < 0)
		return (status_t)got;
	// A short read counts as bad data, since the rest of the buffer would not be icon.
	return got == size * size ? B_OK : B_BAD_DATA;
}

status_t TrackerIcon::TypeOf(const BNode& node, std::string* type)
{
	char declared[B_MIME_TYPE_LENGTH];
	// One byte is held back for the terminator added below.
	ssize_t got = node.ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, declared, sizeof(declared) - 1);
	if (got > 0) {
		declared[got] = '\0';
		// Text without a slash is no MIME type and is ignored in favour of the node's kind and
		// content.
		if (strchr(declared, '/') != NULL) {
			*type = declared;
			return B_OK;
		}
	}
	struct stat st;
	status_t status = node.GetStat(&st);
	if (status != B_OK)
		return status;
	// The duplicate is ours to close. Only a regular file must have one; for other kinds SniffType
	// may get a negative descriptor along with the stat data.
	int fd = node.Dup();
	if (fd < 0 && S_ISREG(st.st_mode))
		return B_NO_MEMORY;
	status = MimeIcon::SniffType(fd, st, type);
	if (fd >= 0)
		close(fd);
	return status;
}

status_t TrackerIcon::Get(const BNode& node, int size, std::vector<uint8>* indexes)
{
	// Own takes anything but 16 as the large icon and Generic needs a multiple of 16, so other
	// sizes stop here.
	if (size != 16 && size != 32)
		return B_BAD_VALUE;
	if (node.InitCheck() != B_OK)
		return node.InitCheck();
	if (Own(node, size, indexes) == B_OK)
		return B_OK;
	std::string type;
	status_t status = TypeOf(node, &type);
	if (status != B_OK)
		return status;
	std::string file;
	// A PNG that was found but cannot be read also leads to the built-in drawing.
	if (IconTheme::FindIcon(MimeIcon::IconNames(type), size, &file) && PngIcon::Load(file, size, indexes) == B_OK)
		return B_OK;
	Generic(type == "inode/directory", size, indexes);
	return B_OK;
}
