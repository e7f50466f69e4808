// What an XMLTV programme's <category> texts say in the terms a receiver
// understands: the content byte (content_genres.h) that colours the guide
// and that its genre search finds. The table knows the standard's English
// names and the words that widely used guides write (genre_words.cpp); an
// owner's file extends it or overrides it.
//
// The format of the shipped words and of an owner's file: UTF-8 text, one
// genre a line, "GENRE = WORDS": GENRE is the content byte in hex (0x11 or
// 11), or "none" to forget the words; WORDS are category texts separated by
// "|". Lines that are empty are passed over, and a "#" at the start of a
// line or after a blank begins a comment to the line's end. Letter case
// and runs of white space do not count ("Film  /Drama" is "film / drama").
#ifndef ORVANE_GUIDE_GENRE_TABLE_H_
#define ORVANE_GUIDE_GENRE_TABLE_H_

#include <string>
#include <unordered_map>
#include <vector>

// The shipped words, in the file format.
extern const char* const kShippedGenreWords;

class GenreTable {
 public:
  // The standard's names (and its group names: "movie/drama" besides
  // "movie/drama (general)") and the shipped words.
  GenreTable();

  // Adds the lines of an owner's genres file at `path`: a word given again
  // takes its new genre, "none" forgets it. Returns false, with a notice
  // naming the file and why, when it cannot be read; each line that is not a
  // genre and its words is named in a notice and passed over.
  bool addFile(const std::string& path, std::vector<std::string>* notices);

  // Adds lines in the file format; `origin` names them in the notices
  // ("Genres file /etc/genres.txt").
  void addLines(const std::string& text, const std::string& origin,
                std::vector<std::string>* notices);

  // The content byte of one category text: the whole text when the table
  // knows it, else its parts between "/", ",", ";", "|" and "&" as
  // combineGenres takes them in order. -1 when nothing of it is known. The
  // answer is kept per text (up to a bound), so that a text seen again
  // costs one hash lookup.
  int genreOf(const std::string& category);

 private:
  int lookUpText(const std::string& category) const;
  void addWord(const std::string& word, int genre);

  std::unordered_map<std::string, unsigned char> words_;  // normalized word -> byte
  std::unordered_map<std::string, int> answers_;          // category text as written -> genreOf
};

// The genre a programme has so far (`chosen`, 0 for none yet) after its
// next category, whose byte is `next` (-1 unknown): the first known one
// gives it, and a later one of the same group that names a genre of the
// group makes a group's general genre specific ("Sport" then "Football" is
// football). Returns the programme's byte.
unsigned combineGenres(unsigned chosen, int next);

// A category text as the table compares it: letters in their case-folded
// form, white space as one blank, none at either end nor beside "/", ",",
// ";", "|" and "&". Text that is not UTF-8 is folded in ASCII only.
std::string normalizeCategory(const std::string& text);

#endif  // ORVANE_GUIDE_GENRE_TABLE_H_
