// Reading of the numbers written in texts: option values, the `days`, `group`
// and `locklen` texts, and the fields of guide timestamps.
#ifndef ORVANE_BASE_LEADING_NUMBER_H_
#define ORVANE_BASE_LEADING_NUMBER_H_

#include <cstddef>
#include <string>

// The base-10 string-to-long reading of at most `width` bytes from `text`:
// leading white space skipped, an optional sign, then digits up to the first
// other byte. Returns 0 when there are no digits; saturates at LONG_MIN/MAX.
long readLeadingNumber(const char* text, size_t width);

// The same over the whole text.
long readLeadingNumber(const std::string& text);

#endif  // ORVANE_BASE_LEADING_NUMBER_H_
