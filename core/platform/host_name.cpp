#include "platform/host_name.h"

#include <errno.h>
#include <unistd.h>

#include <vector>

std::string LocalHostName() {
  // Start small and double the buffer while the name does not fit, as the
  // name may be longer than a fixed guess.
  for (size_t size = 128; size <= 65536; size *= 2) {
    std::vector<char> buffer(size + 1, '\0');
    if (gethostname(buffer.data(), size) == 0) {
      buffer[size] = '\0';
      std::string name(buffer.data());
      if (name.size() < size) return name;
      continue;  // possibly truncated
    }
    if (errno != ENAMETOOLONG && errno != EINVAL) return std::string();
  }
  return std::string();
}
