#pragma once

// Fontconfig is opened when a font is first looked up, not when the program starts: a start
// whose fonts were found before needs none of it. Included after <fontconfig/fontconfig.h>,
// this routes the file's calls through the functions FontconfigCalls::Load() resolved; call
// them only after it gave B_OK. A function missing from the list makes the link fail.

#include <LazyLibrary.h>
#include <SupportDefs.h>

#include <fontconfig/fontconfig.h>

#include <string>

#define TESSOLT_FONTCONFIG_CALLS(X) \
	X(FcCharSetAddChar) \
	X(FcCharSetCreate) \
	X(FcCharSetDestroy) \
	X(FcCharSetHasChar) \
	X(FcConfigSubstitute) \
	X(FcDefaultSubstitute) \
	X(FcFini) \
	X(FcFontMatch) \
	X(FcPatternAddBool) \
	X(FcPatternAddCharSet) \
	X(FcPatternAddInteger) \
	X(FcPatternAddString) \
	X(FcPatternCreate) \
	X(FcPatternDestroy) \
	X(FcPatternGetCharSet) \
	X(FcPatternGetInteger) \
	X(FcPatternGetString)

TESSOLT_LAZY_CALLS(FontconfigCalls, TESSOLT_FONTCONFIG_CALLS)

#define FcCharSetAddChar (FontconfigCalls::sTable.FcCharSetAddChar)
#define FcCharSetCreate (FontconfigCalls::sTable.FcCharSetCreate)
#define FcCharSetDestroy (FontconfigCalls::sTable.FcCharSetDestroy)
#define FcCharSetHasChar (FontconfigCalls::sTable.FcCharSetHasChar)
#define FcConfigSubstitute (FontconfigCalls::sTable.FcConfigSubstitute)
#define FcDefaultSubstitute (FontconfigCalls::sTable.FcDefaultSubstitute)
#define FcFini (FontconfigCalls::sTable.FcFini)
#define FcFontMatch (FontconfigCalls::sTable.FcFontMatch)
#define FcPatternAddBool (FontconfigCalls::sTable.FcPatternAddBool)
#define FcPatternAddCharSet (FontconfigCalls::sTable.FcPatternAddCharSet)
#define FcPatternAddInteger (FontconfigCalls::sTable.FcPatternAddInteger)
#define FcPatternAddString (FontconfigCalls::sTable.FcPatternAddString)
#define FcPatternCreate (FontconfigCalls::sTable.FcPatternCreate)
#define FcPatternDestroy (FontconfigCalls::sTable.FcPatternDestroy)
#define FcPatternGetCharSet (FontconfigCalls::sTable.FcPatternGetCharSet)
#define FcPatternGetInteger (FontconfigCalls::sTable.FcPatternGetInteger)
#define FcPatternGetString (FontconfigCalls::sTable.FcPatternGetString)
