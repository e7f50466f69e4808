#include "guide/download_failure.h"

namespace {

// Whether a line of wget's standard error names a cause: not empty, not a
// continuation of the line before it (indented), not one of BusyBox's notes,
// which it writes before every TLS connection of its own.
bool namesACause(const std::string& line) {
  if (line.empty() || line[0] == ' ' || line[0] == '\t') return false;
  return line.compare(0, 12, "wget: note: ") != 0;
}

std::string firstCause(const std::string& errors) {
  size_t begin = 0;
  while (begin < errors.size()) {
    size_t end = errors.find('\n', begin);
    if (end == std::string::npos) end = errors.size();
    std::string line = errors.substr(begin, end - begin);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (namesACause(line)) return line;
    begin = end + 1;
  }
  return std::string();
}

// GNU wget's exit statuses as its manual lists them, each with what it comes
// to for a guide page over http or https.
std::string statusMeaning(int status) {
  switch (status) {
    case 1:
      return "generic error (so ends a wget without HTTPS support on an https address)";
    case 2:
      return "wget did not understand its options or its wgetrc";
    case 3:
      return "wget could not write the page file";
    case 4:
      return "network failure: no such host, no connection, or no TLS handshake";
    case 5:
      return "the site's certificate is not trusted (CA certificates missing or out of date, "
             "the receiver's clock wrong, or a bad certificate)";
    case 6:
      return "the site asks for a user name and password";
    case 7:
      return "protocol error";
    case 8:
      return "the server answered with an error, such as 404 Not Found";
    default:
      return std::string();
  }
}

std::string readable(const std::string& text) {
  std::string shown;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (shown.size() > kFailureReasonBytes) shown = shown.substr(0, kFailureReasonBytes - 3) + "...";
  return shown;
}

}  // namespace

std::string describeWgetFailure(const std::string& errors, const ChildResult& result,
                                unsigned limitSeconds) {
  if (result.ending == ChildResult::kTimedOut) {
    return "no complete page within " + std::to_string(limitSeconds) + " s: wget was stopped";
  }
  const std::string cause = firstCause(errors);
  if (!cause.empty()) return readable(cause);
  if (result.ending == ChildResult::kNotStarted) {
    return "wget could not be started (not installed, or not on PATH)";
  }
  if (result.ending == ChildResult::kSignalled) {
    return "wget was ended by signal " + std::to_string(result.number);
  }
  const std::string meaning = statusMeaning(result.number);
  const std::string exit = "wget exit status " + std::to_string(result.number);
  return meaning.empty() ? exit : exit + ": " + meaning;
}
