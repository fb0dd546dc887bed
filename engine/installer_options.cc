#include "engine/installer_options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "engine/payload_format.h"
#include "platform/files.h"

#ifndef ZENDRAK_VERSION
#define ZENDRAK_VERSION "0"
#endif

const char InstallerHelp[] =
    "Usage: INSTALLER [OPTION]...\n"
    "A Zendrak installer. Without an option it runs in this terminal: it shows its\n"
    "screens, finds or asks for the directory to install into, installs its files\n"
    "there and may start a program. Arguments that do not begin with \"--\" are\n"
    "ignored.\n"
    "\n"
    "  --unattended     install without a terminal: no screens and no keys; a\n"
    "                   search takes its first find; one line per file installed\n"
    "                   and per program started\n"
    "    --target DIR   install into DIR instead of searching, also where the\n"
    "                   installer would ask for a directory; DIR is made with its\n"
    "                   parents when the first file goes into it\n"
    "    --noexec       start no program\n"
    "    --quiet        no line per file and program\n"
    "  --list           one line per record of the installer\n"
    "  --check          read and decode everything, install nothing\n"
    "  --extract DIR    write the files into DIR (made when missing), nothing else\n"
    "  --help           this text\n"
    "  --version        the Zendrak version and the payload's record count\n"
    "\n"
    "Exit status: 0 done (--check: sound), 1 an error (unattended, its message is\n"
    "on standard error), 2 stopped by the user, 255 interrupted.\n";

namespace {

// Above every character, so that getopt's optopt tells a long option from
// a short one, which is an argument not beginning with "--".
enum OptionId : int {
  Help = 256,
  Version,
  List,
  Check,
  Extract,
  Unattended,
  Target,
  NoExec,
  Quiet,
};

const struct option LongOptions[] = {
    {"help", no_argument, nullptr, Help},
    {"version", no_argument, nullptr, Version},
    {"list", no_argument, nullptr, List},
    {"check", no_argument, nullptr, Check},
    {"extract", required_argument, nullptr, Extract},
    {"unattended", no_argument, nullptr, Unattended},
    {"target", required_argument, nullptr, Target},
    {"noexec", no_argument, nullptr, NoExec},
    {"quiet", no_argument, nullptr, Quiet},
    {nullptr, 0, nullptr, 0},
};

const char* NameOf(int id) {
  for (const struct option& o : LongOptions)
    if (o.val == id) return o.name;
  return "";
}

bool Refuse(char* error, size_t cap, const char* what, const char* name, const char* why) {
  std::snprintf(error, cap, "%s%s%s (--help lists the options)", what, name, why);
  return false;
}

}  // namespace

bool ParseInstallerOptions(int argc, char** argv, InstallerOptions& options, char* error, size_t cap) {
  options = InstallerOptions{};
  bool help = false, version = false;
  unsigned modes = 0;  // a bit per option that chooses what the run does
  const char* alone = nullptr;  // an option that needs --unattended
  opterr = 0;
  optind = 0;  // a fresh start, also for a second parse in one process
  // "-": arguments that are no options come back in place, whatever
  // POSIXLY_CORRECT says; ":": a missing value is told from an unknown name.
  for (int id; (id = getopt_long(argc, argv, "-:", LongOptions, nullptr)) != -1;) {
    switch (id) {
      case Help: help = true; break;
      case Version: version = true; break;
      case List: options.action = InstallerAction::List, modes |= 1; break;
      case Check: options.action = InstallerAction::Check, modes |= 2; break;
      case Extract:
        options.action = InstallerAction::Extract, modes |= 4;
        options.extractDir = optarg;
        break;
      case Unattended: options.unattended = true, modes |= 8; break;
      case Target: options.target = optarg, alone = "--target"; break;
      case NoExec: options.noExec = true, alone = "--noexec"; break;
      case Quiet: options.quiet = true, alone = "--quiet"; break;
      case ':': return Refuse(error, cap, "option --", NameOf(optopt), " needs a directory");
      case '?':
        if (optopt > 0 && optopt < 256) break;  // "-x": not "--", ignored
        if (optopt >= 256) return Refuse(error, cap, "option --", NameOf(optopt), " takes no value");
        return Refuse(error, cap, "unknown option ", argv[optind - 1], "");
      default: break;  // 1: an argument that is no option
    }
  }
  if (help || version) {
    options.action = help ? InstallerAction::Help : InstallerAction::Version;
    return true;
  }
  if ((modes & (modes - 1)) != 0) return Refuse(error, cap, "--list, --check, --extract and --unattended go one at a time", "", "");
  if (alone != nullptr && !options.unattended) return Refuse(error, cap, alone, "", " goes with --unattended");
  return true;
}

bool FormatInstallerVersion(const char* path, char* out, size_t cap) {
  const char* problem = nullptr;
  int records = 0;
  PlatformFile file;
  uint8_t raw[PayloadTrailerSize];
  if (!PlatformOpenReadOnly(file, path)) {
    problem = "cannot be read";
  } else {
    int64_t size = PlatformFileSize(file);
    if (size < PayloadTrailerSize || !PlatformSeek(file, size - PayloadTrailerSize) ||
        PlatformRead(file, raw, PayloadTrailerSize) != PayloadTrailerSize) {
      problem = "has no trailer";
    } else {
      PayloadTrailer trailer = DecodeTrailer(raw);
      // The installer counts records in 16 bits; 0 would run 65,536.
      records = static_cast<uint16_t>(trailer.recordCount);
      if (!TrailerIsSound(trailer) || records == 0) problem = "has a damaged trailer";
    }
    PlatformClose(file);
  }
  if (problem)
    std::snprintf(out, cap, "Zendrak %s installer\npayload: %s\n", ZENDRAK_VERSION, problem);
  else
    std::snprintf(out, cap, "Zendrak %s installer\npayload: %d record%s\n", ZENDRAK_VERSION, records,
                  records == 1 ? "" : "s");
  return problem == nullptr;
}
