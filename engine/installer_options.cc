/*
 * Turns the installer's command line into one action plus its settings, and holds the fixed help
 * and version texts. The parser first gathers the options it meets as bits in one word, storing
 * directories and the arguments for programs as pointers into argv, so argv must outlive the
 * result. Only after the loop does it derive the action from those bits and turn down combinations
 * that do not fit. Each refusal goes through one helper, which names the program as the parser
 * recorded it at its start.
 */
#include "engine/installer_options.h"

#include <cstring>

#include "engine/own_machine.h"
#include "text/format_text.h"

#ifndef ZENDRAK_VERSION
#define ZENDRAK_VERSION "0"
#endif

// The header's extern declaration gives this constant external linkage; without that include a
// const at namespace scope would stay private to this file.
const char ZendrakVersion[] = ZENDRAK_VERSION;

// Adjacent literals are joined at compile time, so both macros have to expand to string literals.
const char InstallerVersion[] =
    "Zendrak " ZENDRAK_VERSION " installer for " ZENDRAK_OWN_MACHINE "\n";

// Written by hand, not built from the Options table: a new option has to be added in both places.
const char InstallerHelp[] =
    "A Zendrak installer. Without an option it runs in this terminal: it shows its\n"
    "screens, finds or asks for the directory to install into, installs its files\n"
    "there and may start a program. Arguments that are not options are ignored,\n"
    "except those after \"--\".\n"
    "\n"
    "  --unattended    install without a terminal or keys; a search takes its first\n"
    "                  find; a line per file, directory or link made and program\n"
    "                  started\n"
    "    --target DIR  install into DIR (made when missing; ~ is $HOME), with no\n"
    "                  search and nothing asked\n"
    "    --noexec      start no program\n"
    "    --quiet       no lines\n"
    "    --accept      accept the licence the installer asks you to accept (read\n"
    "                  it first with --license)\n"
    "  --plan          what --unattended would do, nothing written: every entry new,\n"
    "                  replaced or kept, the room needed and free, the programs;\n"
    "                  exit 0 when it would run through, 1 when it would stop\n"
    "    --target DIR, --noexec, --accept  as for --unattended\n"
    "    --json        one JSON document instead of lines\n"
    "  --verify        what the install log says was installed, checked: each entry\n"
    "                  missing or changed named\n"
    "  --uninstall     what the install put there and nobody changed since, removed\n"
    "                  (with --plan: what would go, nothing removed)\n"
    "    --target DIR  the directory installed into (default: the current one)\n"
    "  --list          a line per record\n"
    "  --check         read, decode and verify everything, install nothing\n"
    "  --extract DIR   the files (and a tree's directories and links) into DIR,\n"
    "                  nothing else\n"
    "  --license       print the licence the installer asks you to accept\n"
    "  --help, --version\n"
    "  -- ARG...       every ARG goes, as it is, to each program the installer\n"
    "                  starts, behind the program's own parameters\n"
    "\n"
    "Exit status: 0 done (or sound), 1 an error, 2 stopped by the user.\n";

namespace {

// A bit per option.
enum : unsigned {
  // Powers of two, so that several options fit in one word and a set of them can be tested with
  // one mask.
  Help = 1,
  Version = 2,
  List = 4,
  Check = 8,
  Extract = 16,
  Unattended = 32,
  Target = 64,
  NoExec = 128,
  Quiet = 256,
  License = 512,
  Accept = 1024,
  Plan = 2048,
  Json = 4096,
  Verify = 8192,
  Uninstall = 16384,
  // The options that choose what the run does. Help and Version stay out, as they override these
  // instead of conflicting with them.
  Modes = List | Check | Extract | License | Unattended | Plan | Verify | Uninstall,
  TakesDir = Extract | Target,
};

struct OptionEntry {
  // The longest name, "unattended", takes 11 bytes with its terminator, which the strlen in the
  // lookup relies on.
  char name[12];  // without its "--"
  unsigned bit;
};

// One table and one loop, as getopt_long would have them; getopt_long
// itself would add 3.5 KB to a stub that has little room.
const OptionEntry Options[] = {
    {"help", Help},       {"version", Version},       {"list", List},           {"check", Check},
    {"extract", Extract}, {"unattended", Unattended}, {"target", Target},       {"noexec", NoExec},
    {"quiet", Quiet},     {"license", License},       {"accept", Accept},       {"plan", Plan},
    {"json", Json},       {"verify", Verify},         {"uninstall", Uninstall},
};

const char* program = "installer";

// Its result is false in every case, so a caller can report and fail in one return statement. The
// length lets a name be cut before its "=": for "--target=" the name is "target=" with length 6,
// and the line begins "option --target needs a directory".
bool Refuse(char* error, size_t cap, const char* what, const char* name, size_t length,
            const char* why) {
  FormatText(error, cap, "%s%.*s%s (%s --help lists the options)", what, static_cast<int>(length),
             name, why, program);
  return false;
}

}  // namespace

