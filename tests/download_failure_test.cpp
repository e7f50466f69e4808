#include "guide/download_failure.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

ChildResult exited(int status) { return ChildResult::exited(status); }

// What Debian's BusyBox 1.35 wget writes under -q (each its whole standard
// error, as captured) and GNU wget 1.21's exit statuses under -q, where it
// writes nothing.
TEST(DescribeWgetFailure, WgetsOwnWordsOrItsStatus) {
  struct Case {
    const char* errors;
    ChildResult wget;
    const char* reason;
  } cases[] = {
      // BusyBox: its line as it wrote it, whatever the status.
      {"wget: server returned error: HTTP/1.1 404 Not Found\n", exited(1),
       "wget: server returned error: HTTP/1.1 404 Not Found"},
      {"wget: bad address 'tv.example'\n", exited(1), "wget: bad address 'tv.example'"},
      {"wget: can't connect to remote host (127.0.0.1): Connection refused\n", exited(1),
       "wget: can't connect to remote host (127.0.0.1): Connection refused"},
      {"wget: not an http or ftp url: https://tv.example/\n", exited(1),
       "wget: not an http or ftp url: https://tv.example/"},
      // Through openssl s_client, whose messages it sends to /dev/null.
      {"wget: error getting response: Connection reset by peer\n", exited(1),
       "wget: error getting response: Connection reset by peer"},
      // Its own TLS: a note before every connection, the cause, then what
      // the cause led to.
      {"wget: note: TLS certificate validation not implemented\n"
       "wget: TLS error from peer (alert code 40): handshake failure\n"
       "wget: error getting response: Connection reset by peer\n",
       exited(1), "wget: TLS error from peer (alert code 40): handshake failure"},
      {"wget: note: TLS certificate validation not implemented\n"
       "wget: got bad TLS record (len:400) while expecting handshake record\n"
       " 3c 21 44 4f 43 54 59 50 45 20 48 54 4d 4c 3e\n"
       "wget: error getting response: Connection reset by peer\n",
       exited(1), "wget: got bad TLS record (len:400) while expecting handshake record"},
      {"wget: note: TLS certificate validation not implemented\n"
       "wget: server returned error: HTTP/1.1 404 Not Found\n",
       exited(1), "wget: server returned error: HTTP/1.1 404 Not Found"},
      // Line ends of either kind, a missing last one.
      {"\r\nwget: bad address 'x'\r\n", exited(1), "wget: bad address 'x'"},
      {"wget: bad address 'x'", exited(1), "wget: bad address 'x'"},
      // GNU wget under -q: its status alone.
      {"", exited(1), "wget exit status 1: generic error (so ends a wget without HTTPS support on an https address)"},
      {"", exited(2), "wget exit status 2: wget did not understand its options or its wgetrc"},
      {"", exited(3), "wget exit status 3: wget could not write the page file"},
      {"", exited(4), "wget exit status 4: network failure: no such host, no connection, or no TLS handshake"},
      {"", exited(5),
       "wget exit status 5: the site's certificate is not trusted (CA certificates missing or out of "
       "date, the receiver's clock wrong, or a bad certificate)"},
      {"", exited(6), "wget exit status 6: the site asks for a user name and password"},
      {"", exited(7), "wget exit status 7: protocol error"},
      {"", exited(8), "wget exit status 8: the server answered with an error, such as 404 Not Found"},
      {"", exited(9), "wget exit status 9"},
      {"", exited(255), "wget exit status 255"},
      // What a shell would write for a wget killed by SIGKILL is, from a
      // program that exits with it, its own status.
      {"", exited(137), "wget exit status 137"},
      // Only notes and continuations: nothing names a cause.
      {"wget: note: TLS certificate validation not implemented\n \n\t00 01\n", exited(4),
       "wget exit status 4: network failure: no such host, no connection, or no TLS handshake"},
      // The child runner's other endings: killed at the limit (also after a
      // line), ended by a signal, never started.
      {"", ChildResult::timedOut(), "no complete page within 60 s: wget was stopped"},
      {"wget: note: TLS certificate validation not implemented\n", ChildResult::timedOut(),
       "no complete page within 60 s: wget was stopped"},
      {"", ChildResult::signalled(15), "wget was ended by signal 15"},
      // A SIGKILL from elsewhere (the kernel out of memory) is no time limit.
      {"", ChildResult::signalled(9), "wget was ended by signal 9"},
      // MIPS has signals up to 127; every one reads as the signal it is.
      {"", ChildResult::signalled(127), "wget was ended by signal 127"},
      {"", ChildResult::notStarted(), "wget could not be started (not installed, or not on PATH)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reason, describeWgetFailure(c.errors, c.wget, 60)) << c.errors << c.wget;
  }
}

// The line comes from a site's answer and a feed's address: no control byte
// reaches the run's output, and a long line is cut.
TEST(DescribeWgetFailure, ReasonIsOneShortPrintableLine) {
  EXPECT_EQ("wget: bad address 'a?b?c?'",
            describeWgetFailure(std::string("wget: bad address 'a\x01" "b\x1B" "c\x7F'\n"), exited(1), 60));
  const std::string longHost(1000, 'h');
  const std::string reason = describeWgetFailure("wget: bad address '" + longHost + "'\n", exited(1), 60);
  EXPECT_EQ(kFailureReasonBytes, reason.size());
  EXPECT_EQ("wget: bad address 'hhh", reason.substr(0, 22));
  EXPECT_EQ("h...", reason.substr(reason.size() - 4));
  const std::string fits(kFailureReasonBytes, 'x');
  EXPECT_EQ(fits, describeWgetFailure(fits + "\n", exited(1), 60));
}

}  // namespace
