#include "Resources.h"
#include "TessoltWindow.h"

#include <Application.h>
#include <DisplayDriver.h>

// The display server is asked for first, before the kits' fonts are found: the two take about
// as long, and neither needs the other.
static const bool sDisplayPrepared = [] {
	DisplayDriver::Prepare();
	return true;
}();

int main(int, char**)
{
	tessolt_keep_resources();
	new BApplication("application/x-vnd.kovel-tessolt");

	CTessoltWindow* window = new CTessoltWindow();
	window->m_QuitAppOnClose = true;
	window->Show();

	be_app->Run();
	return 0;
}
