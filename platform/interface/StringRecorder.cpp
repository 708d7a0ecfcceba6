/*
 * Keeps a stack of recorders per thread, linked through fOuter, so they must be destroyed in the
 * reverse order of their creation.
 */
#include "StringRecorder.h"

namespace {

thread_local StringRecorder* sCurrent = nullptr;

} // namespace

StringRecorder::StringRecorder()
	:
	fOuter(sCurrent)
{
	sCurrent = this;
}

StringRecorder::~StringRecorder()
{
	sCurrent = fOuter;
}

StringRecorder* StringRecorder::Current()
{
	return sCurrent;
}

void StringRecorder::Add(const char* string, int32 length)
{
	fStrings.emplace_back(string, length);
}
