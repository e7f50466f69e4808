// An XMLTV programme's <episode-num> as the short text shows it after the
// sub-title: "S2 E5", one-based, as guides on screen write it.
#ifndef ORVANE_GUIDE_EPISODE_NUMBER_H_
#define ORVANE_GUIDE_EPISODE_NUMBER_H_

#include <string>

// Reads a value of the xmltv_ns system: "season.episode.part", each number
// counted from zero, any of them with "/total", any left empty, blanks
// anywhere ("1.4.0/2", " 0 . 12/13 . "). Returns "S2 E5" (one-based), "E5"
// without a season, "S2" without an episode, with " (1/2)" after it for a
// part of an episode in more than one part; "" when neither a season nor an
// episode reads.
std::string episodeOfXmltvNs(const std::string& value);

// Reads a value of the onscreen system, what the programme makers write:
// "S02E05", "S2 E5", "s2.e5", "2x05" as "S2 E5"; "E5", "Ep. 5", "Episode 5"
// as "E5"; another text as written, white space as one blank, when it has
// at most 32 bytes ("#FFEE"); "" for an empty or longer one.
std::string episodeOfOnscreen(const std::string& value);

#endif  // ORVANE_GUIDE_EPISODE_NUMBER_H_
