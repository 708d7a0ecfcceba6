#pragma once

// Does nothing; main calls it so that the linker keeps the tool's resources.
void mail_settings_keep_resources();
