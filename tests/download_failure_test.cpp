#include "guide/download_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What Debian's BusyBox 1.35 wget writes under -q (each its whole standard
// error, as captured) and GNU wget 1.21's exit statuses under -q, where it
// writes nothing.
TEST(DescribeWgetFailure, WgetsOwnWordsOrItsStatus) {
  struct Case {
    const char* errors;
    int status;
    const char* reason;
  } cases[] = {
      // BusyBox: its line as it wrote it, whatever the status.
      {"wget: server returned error: HTTP/1.1 404 Not Found\n", 1,
       "wget: server returned error: HTTP/1.1 404 Not Found"},
      {"wget: bad address 'tv.example'\n", 1, "wget: bad address 'tv.example'"},
      {"wget: can't connect to remote host (127.0.0.1): Connection refused\n", 1,
       "wget: can't connect to remote host (127.0.0.1): Connection refused"},
      {"wget: not an http or ftp url: https://tv.example/\n", 1,
       "wget: not an http or ftp url: https://tv.example/"},
      // Through openssl s_client, whose messages it sends to /dev/null.
      {"wget: error getting response: Connection reset by peer\n", 1,
       "wget: error getting response: Connection reset by peer"},
      // Its own TLS: a note before every connection, the cause, then what
      // the cause led to.
      {"wget: note: TLS certificate validation not implemented\n"
       "wget: TLS error from peer (alert code 40): handshake failure\n"
       "wget: error getting response: Connection reset by peer\n",
       1, "wget: TLS error from peer (alert code 40): handshake failure"},
      {"wget: note: TLS certificate validation not implemented\n"
       "wget: got bad TLS record (len:400) while expecting handshake record\n"
       " 3c 21 44 4f 43 54 59 50 45 20 48 54 4d 4c 3e\n"
       "wget: error getting response: Connection reset by peer\n",
       1, "wget: got bad TLS record (len:400) while expecting handshake record"},
      {"wget: note: TLS certificate validation not implemented\n"
       "wget: server returned error: HTTP/1.1 404 Not Found\n",
       1, "wget: server returned error: HTTP/1.1 404 Not Found"},
      // Line ends of either kind, a missing last one.
      {"\r\nwget: bad address 'x'\r\n", 1, "wget: bad address 'x'"},
      {"wget: bad address 'x'", 1, "wget: bad address 'x'"},
      // GNU wget under -q: its status alone.
      {"", 1, "wget exit status 1: generic error (so ends a wget without HTTPS support on an https address)"},
      {"", 2, "wget exit status 2: wget did not understand its options or its wgetrc"},
      {"", 3, "wget exit status 3: wget could not write the page file"},
      {"", 4, "wget exit status 4: network failure: no such host, no connection, or no TLS handshake"},
      {"", 5,
       "wget exit status 5: the site's certificate is not trusted (CA certificates missing or out of "
       "date, the receiver's clock wrong, or a bad certificate)"},
      {"", 6, "wget exit status 6: the site asks for a user name and password"},
      {"", 7, "wget exit status 7: protocol error"},
      {"", 8, "wget exit status 8: the server answered with an error, such as 404 Not Found"},
      {"", 9, "wget exit status 9"},
      {"", 255, "wget exit status 255"},
      // Only notes and continuations: nothing names a cause.
      {"wget: note: TLS certificate validation not implemented\n \n\t00 01\n", 4,
       "wget exit status 4: network failure: no such host, no connection, or no TLS handshake"},
      // The child runner's own outcomes: killed at the limit (also after a
      // line), ended by another signal, never started.
      {"", 128 + 9, "no complete page within 60 s: wget was stopped"},
      {"wget: note: TLS certificate validation not implemented\n", 128 + 9,
       "no complete page within 60 s: wget was stopped"},
      {"", 128 + 15, "wget was ended by signal 15"},
      {"", -1, "wget could not be started (not installed, or not on PATH)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reason, describeWgetFailure(c.errors, c.status, 60)) << c.errors << c.status;
  }
}

// The line comes from a site's answer and a feed's address: no control byte
// reaches the run's output, and a long line is cut.
TEST(DescribeWgetFailure, ReasonIsOneShortPrintableLine) {
  EXPECT_EQ("wget: bad address 'a?b?c?'",
            describeWgetFailure(std::string("wget: bad address 'a\x01" "b\x1B" "c\x7F'\n"), 1, 60));
  const std::string longHost(1000, 'h');
  const std::string reason = describeWgetFailure("wget: bad address '" + longHost + "'\n", 1, 60);
  EXPECT_EQ(kFailureReasonBytes, reason.size());
  EXPECT_EQ("wget: bad address 'hhh", reason.substr(0, 22));
  EXPECT_EQ("h...", reason.substr(reason.size() - 4));
  const std::string fits(kFailureReasonBytes, 'x');
  EXPECT_EQ(fits, describeWgetFailure(fits + "\n", 1, 60));
}

}  // namespace
