/*
 * Gives the kits short names for fixed-width integers, status, time and id types built on them,
 * and minimum and maximum templates.
 */
#pragma once
// Basic types, status codes and helpers shared by every kit.

#include <cstddef>
#include <cstdint>

#include "Errors.h"

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
typedef unsigned char uchar;

typedef int32 status_t;
typedef int64 bigtime_t; // microseconds
typedef uint32 type_code;
typedef uint32 perform_code;

typedef int32 thread_id;
typedef int32 team_id;
typedef int32 port_id;
typedef int32 sem_id;

#ifndef B_INFINITE_TIMEOUT
#define B_INFINITE_TIMEOUT (INT64_MAX)
#endif

#define B_EMPTY_STRING ""

// Both arguments must have the same type T, so mixed types need a cast or an explicit T.
template <typename T> constexpr T min_c(T a, T b) { return a < b ? a : b; }
template <typename T> constexpr T max_c(T a, T b) { return a > b ? a : b; }
