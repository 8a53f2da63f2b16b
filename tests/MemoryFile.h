// A file in memory, for feeding bytes to code that reads a descriptor; shared by the tests and
// the fuzz targets.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

// A file in memory holding `contents`, positioned at its start; throws when one cannot be made.
inline int MemoryFile(std::string_view contents) {
  const int fd = ::memfd_create("vestilon-test", 0);
  if (fd < 0) throw std::runtime_error("memfd_create");
  if (::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()) ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    throw std::runtime_error("memfd write");
  }
  return fd;
}
