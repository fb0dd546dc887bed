#include "engine/installer_options.h"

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

enum class OptionId : uint8_t { Help, Version, List, Check, Extract, Unattended, Target, NoExec, Quiet };

struct OptionSpec {
  const char* name;  // without its "--"
  bool takesDir;     // DIR as "--name DIR" or "--name=DIR"
  OptionId id;
};

// One table and one loop, as getopt_long would have them; getopt_long
// itself would add 3.5 KB to a stub that has little room.
const OptionSpec Options[] = {
    {"help", false, OptionId::Help},
    {"version", false, OptionId::Version},
    {"list", false, OptionId::List},
    {"check", false, OptionId::Check},
    {"extract", true, OptionId::Extract},
    {"unattended", false, OptionId::Unattended},
    {"target", true, OptionId::Target},
    {"noexec", false, OptionId::NoExec},
    {"quiet", false, OptionId::Quiet},
};

const OptionSpec* Find(const char* name, size_t length) {
  for (const OptionSpec& o : Options)
    if (std::strlen(o.name) == length && std::memcmp(o.name, name, length) == 0) return &o;
  return nullptr;
}

bool Refuse(char* error, size_t cap, const char* what, const char* name, size_t length, const char* why) {
  std::snprintf(error, cap, "%s%.*s%s (--help lists the options)", what, static_cast<int>(length), name, why);
  return false;
}

}  // namespace

bool ParseInstallerOptions(int argc, char** argv, InstallerOptions& options, char* error, size_t cap) {
  options = InstallerOptions{};
  bool help = false, version = false;
  unsigned modes = 0;           // a bit per option that chooses what the run does
  const char* alone = nullptr;  // an option that needs --unattended
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' || arg[1] != '-') continue;  // not an option: ignored, as always
    if (arg[2] == '\0') break;                     // "--": no options behind it
    const char* name = arg + 2;
    const char* equals = std::strchr(name, '=');
    size_t length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
    const OptionSpec* o = Find(name, length);
    if (o == nullptr) return Refuse(error, cap, "unknown option ", arg, std::strlen(arg), "");
    const char* dir = nullptr;
    if (o->takesDir) {
      dir = equals ? equals + 1 : i + 1 < argc ? argv[++i] : "";
      if (dir[0] == '\0') return Refuse(error, cap, "option --", name, length, " needs a directory");
    } else if (equals) {
      return Refuse(error, cap, "option --", name, length, " takes no value");
    }
    switch (o->id) {
      case OptionId::Help: help = true; break;
      case OptionId::Version: version = true; break;
      case OptionId::List: options.action = InstallerAction::List, modes |= 1; break;
      case OptionId::Check: options.action = InstallerAction::Check, modes |= 2; break;
      case OptionId::Extract: options.action = InstallerAction::Extract, modes |= 4, options.extractDir = dir; break;
      case OptionId::Unattended: options.unattended = true, modes |= 8; break;
      case OptionId::Target: options.target = dir, alone = "--target"; break;
      case OptionId::NoExec: options.noExec = true, alone = "--noexec"; break;
      case OptionId::Quiet: options.quiet = true, alone = "--quiet"; break;
    }
  }
  if (help || version) {
    options.action = help ? InstallerAction::Help : InstallerAction::Version;
    return true;
  }
  if ((modes & (modes - 1)) != 0)
    return Refuse(error, cap, "--list, --check, --extract and --unattended go one at a time", "", 0, "");
  if (alone != nullptr && !options.unattended) return Refuse(error, cap, alone, "", 0, " goes with --unattended");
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
