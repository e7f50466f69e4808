#include "base/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE* openPrivateFile(const std::string& path, int flags, const char* mode) {
  int descriptor = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (descriptor < 0) return nullptr;
  struct stat status;
  FILE* stream = nullptr;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1) {
    stream = fdopen(descriptor, mode);
  }
  if (stream == nullptr) close(descriptor);
  return stream;
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

namespace {

// mkdtemp's six characters after the prefix.
const size_t kTemplateCharacters = 6;

// Whether the directory holds anything but files (and links): then it was
// not made by a download, and stays whole.
bool holdsDirectories(DIR* entries) {
  while (struct dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    if (fstatat(dirfd(entries), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(status.st_mode)) {
      return true;
    }
  }
  return false;
}

// Removes the files of the directory open as `descriptor` (closed here),
// unless it holds a directory. Returns whether it is empty now.
bool removeFilesIn(int descriptor) {
  DIR* entries = fdopendir(descriptor);
  if (entries == nullptr) {
    close(descriptor);
    return false;
  }
  bool emptied = !holdsDirectories(entries);
  rewinddir(entries);
  while (struct dirent* entry = emptied ? readdir(entries) : nullptr) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (unlinkat(dirfd(entries), entry->d_name, 0) != 0) emptied = false;
  }
  closedir(entries);
  return emptied;
}

}  // namespace

int removeLeftWorkDirectories(const std::string& directory, const std::string& prefix) {
  DIR* entries = opendir(directory.c_str());
  if (entries == nullptr) return 0;
  int removed = 0;
  while (struct dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + kTemplateCharacters ||
        name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    // Opened without following a link, and checked as opened: what is
    // removed is the directory that was looked at.
    int descriptor = openat(dirfd(entries), entry->d_name,
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) continue;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || status.st_uid != geteuid() ||
        (status.st_mode & 07777) != 0700) {
      close(descriptor);
      continue;
    }
    if (removeFilesIn(descriptor) && unlinkat(dirfd(entries), entry->d_name, AT_REMOVEDIR) == 0) {
      ++removed;
    }
  }
  closedir(entries);
  return removed;
}

FILE* openRegularFile(const std::string& path) {
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return nullptr;
  struct stat status;
  FILE* stream = nullptr;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) stream = fdopen(descriptor, "rb");
  if (stream == nullptr) close(descriptor);
  return stream;
}
