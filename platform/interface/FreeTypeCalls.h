#pragma once

// FreeType is opened by the first font measured or drawn, on the thread that does it, not by
// the loader before main: a start's loading is then no longer than the display's needs. Included
// after FreeType's header, this routes the file's calls through the functions
// FreeTypeCalls::Load() resolved; call them only after it gave B_OK. A function missing from the
// list makes the link fail.

#include <LazyLibrary.h>
#include <SupportDefs.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#define TESSOLT_FREETYPE_CALLS(X) \
	X(FT_Done_Face) \
	X(FT_Get_Char_Index) \
	X(FT_Init_FreeType) \
	X(FT_Load_Glyph) \
	X(FT_New_Face) \
	X(FT_Render_Glyph) \
	X(FT_Set_Char_Size)

TESSOLT_LAZY_CALLS(FreeTypeCalls, TESSOLT_FREETYPE_CALLS)

#define FT_Done_Face (FreeTypeCalls::sTable.FT_Done_Face)
#define FT_Get_Char_Index (FreeTypeCalls::sTable.FT_Get_Char_Index)
#define FT_Init_FreeType (FreeTypeCalls::sTable.FT_Init_FreeType)
#define FT_Load_Glyph (FreeTypeCalls::sTable.FT_Load_Glyph)
#define FT_New_Face (FreeTypeCalls::sTable.FT_New_Face)
#define FT_Render_Glyph (FreeTypeCalls::sTable.FT_Render_Glyph)
#define FT_Set_Char_Size (FreeTypeCalls::sTable.FT_Set_Char_Size)
