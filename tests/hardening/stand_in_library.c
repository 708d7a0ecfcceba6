/* A real shared library with none of the functions of the one it stands in for. */
int stand_in_library(void)
{
	return 0;
}
