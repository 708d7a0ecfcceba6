#pragma once

#include <cstddef>
#include <cstdint>

// The fuzz targets. Each takes any bytes, returns 0, and aborts with a message when the code
// under test breaks one of its promises. The fuzzers and the replay test call the same ones.
int FuzzMailCompose(const uint8_t* data, size_t size);
int FuzzPeopleMenu(const uint8_t* data, size_t size);
int FuzzVCardImport(const uint8_t* data, size_t size);
int FuzzMessageUnflatten(const uint8_t* data, size_t size);
