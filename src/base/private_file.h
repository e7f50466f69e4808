// Opening the run's fixed working files (the page file and the listing file).
// They lie in a directory that every user may write to, so anyone may plant
// something at their paths before or during a run.
#ifndef ORVANE_BASE_PRIVATE_FILE_H_
#define ORVANE_BASE_PRIVATE_FILE_H_

#include <cstdio>
#include <string>

// Opens `path` with the open(2) `flags` (O_RDONLY, or O_WRONLY | O_APPEND |
// O_CREAT, new files 0644) as a stream of fopen `mode`. Only a regular file
// with one name is accepted: a symbolic link is not followed, a pipe or a
// device would block or never end, and a hard link would lead the run into
// another file. Opening never blocks. Returns the stream, or null when the
// path is anything else or cannot be opened.
FILE* openPrivateFile(const std::string& path, int flags, const char* mode);

#endif  // ORVANE_BASE_PRIVATE_FILE_H_
