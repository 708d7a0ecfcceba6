/*
 * One call_once block loads the libraries and builds the options; status, error and options then
 * stay in statics that later calls only read.
 */
#include <GMimeSetup.h>

#include <GMimeCalls.h>

#include <mutex>

namespace {

std::once_flag sOnce;
status_t sStatus = B_NO_INIT;
std::string sError;
GMimeParserOptions* sParserOptions;
GMimeFormatOptions* sFormatOptions;

} // namespace

status_t GMimeSetup::Init(std::string* error)
{
	std::call_once(sOnce, [] {
		sStatus = GMimeCalls::Load(&sError);
		// Returning normally marks the once as done, so a failed load is not tried again and both
		// option getters give NULL.
		if (sStatus != B_OK)
			return;
		g_mime_init();
		sParserOptions = g_mime_parser_options_new();
		g_mime_parser_options_set_address_compliance_mode(sParserOptions,
			GMIME_RFC_COMPLIANCE_STRICT);
		sFormatOptions = g_mime_format_options_new();
		g_mime_format_options_set_newline_format(sFormatOptions, GMIME_NEWLINE_FORMAT_UNIX);
	});
	if (sStatus != B_OK && error != NULL)
		*error = sError;
	return sStatus;
}

GMimeParserOptions* GMimeSetup::ParserOptions()
{
	Init();
	return sParserOptions;
}

GMimeFormatOptions* GMimeSetup::FormatOptions()
{
	Init();
	return sFormatOptions;
}
