// Why a page could not be downloaded, in one line that a receiver's owner can
// act on: what wget said about it, or else what its exit status means.
// BusyBox's wget names the cause on standard error even under -q and always
// ends with status 1; GNU wget under -q says nothing and tells the cause by
// its exit status alone.
#ifndef ORVANE_GUIDE_DOWNLOAD_FAILURE_H_
#define ORVANE_GUIDE_DOWNLOAD_FAILURE_H_

#include <string>

#include "base/child_result.h"

// The longest reason handed out, in bytes; a longer line is cut and ends in
// "...".
constexpr size_t kFailureReasonBytes = 240;

// Returns the reason for a failed wget run from what it wrote on standard
// error (`errors`, as Platform::runProgram hands it back) and how it ended
// (`result`, as runProgram returns it). A child stopped at the limit of
// `limitSeconds` gives the limit, whatever it wrote. Otherwise wget's first
// line that names a cause, as it wrote it: BusyBox writes the cause first
// and its consequences after it (a TLS alert, then "error getting response:
// Connection reset by peer"); its notes ("wget: note: ...") and indented
// continuation lines (a hex dump of a record it could not read) name none.
// Without such a line: a wget that could not be started, the signal that
// ended it, or the meaning of its exit status (GNU wget's documented
// statuses 1 to 8; any other as a number). Bytes below 0x20 and 0x7F come
// out as '?'. Never fails: every result gives a text.
std::string describeWgetFailure(const std::string& errors, const ChildResult& result,
                                unsigned limitSeconds);

#endif  // ORVANE_GUIDE_DOWNLOAD_FAILURE_H_
