#include <GMimeSetup.h>

#include <mutex>

namespace {

std::once_flag sOnce;
GMimeParserOptions* sParserOptions;
GMimeFormatOptions* sFormatOptions;

} // namespace

void GMimeSetup::Init()
{
	std::call_once(sOnce, [] {
		g_mime_init();
		sParserOptions = g_mime_parser_options_new();
		g_mime_parser_options_set_address_compliance_mode(sParserOptions,
			GMIME_RFC_COMPLIANCE_STRICT);
		sFormatOptions = g_mime_format_options_new();
		g_mime_format_options_set_newline_format(sFormatOptions, GMIME_NEWLINE_FORMAT_UNIX);
	});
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
