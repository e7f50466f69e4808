// The codes that name what a guide's events are in and for: a language (ISO
// 639) for the texts and a country (ISO 3166) for an age rating, read from
// the configuration or a guide's `lang` into the forms an event record holds.
#ifndef ORVANE_BASE_ISO_CODES_H_
#define ORVANE_BASE_ISO_CODES_H_

#include <string>

// Reads a language: three letters (an ISO 639-2 code) as written, in lower
// case; a two-letter code (ISO 639-1), or a locale name that begins with one
// ("de", "sv_SE", "pt-BR"), as its ISO 639-2 code in the bibliographic form
// where the two forms differ ("ger", not "deu"): Enigma's EPG language
// setting matches that form in every version, the other one not in all.
// Norwegian ("no", "nb", "nn") is "nor", the one code of that setting.
// Returns true with *code; false for any other text.
bool readLanguageCode(const std::string& text, std::string* code);

// Reads a country: three letters (an ISO 3166 alpha-3 code) in upper case;
// a two-letter code (alpha-2) as its alpha-3 code. Returns true with *code;
// false for any other text, and for two letters that name no country.
bool readCountryCode(const std::string& text, std::string* code);

#endif  // ORVANE_BASE_ISO_CODES_H_