// argc may be 0 and argv[0] null or empty, so each is tested before the next is read.
const char* InstallerName(int argc, char** argv) {
  return argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : "installer";
}

// On false, options may be partly filled and should not be acted on.
bool ParseInstallerOptions(int argc, char** argv, InstallerOptions& options, char* error,
                           size_t cap) {
  options = InstallerOptions{};
  // Has to come before the first possible Refuse, which prints this name.
  program = InstallerName(argc, argv);
  unsigned given = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' || arg[1] != '-') continue;  // not an option: ignored, as always
    if (arg[2] == '\0') {
      // "--": no options behind it, only arguments for the programs
      options.programArgs = argv + i + 1;
      // With argc 5 and "--" at index 2, two arguments remain. When "--" comes last the count is
      // 0.
      options.programArgCount = argc - i - 1;
      break;
    }
    const char* name = arg + 2;
    const char* equals = std::strchr(name, '=');
    // An option's name ends at the first "=", so a directory may itself contain "=".
    size_t length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
    const OptionEntry* o = nullptr;
    for (const OptionEntry& entry : Options)
      if (std::strlen(entry.name) == length && std::memcmp(entry.name, name, length) == 0)
        o = &entry;
    if (o == nullptr) return Refuse(error, cap, "unknown option ", arg, std::strlen(arg), "");
    given |= o->bit;
    // The separate form takes the next argument whatever it looks like: "--target --quiet" makes
    // "--quiet" the directory, and ++i keeps the loop from reading it as an option. When an option
    // is repeated, the last directory wins.
    if (o->bit & TakesDir) {
      // "--name DIR" or "--name=DIR"
      const char* dir = equals ? equals + 1 : i + 1 < argc ? argv[++i] : "";
      if (dir[0] == '\0')
        return Refuse(error, cap, "option --", name, length, " needs a directory");
      (o->bit == Target ? options.target : options.extractDir) = dir;
    } else if (equals) {
      // Even an empty value is refused, as in "--quiet=".
      return Refuse(error, cap, "option --", name, length, " takes no value");
    }
  }
  options.unattended = given & Unattended;
  options.noExec = given & NoExec;
  options.quiet = given & Quiet;
  options.json = given & Json;
  options.accept = given & Accept;
  unsigned modes = given & Modes;
  // Modes are compared for equality, so an unlisted combination falls through to Run and is
  // refused below. --unattended alone is also Run, told apart by options.unattended.
  options.action = given & Help                  ? InstallerAction::Help
                   : given & Version             ? InstallerAction::Version
                   : modes == List               ? InstallerAction::List
                   : modes == Check              ? InstallerAction::Check
                   : modes == Extract            ? InstallerAction::Extract
                   : modes == License            ? InstallerAction::License
                   : modes == Plan               ? InstallerAction::Plan
                   : modes == Verify             ? InstallerAction::Verify
                   : modes == Uninstall          ? InstallerAction::Uninstall
                   : modes == (Plan | Uninstall) ? InstallerAction::PlanUninstall
                                                 : InstallerAction::Run;
  // Help and version skip the combination checks, but an unknown option or a missing directory has
  // already been refused in the loop.
  if (given & (Help | Version)) return true;
  // Clearing the lowest set bit leaves something only when two or more are set: List | Check is
  // 12, and 12 & 11 is 8. With no mode the result is 0, which passes.
  if ((modes & (modes - 1)) != 0 && modes != (Plan | Uninstall))
    return Refuse(error, cap,
                  "--list, --check, --extract, --license, --unattended, --plan, --verify and "
                  "--uninstall go one at a time (but --plan --uninstall)",
                  "", 0, "");
  bool withTarget = modes & (Unattended | Plan | Verify | Uninstall);
  // Equality, not a mask, so --plan --uninstall does not count and --noexec or --accept beside it
  // is refused.
  bool startsOrPlans = modes == Unattended || modes == Plan;
  // Only the first mismatch is reported. --json tests the Plan bit alone, so it is also accepted
  // with --plan --uninstall.
  const char* alone =
      (given & Target) && !withTarget
          ? "--target goes with --unattended, --plan, --verify or --uninstall"
      : (given & NoExec) && !startsOrPlans     ? "--noexec goes with --unattended or --plan"
      : (given & Accept) && !startsOrPlans     ? "--accept goes with --unattended or --plan"
      : (given & Quiet) && !options.unattended ? "--quiet goes with --unattended"
      : (given & Json) && !(modes & Plan)      ? "--json goes with --plan"
                                               : nullptr;
  if (alone) return Refuse(error, cap, alone, "", 0, "");
  return true;
}
