// The minimum age an XMLTV <rating> value gives, for the age lock of the
// receiver: the systems guides write carry the age in the label ("12",
// "FSK 12", "12+", "-12", "PG-13", "TV-14", "MA15+", "VM14") or name it by
// a label alone ("U", "PG", "TV-MA", "R", ...).
#ifndef ORVANE_GUIDE_AGE_RATING_H_
#define ORVANE_GUIDE_AGE_RATING_H_

#include <string>

// Returns the minimum age of a rating value: a label of the table below as
// its age, else the first number in the value when it is 0 to 21; -1 for a
// value that gives no age. Labels, compared without regard to ASCII case:
//   all ages (0): U, G, E, TV-Y, TV-G, AL, TP, ATP, L, BTL, BO, A (Danish
//     and Swedish "for all"), T (Italian "tutti"), "Tous publics", "Alle";
//   8 (parental guidance, "unsuitable for young children", as the British
//     board puts it at about eight): PG, TV-PG, M/PG;
//   15 (Australia's and New Zealand's "mature"): M;
//   17 (under 17 with an adult only, mature audiences): R, TV-MA;
//   18 (adults only; "NC-17" is "no one 17 and under"): NC-17, X, XXX, AO,
//     R18, "Adults only".
int minimumAgeOfRating(const std::string& value);

#endif  // ORVANE_GUIDE_AGE_RATING_H_
