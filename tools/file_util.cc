/*
 * Opens, reads or maps regular files within a size limit, and takes paths apart and joins them.
 * ReadWholeFile and MappedFile::Map both get their descriptor from OpenRegularFile, which does the
 * refusing, and close it themselves. Errors are bare reasons without the path, so the caller has
 * to name the file.
 */
#include "tools/file_util.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

// On success the caller owns the descriptor and must close it; `size` is set only then.
int OpenRegularFile(const std::string& path, uint64_t limit, uint64_t& size, std::string& error) {
  // Non-blocking, so that a pipe with no writer cannot hold the open.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  struct stat st;
  // The open descriptor is asked, not the path, so the answer holds for the very file that is read
  // afterwards.
  if (fstat(fd, &st) != 0) {
    error = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    error = "is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    // A pipe or a device could deliver bytes for ever.
    error = "is not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    error = "is larger than 2 GiB";
  } else {
    size = static_cast<uint64_t>(st.st_size);
    return fd;
  }
  close(fd);
  return -1;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   uint64_t limit) {
  bytes.clear();
  uint64_t size = 0;
  int fd = OpenRegularFile(path, limit, size, error);
  if (fd < 0) return false;
  // The size only saves reallocations; the loop below reads until the file ends.
  bytes.reserve(static_cast<size_t>(size));
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    // The file may have grown since its size was taken, so the limit is checked again before each
    // piece is kept.
    if (bytes.size() + static_cast<size_t>(n) > limit) {
      error = "is larger than 2 GiB";
      close(fd);
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  close(fd);
  return true;
}

MappedFile::~MappedFile() {
  if (mapping_) munmap(mapping_, size_);
}

bool MappedFile::Map(const std::string& path, std::string& error, uint64_t limit) {
  uint64_t size = 0;
  int fd = OpenRegularFile(path, limit, size, error);
  if (fd < 0) return false;
  // mmap refuses a length of zero. data_ still gets a valid address, while mapping_ is left alone
  // so that the destructor does not unmap the static byte.
  if (size == 0) {
    // Nothing to map; an empty file is still a file.
    static const uint8_t nothing = 0;
    data_ = &nothing;
    close(fd);
    return true;
  }
  void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  // Kept before close, which may change errno. The mapping itself outlives the descriptor.
  int saved = errno;
  close(fd);
  if (p == MAP_FAILED) {
    error = std::strerror(saved);
    return false;
  }
  madvise(p, static_cast<size_t>(size), MADV_SEQUENTIAL);
  mapping_ = p;
  data_ = static_cast<const uint8_t*>(p);
  size_ = static_cast<size_t>(size);
  return true;
}

// "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string ResolveFrom(const std::string& dir, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  if (dir.empty() || dir == ".") return path;
  return dir + "/" + path;
}

std::string OwnDirectory() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so one byte of the buffer is kept back for it.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  buffer[n] = '\0';
  return DirectoryOf(buffer);
}
