#pragma once

// Does nothing; main calls it so that the linker keeps the application's resources.
void tessolt_keep_resources();
