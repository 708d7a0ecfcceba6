// An executable that carries the application's resources and nothing else of it.
#include "Resources.h"

int main()
{
	tessolt_keep_resources();
	return 0;
}
