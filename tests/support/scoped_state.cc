/*
 * Changes process-wide state in constructors and undoes the change in destructors, in one of two
 * ways. ScopedLzssBlocks, ScopedCwd and ScopedEnv save what they found and put that back, so
 * nested guards unwind step by step. The other guards go back to a fixed setting, so the end of an
 * inner one also ends the effect of an outer one.
 */
#include "tests/support/scoped_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/roots_testing.h"
#include "platform/target_file_testing.h"

ScopedRoots::ScopedRoots(const char* const* given, int count) {
  PlatformOverrideRoots(given, count);
}

ScopedRoots::~ScopedRoots() { PlatformOverrideRoots(nullptr, 0); }

ScopedAutomounts::~ScopedAutomounts() { PlatformLoadAutomountsFrom("/proc/self/mountinfo"); }

ScopedLzssBlocks::ScopedLzssBlocks(LzssObtainBlockProc obtain, LzssGiveBackBlockProc giveBack)
    : obtain_(lzssObtainBlock), giveBack_(lzssGiveBackBlock) {
  lzssObtainBlock = obtain;
  if (giveBack != nullptr) lzssGiveBackBlock = giveBack;
}

ScopedLzssBlocks::~ScopedLzssBlocks() {
  lzssObtainBlock = obtain_;
  lzssGiveBackBlock = giveBack_;
}

ScopedUnnamedFilesRefused::ScopedUnnamedFilesRefused(bool refuse) {
  PlatformRefuseUnnamedFiles(refuse);
}

ScopedUnnamedFilesRefused::~ScopedUnnamedFilesRefused() { PlatformRefuseUnnamedFiles(false); }

ScopedCwd::ScopedCwd(const std::string& dir) {
  std::error_code error;
  saved_ = std::filesystem::current_path(error).string();
  // entered_ stays false here, so the destructor does not try to go back to an unknown directory.
  if (error) return;
  entered_ = chdir(dir.c_str()) == 0;
}

ScopedCwd::~ScopedCwd() {
  if (entered_ && chdir(saved_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << saved_;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  // Tells an unset variable from one set to "": old_ is empty in both cases.
  had_ = old != nullptr;
  // Copied before setenv below, which may invalidate the pointer from getenv.
  if (had_) old_ = old;
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}
