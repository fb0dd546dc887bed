#include <signal.h>

#include <cstring>
#include <initializer_list>

#include "platform/pending_files.h"

namespace {

void RemoveAndDie(int sig) {
  PlatformRemovePendingFiles();
  // SA_RESETHAND put the default action back; it comes when we return.
  raise(sig);
}

}  // namespace

void PlatformRemovePendingFilesOnSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemoveAndDie;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &action, nullptr);
}
