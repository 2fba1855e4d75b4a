// Symbol export of the Stream Deck shared library: only what carries this mark is visible to the program.
#pragma once

#if defined(QTRSTREAMDECK_BUILDING)
#define QTRSTREAMDECK_EXPORT __attribute__((visibility("default")))
#else
#define QTRSTREAMDECK_EXPORT
#endif
