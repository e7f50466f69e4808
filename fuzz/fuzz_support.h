// What the fuzz targets share: a scratch directory for the files the units
// insist on reading by path, a Platform that stays inside it and never
// sleeps, and the check that ends the run when an invariant breaks.
#ifndef ORVANE_FUZZ_FUZZ_SUPPORT_H_
#define ORVANE_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/platform.h"

// A directory of this process (on /dev/shm when there is one), removed with
// its files when the process exits.
const std::string& scratchDirectory();

// A stream that swallows everything (progress and debug lines nobody reads).
FILE* nullStream();

// A Platform whose fixed files lie in the scratch directory, whose output is
// swallowed, whose pauses return at once and whose random numbers come from
// a fixed sequence restarted by resetRandom.
Platform fuzzPlatform();
void resetRandom(uint32_t seed);

// An invariant: when it does not hold, prints what broke with the input's
// context and aborts, which libFuzzer reports as a crash with the input.
void require(bool holds, const char* what, const std::string& context = std::string());

// Writes bytes to a file, replacing it; aborts when it cannot.
void writeScratchFile(const std::string& path, const std::string& bytes);

// Bytes as a guide's publisher compresses them: `method` 0 leaves them
// plain, 1 gzip, 2 xz.
std::string compressedForFuzzing(const std::string& bytes, int method);

// Bytes shown with C escapes, for the context of a broken invariant.
std::string escaped(const std::string& bytes);

#endif  // ORVANE_FUZZ_FUZZ_SUPPORT_H_
