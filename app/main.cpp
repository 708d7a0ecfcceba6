/*
 * Creates the application object before the window, then runs its message loop until it quits.
 */
#include "Resources.h"
#include "TessoltWindow.h"

#include <Application.h>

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
