// The settings tool's resources: its own signature, and the program's icons for its window.
#include <AppDefs.h>
#include <ResourceRecord.h>
#include <TypeConstants.h>

#include "Resources.h"
#include "ResourcesIcons.h"

namespace {

B_RESOURCE auto kSignature = resource_record(B_MIME_STRING_TYPE, 1, "BEOS:APP_SIG",
	resource_string("application/x-vnd.kovel-tessolt-mail-settings"));
B_RESOURCE auto kFlags = resource_record(B_APP_FLAGS_TYPE, 1, "BEOS:APP_FLAGS",
	resource_uint32(B_MULTIPLE_LAUNCH));
B_RESOURCE auto kLargeIconRecord = resource_record(B_LARGE_ICON_TYPE, 101, "BEOS:L:STD_ICON", kLargeIcon);
B_RESOURCE auto kMiniIconRecord = resource_record(B_MINI_ICON_TYPE, 101, "BEOS:M:STD_ICON", kMiniIcon);

} // namespace

void mail_settings_keep_resources()
{
}
