/*
 * Gives the shared table of fontconfig calls its definition.
 */
#include <FontconfigCalls.h>

TESSOLT_LAZY_CALLS_DEFINE(FontconfigCalls, TESSOLT_FONTCONFIG_SONAME)
