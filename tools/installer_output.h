#pragma once
// Where `build` writes an installer: memory (tests) or a file that appears
// under its name only when it is complete. The manifest in front of the
// records is written last, in the room kept for it, hence WriteAt.

#include <cstdint>
#include <string>
#include <vector>

class InstallerOutput {
 public:
  virtual ~InstallerOutput() = default;
  // False with `error` set; nothing more should be written then.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  // Overwrites bytes already written.
  virtual bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) = 0;
  uint64_t Size() const { return size_; }
  const std::string& Error() const { return error_; }

 protected:
  uint64_t size_ = 0;
  std::string error_;
};

class MemoryOutput : public InstallerOutput {
 public:
  bool Write(const uint8_t* data, size_t size) override;
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
  std::vector<uint8_t> bytes;
};

// A temporary file beside `path`, renamed over it by Commit; removed when
// the object goes without a Commit.
class FileOutput : public InstallerOutput {
 public:
  explicit FileOutput(const std::string& path);
  ~FileOutput() override;
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;
  bool Open();
  bool Write(const uint8_t* data, size_t size) override;
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
  // Gives the file `mode` and puts it in place.
  bool Commit(unsigned mode);

 private:
  bool Flush();
  bool Fail();
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  std::vector<uint8_t> buffer_;
};
