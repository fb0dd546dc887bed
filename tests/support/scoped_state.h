#pragma once
// Process-wide state a test changes for a while: each guard sets it and
// puts it back at the end of its scope, however the test ends (a failed
// ASSERT returns at once), so that no later test meets it.

#include <string>

#include "codec/lzss_blocks_testing.h"

// Other roots than the machine's (platform/roots_testing.h): the given ones
// from the start, or what the test loads meanwhile; the machine's at the end.
class ScopedRoots {
 public:
  ScopedRoots() = default;
  ScopedRoots(const char* const* given, int count);
  ~ScopedRoots();
  ScopedRoots(const ScopedRoots&) = delete;
  ScopedRoots& operator=(const ScopedRoots&) = delete;
};

// Automount points that the test loads from a table of its own; those of
// the machine's table at the end.
class ScopedAutomounts {
 public:
  ScopedAutomounts() = default;
  ~ScopedAutomounts();
  ScopedAutomounts(const ScopedAutomounts&) = delete;
  ScopedAutomounts& operator=(const ScopedAutomounts&) = delete;
};

// Where the decoder's blocks come from and go back to (codec/lzss_blocks_testing.h);
// what it was before at the end.
class ScopedLzssBlocks {
 public:
  explicit ScopedLzssBlocks(LzssObtainBlockProc obtain, LzssGiveBackBlockProc giveBack = nullptr);
  ~ScopedLzssBlocks();
  ScopedLzssBlocks(const ScopedLzssBlocks&) = delete;
  ScopedLzssBlocks& operator=(const ScopedLzssBlocks&) = delete;

 private:
  LzssObtainBlockProc obtain_;
  LzssGiveBackBlockProc giveBack_;
};

// Every target written under a temporary name, or not
// (platform/target_file_testing.h); unnamed files allowed again at the end.
class ScopedUnnamedFilesRefused {
 public:
  explicit ScopedUnnamedFilesRefused(bool refuse);
  ~ScopedUnnamedFilesRefused();
  ScopedUnnamedFilesRefused(const ScopedUnnamedFilesRefused&) = delete;
  ScopedUnnamedFilesRefused& operator=(const ScopedUnnamedFilesRefused&) = delete;
};

// The current directory moved to `dir`; the one before at the end (a
// failure of the test when it cannot be entered again).
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
  // Whether the old directory was known and `dir` entered.
  bool Entered() const { return entered_; }

 private:
  std::string saved_;
  bool entered_ = false;
};

// An environment variable set to `value`, or unset for null; as it was at
// the end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};
