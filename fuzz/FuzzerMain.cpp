#include "FuzzTargets.h"

// FUZZ_ENTRY names the target this fuzzer drives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	return FUZZ_ENTRY(data, size);
}
