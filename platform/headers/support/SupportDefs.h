/*
 * Gives the fixed-width integers their short names and supplies NULL only where the standard
 * headers have not defined it.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include <Errors.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
typedef unsigned char uchar;
typedef int64 bigtime_t;
typedef uint32 type_code;

#ifndef NULL
#define NULL nullptr
#endif
