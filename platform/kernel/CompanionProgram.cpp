/*
 * Reads the running program's path from /proc and picks a companion from up to three candidates,
 * the first executable one winning.
 */
#include <CompanionProgram.h>

#include <image.h>
#include <ProgramPath.h>

#include <unistd.h>

std::string running_program()
{
	char self[4096];
	ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	return length > 0 ? std::string(self, length) : "";
}

std::string companion_program(const std::string& exe, const std::string& name,
	const std::string& built, const std::string& installed)
{
	// The closing slash keeps /src/build2/app from counting as inside a tree at /src/build.
	std::string tree = std::string(TESSOLT_BUILD_TREE) + "/";
	if (exe.compare(0, tree.size(), tree) == 0 && is_executable_file(built))
		return built;
	size_t slash = exe.rfind('/');
	std::string beside = slash == std::string::npos ? "" : exe.substr(0, slash + 1) + name;
	if (!beside.empty() && is_executable_file(beside))
		return beside;
	if (is_executable_file(installed))
		return installed;
	return "";
}
