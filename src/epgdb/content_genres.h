// The genres a record's content descriptor can name: the content nibbles
// (level 1 and level 2 in one byte) that the DVB standard gives a name, with
// that English name. Receivers colour their guide and search by these bytes;
// Orvane writes only bytes of this list (or 0x00, no genre), and the dump
// shows their names.
#ifndef ORVANE_EPGDB_CONTENT_GENRES_H_
#define ORVANE_EPGDB_CONTENT_GENRES_H_

#include <cstddef>

// One named genre.
struct ContentGenre {
  unsigned char nibbles;  // content_nibble_level_1 << 4 | content_nibble_level_2
  const char* name;       // the standard's English name, "detective/thriller"
};

// Every named genre, in nibble order: the level-1 groups movie/drama (0x1)
// to special characteristics (0xB), each with its general entry (level 2 0)
// and its level-2 genres.
extern const ContentGenre kContentGenres[];
extern const size_t kContentGenreCount;

// Returns the English name of a content byte, "movie/drama (general)" for
// 0x10; null for 0x00 (no genre) and for a byte the standard names nothing
// (reserved or user-defined nibbles).
const char* genreName(unsigned nibbles);

#endif  // ORVANE_EPGDB_CONTENT_GENRES_H_
