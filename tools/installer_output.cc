/*
 * Collects an installer's bytes in memory or in a temporary file that is renamed into place. A
 * FileOutput is used as Open, then Write and WriteAt as needed, then Commit. Writes gather in a 1
 * MiB buffer, which WriteAt and Commit flush first. From Open to Commit or destruction, the signal
 * handler's static state names the temporary file to remove.
 */
#include "tools/installer_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/write_all.h"

namespace {

constexpr size_t BufferSize = size_t{1} << 20;

// A build of a large tree takes a while; an interrupt meanwhile must not
// leave the temporary file behind. One output file at a time.
char pendingTemp[PATH_MAX];
volatile sig_atomic_t tempPending = 0;
const int CaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];

void RemoveTempAndRaise(int signal) {
  // A handler may only make async-signal-safe calls such as unlink, sigaction and raise, hence
  // also the plain char array for the name.
  if (tempPending) unlink(pendingTemp);
  tempPending = 0;
  for (size_t i = 0; i < 3; ++i)
    if (CaughtSignals[i] == signal) sigaction(signal, &previous[i], nullptr);
  // The signal is blocked while its handler runs, so it arrives with the restored action once this
  // returns.
  raise(signal);
}

void Guard(const std::string& temp) {
  // A path that does not fit goes unguarded, and Unguard then finds nothing to undo.
  if (temp.size() >= sizeof pendingTemp) return;
  std::memcpy(pendingTemp, temp.c_str(), temp.size() + 1);
  tempPending = 1;
  struct sigaction action = {};
  action.sa_handler = RemoveTempAndRaise;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < 3; ++i) {
    sigaction(CaughtSignals[i], nullptr, &previous[i]);
    // A signal ignored by whoever started us stays ignored.
    if (previous[i].sa_handler != SIG_IGN) sigaction(CaughtSignals[i], &action, nullptr);
  }
}

void Unguard() {
  if (!tempPending) return;
  tempPending = 0;
  for (size_t i = 0; i < 3; ++i) sigaction(CaughtSignals[i], &previous[i], nullptr);
}

}  // namespace

bool MemoryOutput::Write(const uint8_t* data, size_t size) {
  bytes.insert(bytes.end(), data, data + size);
  size_ = bytes.size();
  return true;
}

bool MemoryOutput::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
  // Subtracting avoids an overflow of offset + size. With 10 bytes held, offset 8 and size 4 fail,
  // as 4 > 2.
  if (offset > bytes.size() || size > bytes.size() - offset) {
    error_ = "write beyond the end";
    return false;
  }
  std::memcpy(bytes.data() + offset, data, size);
  return true;
}

FileOutput::FileOutput(const std::string& path) : path_(path) {}

FileOutput::~FileOutput() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
  Unguard();
}

bool FileOutput::Fail() {
  error_ = std::strerror(errno);
  return false;
}

bool FileOutput::Open() {
  // In the same directory as the target, so the rename stays within one file system.
  std::string pattern = path_ + ".zdk-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) return Fail();
  temp_ = name.data();
  Guard(temp_);
  buffer_.reserve(BufferSize);
  return true;
}

bool FileOutput::Flush() {
  if (!WriteAll(fd_, buffer_.data(), buffer_.size())) return Fail();
  buffer_.clear();
  return true;
}

bool FileOutput::Write(const uint8_t* data, size_t size) {
  size_ += size;
  while (size > 0) {
    size_t n = std::min(size, BufferSize - buffer_.size());
    buffer_.insert(buffer_.end(), data, data + n);
    data += n;
    size -= n;
    if (buffer_.size() == BufferSize && !Flush()) return false;
  }
  return true;
}

bool FileOutput::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
  if (!Flush()) return false;
  if (!WriteAll(fd_, data, size, static_cast<int64_t>(offset))) return Fail();
  return true;
}

bool FileOutput::Commit(unsigned mode) {
  if (!Flush()) return false;
  // mkstemp makes the file with mode 0600, so the wanted bits must be set; fchmod heeds no umask.
  if (fchmod(fd_, static_cast<mode_t>(mode)) != 0) return Fail();
  int fd = fd_;
  // Cleared before close, so that the destructor cannot close the number a second time, even when
  // close fails.
  fd_ = -1;
  if (close(fd) != 0) return Fail();
  if (rename(temp_.c_str(), path_.c_str()) != 0) return Fail();
  temp_.clear();
  Unguard();
  return true;
}
