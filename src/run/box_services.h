// The services the box itself has, for storing a channel map's events only
// for them: a map holds references for every satellite, cable and
// terrestrial network, most of which one box never receives, and their
// events would only fill its flash and memory. The box's services are the
// references that appear as text in files the configuration names: Enigma's
// bouquets (`#SERVICE 1:0:19:1B1F:C4A:1:C00000:0:0:0:` lines) or a plain
// list of references, one a line.
#ifndef ORVANE_RUN_BOX_SERVICES_H_
#define ORVANE_RUN_BOX_SERVICES_H_

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>


class BoxServices {
 public:
  // Adds every service reference that stands in `text`: ten hex fields
  // separated by ':', at the start of a run of hex digits and ':' that no
  // letter or digit is stuck to (so the end of a word is never taken for
  // one), followed by ':' or any other byte (a line end, a blank). Returns
  // how many references it read (repeats counted).
  long collect(const std::string& text);

  // Returns true when the first ten fields of `reference` name one of the
  // box's services: each field compared as a hex number, so neither letter
  // case nor leading zeros count ("1:0:1:0D52:..." is "1:0:1:d52:..."), and
  // whatever follows the tenth field (a stream's address, a name) does not
  // either. False for a reference without ten hex fields.
  bool contains(const std::string& reference) const;
  // How many distinct services were found.
  size_t size() const { return keys_.size(); }

 private:
  std::unordered_set<std::string> keys_;  // readServiceFields' keys
};

// Reads the files that `patterns` name: paths, or shell patterns such as
// /etc/enigma2/userbouquet.*.tv (each match in name order), links followed,
// each plain or compressed and at most 16 MiB long (a bouquet is a few
// kilobytes), and collects the references in them into *services (replacing
// what it held).
// A pattern that matches no file and a file that cannot be read add a
// notice ("onlyservices: no file matches /etc/enigma2/x.tv") and the rest are
// read. Returns true when at least one service was found; false with
// *problem ("onlyservices: no service reference in PATTERN, PATTERN") when
// none was, for the caller to decide rather than store no event at all.
bool readBoxServices(const std::vector<std::string>& patterns, BoxServices* services,
                     std::vector<std::string>* notices, std::string* problem);

#endif  // ORVANE_RUN_BOX_SERVICES_H_
