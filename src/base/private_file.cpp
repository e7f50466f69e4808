#include "base/private_file.h"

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
