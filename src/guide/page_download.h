// The day's page address, made from the feed's template, and its download
// into the page file with wget.
#ifndef ORVANE_GUIDE_PAGE_DOWNLOAD_H_
#define ORVANE_GUIDE_PAGE_DOWNLOAD_H_

#include <cstdio>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/time_texts.h"

// Seconds that one wget attempt may take before it is ended.
constexpr unsigned kDownloadAttemptSeconds = 60;
// Seconds at least between a failed first attempt and the second: a site
// that refused for a moment gets that moment.
constexpr unsigned kRetryPauseSeconds = 2;

// Returns the address of one day's page: urlTemplate with every "(nr)",
// "(NR)", "(yyyy)", "(mm)" and "(dd)" replaced, in that order, by the day
// counter (0 for the first day), the counter plus 1 and the parts of `date`.
// A date shorter than 8 bytes gives the parts it has, empty ones past its
// end. Never fails; a template without placeholders comes back as it is.
std::string pageAddressFor(const std::string& urlTemplate, int dayIndex, const DateText& date);

// Returns pageAddress with every byte that may not stand in an HTTP request
// line written as %XX (upper-case hex): bytes up to 0x20, from 0x7F, and
// " < > \ ^ ` { | }. Every other byte stays as written, a "%" that already
// starts an escape included, so that an address encoded by its author is not
// encoded twice. The receivers' BusyBox wget sends the address as it gets it,
// while GNU wget encodes these same bytes itself: encoded here, both send the
// same request. Never fails.
std::string encodeRequestAddress(const std::string& pageAddress);

// The wget command of one attempt at pageAddress, its page into `file`:
// only options that every wget knows (-q -O FILE -- ADDRESS), the address
// encoded by encodeRequestAddress and one argument, never seen by a shell.
std::vector<std::string> wgetCommand(const std::string& file, const std::string& pageAddress);

// The lines of a download, printed where the run reaches that download:
// "Webpage: ADDRESS" before it and "Download failed: REASON" after each
// failed attempt, both from debug level 1 on, and "Try one more time..."
// before the second attempt at any level.
void printAddressLine(const std::string& pageAddress, int debugLevel, FILE* out);
void printFailedAttempt(const std::string& reason, int debugLevel, FILE* out);
void printRetryLine(FILE* out);

// Whether a page file at `path` can be opened for reading; never blocks, so
// that a pipe planted there cannot hold the run.
bool pageFileReadable(const std::string& path);

// Downloads pageAddress into `destination` (the run's page file, or an XMLTV
// document's file): the file is removed, wget runs with only the options
// every wget knows (-q -O FILE -- ADDRESS; the address encoded by
// encodeRequestAddress, one argument, never seen by a shell) with its output
// in a fresh private directory beside `destination`, whose page is renamed
// onto it; when no file appeared it is tried once more after 2 seconds. What
// wget writes on standard error is kept, not shown. Prints "Webpage: " at
// debug level 1, "Download failed: " and the reason after each failed
// attempt from debug level 1 on, and "Try one more time..." before the
// retry. Whatever file exists afterwards is left to the caller. Returns true
// when wget ended with success and its page is in place; false when the page
// could not be downloaded (no file, or wget reported an error, a timeout or a
// signal, though it may have left part of a page), and then *failure, when
// given, holds why in one line: the last attempt's reason as
// describeWgetFailure gives it, or what kept the page from its place.
bool downloadPage(const std::string& pageAddress, const std::string& destination, int debugLevel,
                  const Platform& platform, std::string* failure = nullptr);

#endif  // ORVANE_GUIDE_PAGE_DOWNLOAD_H_
