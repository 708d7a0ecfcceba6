// The resources of the Tessolt executable, placed in its resource section.
#include <AppDefs.h>
#include <ResourceRecord.h>
#include <TypeConstants.h>

#include "Resources.h"
#include "ResourcesIcons.h"
#include "ResourcesPngIcons.h"

namespace {

constexpr version_info kAppVersion = {1, 0, 2, B_FINAL_VERSION, 0, "", "1.0.2 <tessolt@example.org>"};
constexpr version_info kSystemVersion = {};

B_RESOURCE auto kSignature = resource_record(B_MIME_STRING_TYPE, 1, "BEOS:APP_SIG",
	resource_string("application/x-vnd.kovel-tessolt"));
B_RESOURCE auto kType = resource_record(B_MIME_STRING_TYPE, 2, "BEOS:TYPE",
	resource_string("application/x-vnd.Be-elfexecutable"));
B_RESOURCE auto kFlags = resource_record(B_APP_FLAGS_TYPE, 1, "BEOS:APP_FLAGS",
	resource_uint32(B_SINGLE_LAUNCH));
B_RESOURCE auto kVersion = resource_record(B_VERSION_INFO_TYPE, 1, "BEOS:APP_VERSION",
	resource_versions(kAppVersion, kSystemVersion));
B_RESOURCE auto kLargeIconRecord = resource_record(B_LARGE_ICON_TYPE, 101, "BEOS:L:STD_ICON", kLargeIcon);
B_RESOURCE auto kMiniIconRecord = resource_record(B_MINI_ICON_TYPE, 101, "BEOS:M:STD_ICON", kMiniIcon);
// Larger window icons, as PNG.
B_RESOURCE auto kIcon48Record = resource_record(B_PNG_FORMAT, 148, "BEOS:48:STD_ICON", kIcon48Png);
B_RESOURCE auto kIcon64Record = resource_record(B_PNG_FORMAT, 164, "BEOS:64:STD_ICON", kIcon64Png);
B_RESOURCE auto kIcon128Record = resource_record(B_PNG_FORMAT, 228, "BEOS:128:STD_ICON", kIcon128Png);

} // namespace

// Called from main so that the linker keeps this object, and with it the records above.
void tessolt_keep_resources()
{
}
