// Opening the run's fixed working files (the page file and the listing file),
// and clearing away the private directories that killed runs left beside
// them. They lie in a directory that every user may write to, so anyone may
// plant something at their paths before or during a run. And opening, for
// reading, a file that the configuration names.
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

// The directory part of `path` ("." for a bare name).
std::string directoryOf(const std::string& path);

// Removes what runs that were killed left in `directory`: each private
// directory named `prefix` and six more characters (as mkdtemp makes them)
// that belongs to the run's own user and no one else may enter, with the
// files in it (a page or an XMLTV document that a download was writing).
// Meant for a run that holds the lock of one run at a time, when no other
// run's directory can be there. Anything else stays: a link, another user's
// directory, a directory that holds more than files. Returns how many
// directories were removed.
int removeLeftWorkDirectories(const std::string& directory, const std::string& prefix);

// Opens `path` for reading as a binary stream when it is a regular file,
// symbolic links followed (a channel map or a bouquet in /etc is often a
// link into a package's files); a pipe or a device, which would block or
// never end, is refused. Opening never blocks. Returns the stream, or null.
FILE* openRegularFile(const std::string& path);

#endif  // ORVANE_BASE_PRIVATE_FILE_H_
