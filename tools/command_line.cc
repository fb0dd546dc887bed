/*
 * Turns argv into the run of one subcommand, with a single static table behind dispatch, option
 * parsing, usage and help. RunTool answers the global help and version flags itself, looks up its
 * first argument with FindCommand and hands the rest to Parse. Parse either fills a CommandArgs,
 * which goes to the function named in the command's table row, or stops with an exit status. The
 * parsed options point into the table, which outlives the run. Parse depends on getopt's global
 * state and lets getopt reorder argv, so the order of its steps matters.
 */
#include "tools/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tools/build_command.h"
#include "tools/install_commands.h"
#include "tools/nearest_word.h"
#include "tools/preview_command.h"
#include "tools/reading_commands.h"
#include "tools/sign_commands.h"
#include "tools/sim_command.h"

#ifndef ZENDRAK_VERSION
// The fallback keeps ToolVersion defined when the build passes no version.
#define ZENDRAK_VERSION "0"
#endif

// The extern declaration in command_line.h gives this constant external linkage; a const at
// namespace scope would otherwise be private to this file.
const char* const ToolVersion = ZENDRAK_VERSION;

namespace {

// Declared ahead because the table names it, while its body needs FindCommand and ToolUsage, which
// read the table.
int RunHelpCommand(const CommandArgs& args);

// Each row holds, in order: name, synopsis, summary, what its argument is called in messages (null
// when it takes none), options, details, the function to run and, for some, the name of an
// optional second argument. An option is its long name, its letter or 0, the name of its value or
// null for a flag, and its help. The order of the rows is the order in the usage text. No option
// may take the letter h, since Parse answers that one with the command's help.
const std::vector<CommandEntry>& Commands() {
  // Built on the first call and constant from then on, so pointers to its rows and options can be
  // kept, as FindCommand and Parse do.
  static const std::vector<CommandEntry> commands = {
      {"build",
       "SCRIPT -o INSTALLER [--codec CODEC] [-j N] [--arch MACHINE] [--stub FILE] [--plain] "
       "[--depfile FILE] [--sign SECKEY]",
       "make an installer from a script",
       "script",
       {{"output", 'o', "INSTALLER", "the installer to write (mode 0755)"},
        {"codec", 0, "CODEC",
         "lzss (the default), zstd or zstd:LEVEL (1 to 22, max): how the files are\n"
         "compressed; over the script's codec"},
        {"jobs", 'j', "N", "zstd's threads (default: one for each CPU)"},
        {"arch", 0, "MACHINE", "x86_64 or aarch64: the machine it runs on (default: this one)"},
        {"stub", 0, "FILE", "the installer stub to append the payload to"},
        {"plain", 0, nullptr, "no manifest: no checksums, modes, directories or links"},
        {"depfile", 0, "FILE",
         "also write FILE: what the installer is made from, for\nmake and Ninja"},
        {"sign", 0, "SECKEY", "also write INSTALLER.minisig, signed with SECKEY"},
        {"password-file", 0, "FILE", "SECKEY's password: FILE's first line, not asked"}},
       "The stub is FILE of --stub, else $ZENDRAK_STUB, else the stub for MACHINE:\n"
       "zendrak-stub beside this program (MACHINE/zendrak-stub for another machine\n"
       "than this one), else ../lib/zendrak/MACHINE/zendrak-stub from this program's\n"
       "directory. A stub for no known machine, or for another one than --arch names,\n"
       "is refused.\n"
       "Paths in the script are relative to the script's directory. The script's\n"
       "format: zendrak-script(5), docs/script.md. SOURCE_DATE_EPOCH (seconds since\n"
       "1970) makes no stamp taken from a modification time later than that.\n"
       "zstd compresses each run of files in one solid stream (zstd:19 by default;\n"
       "max is level 22 with a window of up to 128 MiB); the installer needs its\n"
       "manifest to read them, so --plain takes only lzss. The installer is the same\n"
       "whatever -j says.\n"
       "--sign signs the whole installer as zendrak sign does, the password of an\n"
       "encrypted key asked before anything is built; with SOURCE_DATE_EPOCH the\n"
       "signature's time is that one too.\n"
       "--depfile writes FILE, \"INSTALLER: SCRIPT STUB SOURCE...\" as make and Ninja\n"
       "read it, once the build succeeded: the script, the stub, every screen and file\n"
       "(from the root), and every directory of a tree, whose time changes when an\n"
       "entry is added or removed. find_package(Zendrak) uses it (docs/tool.md).\n",
       RunBuildCommand},
      {"list",
       "INSTALLER [--json]",
       "show the records of an installer",
       "installer",
       {{"json", 0, nullptr, "one JSON document instead (check --json gives the same)"}},
       "One line per record: index, offset, kind, size and fields. A damaged installer\n"
       "is listed up to its problem, which follows on standard error (exit status 1).\n"
       "--json: the file, the stub, the trailer, the manifest, every record and tree\n"
       "item, the warnings and whether it is sound or its problem and where; the\n"
       "schema is in zendrak(1) and docs/tool.md.\n",
       RunListCommand},
      {"check",
       "INSTALLER [--json]",
       "test an installer the way it runs",
       "installer",
       {{"json", 0, nullptr, "the result as one JSON document (as list --json)"}},
       "Walks and decodes every record; exit status 0 when the installer is sound.\n"
       "With --json standard output holds the document alone, sound or not; the\n"
       "warnings and the problem are also said on standard error.\n",
       RunCheckCommand},
      {"extract",
       "INSTALLER [-C DIR]",
       "write its files into DIR (default .)",
       "installer",
       {{"directory", 'C', "DIR", "where the files go (created when missing)"}},
       "Nothing of the installer runs. Names that would leave DIR are refused.\n",
       RunExtractCommand},
      {"sim", "INSTALLER [OPTIONS] [-- ARG...]", "run it on a virtual screen", "installer",
       SimCommandOptions(), SimCommandDetails, RunSimCommand},
      {"preview", "SCRIPT-or-INSTALLER -o DIR [--keys KEYS] [--root DIR]...",
       "draw every screen of a run as a PNG picture", "script or installer",
       PreviewCommandOptions(), PreviewCommandDetails, RunPreviewCommand},
      {"keygen",
       "[-p PUBKEY] [-s SECKEY] [--no-password] [--force]",
       "make a key pair to sign installers with",
       nullptr,
       {{"public-key", 'p', "PUBKEY", "the public key to write (default minisign.pub)"},
        {"secret-key", 's', "SECKEY",
         "the secret key to write, mode 0600\n(default ~/.minisign/minisign.key)"},
        {"no-password", 0, nullptr, "leave the secret key unencrypted"},
        {"password-file", 0, "FILE", "the password: FILE's first line, not asked"},
        {"force", 'f', nullptr, "replace existing key files (their keys are lost)"}},
       "The files are minisign's: minisign -S signs with the secret key, minisign -V\n"
       "checks with the public one. The password is asked twice on the terminal, never\n"
       "taken from the command line; the secret key is encrypted with a key that\n"
       "scrypt derives from it (1 GiB of memory, about two seconds), as minisign does.\n"
       "$MINISIGN_CONFIG_DIR, when set, is the directory of the default secret key.\n",
       RunKeygenCommand},
      {"sign",
       "INSTALLER [--key SECKEY] [-t COMMENT] [-x SIGFILE]",
       "sign an installer into INSTALLER.minisig",
       "installer",
       {{"key", 's', "SECKEY", "the secret key (default ~/.minisign/minisign.key)"},
        {"comment", 't', "COMMENT", "the trusted comment (default: the time and file name)"},
        {"signature", 'x', "SIGFILE", "the signature to write (default INSTALLER.minisig)"},
        {"password-file", 0, "FILE", "SECKEY's password: FILE's first line, not asked"}},
       "The signature is minisign's, of the whole file: minisign -Vm INSTALLER -p KEY.pub\n"
       "checks it, as zendrak verify does. The trusted comment is signed with it; by\n"
       "default \"timestamp:T<tab>file:NAME<tab>hashed\", T being SOURCE_DATE_EPOCH\n"
       "when set. An encrypted key's password is asked on the terminal.\n",
       RunSignCommand},
      {"verify",
       "INSTALLER (-p PUBKEY-FILE | -P PUBKEY) [-x SIGFILE]",
       "check an installer's signature before running it",
       "installer",
       {{"public-key", 'p', "PUBKEY-FILE", "the signer's public key file"},
        {"public-key-base64", 'P', "PUBKEY", "the signer's public key itself, its base64 line"},
        {"signature", 'x', "SIGFILE", "the signature (default INSTALLER.minisig)"}},
       "Exit status 0, with the key id and the trusted comment, when the signature is\n"
       "good; 1 when it is not or a file cannot be read. A good signature ties the\n"
       "file's bytes to the holder of the secret key, no more; the public key must\n"
       "have reached you another way than the download. An installer cannot vouch for\n"
       "itself: check it before running it. minisign's signatures, prehashed or of\n"
       "the old kind, are checked alike.\n",
       RunVerifyCommand},
      {"verify-install",
       "DIR [NAME]",
       "check what an installer put into DIR against its install log",
       "directory",
       {},
       "Every entry of DIR/.zendrak/NAME.log (NAME: the one log there when not given)\n"
       "checked: missing, changed content, changed bits or a changed link target, each\n"
       "named. A stopped install's NAME.log.partial counts too. Exit status 0 when all\n"
       "is as installed, 1 otherwise. A log that does not parse is refused whole; a\n"
       "path in it that leaves DIR (.., absolute, through a link) is refused.\n",
       RunVerifyInstallCommand,
       "name"},
      {"uninstall",
       "DIR [NAME] [--plan [--json]]",
       "remove what an installer put into DIR, from its install log",
       "directory",
       {{"plan", 0, nullptr, "say what would go and what would stay, remove nothing"},
        {"json", 0, nullptr, "with --plan: one JSON document"}},
       "Removes every file and link of DIR/.zendrak/NAME.log whose content (or target)\n"
       "is still as installed, keeps and names those changed since, removes the\n"
       "directories the install made once they are empty, and then the log. A file\n"
       "the install replaced is not brought back. Nothing outside the logged paths is\n"
       "touched; a path that leaves DIR (.., absolute, through a link) is refused, and\n"
       "a log that does not parse is refused whole. Without the installer, what a\n"
       "stopped install did not log yet stays (the installer's own --uninstall finds\n"
       "it from its manifest). Exit status 0 when all that was still the install's is\n"
       "gone, 1 otherwise.\n",
       RunUninstallCommand,
       "name"},
      {"help",
       "[COMMAND]",
       "show this text, or what COMMAND does",
       "command",
       {},
       "",
       RunHelpCommand},
  };
  return commands;
}

// Takes exact names only and returns null for anything else; near misses are left to
// UnknownCommand.
const CommandEntry* FindCommand(const std::string& name) {
  for (const CommandEntry& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

// Gives the message without a program prefix or line end, because RunTool and RunHelpCommand each
// frame it their own way.
std::string UnknownCommand(const std::string& name) {
  std::vector<std::string> names;
  for (const CommandEntry& c : Commands()) names.push_back(c.name);
  // An empty answer means that no name is close enough, and the hint is then left out.
  std::string near = NearestWord(name, names);
  return "unknown command \"" + name + "\"" +
         (near.empty() ? "" : "; did you mean \"" + near + "\"?");
}

std::string ToolUsage() {
  std::string out = "usage: zendrak COMMAND [ARGUMENTS]\n\n";
  for (const CommandEntry& c : Commands()) {
    // Summaries start at column 44. "  help [COMMAND]" is 16 characters and is padded to 44; a
    // left part over 42 would leave less than two blanks, so its summary moves to the next line,
    // indented by 44.
    std::string left = std::string("  ") + c.name + " " + c.synopsis;
    // Long synopses stand on their own line.
    if (left.size() > 42)
      left += "\n" + std::string(44, ' ');
    else
      left.resize(44, ' ');
    out += left + c.summary + "\n";
  }
  out +=
      "\n"
      "  --version    print the version\n"
      "\n"
      "zendrak help COMMAND tells more. The script format: zendrak-script(5) or\n"
      "docs/script.md; the commands: zendrak(1) or docs/tool.md.\n";
  return out;
}

// Builds the text for both "zendrak help COMMAND" and "zendrak COMMAND --help", so the two cannot
// differ.
std::string CommandHelp(const CommandEntry& c) {
  std::string summary = c.summary;
  // The table keeps summaries in lower case and without a full stop, as the usage list shows them;
  // here they become a sentence. toupper is only defined for unsigned char values and EOF, hence
  // the inner cast.
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  std::string out = UsageLine(c) + "\n" + summary + ".\n";
  if (!c.options.empty()) out += "\n";
  for (const OptionEntry& o : c.options) {
    // The same layout as in ToolUsage with the help at column 28: "  -o, --output INSTALLER" is 24
    // characters and is padded, while "  -P, --public-key-base64 PUBKEY" is 32 and gets a line of
    // its own.
    std::string left = "  ";
    if (o.shortName) left += std::string("-") + o.shortName + ", ";
    left += std::string("--") + o.longName;
    if (o.value) left += std::string(" ") + o.value;
    if (left.size() > 26)
      left += "\n" + std::string(28, ' ');
    else
      left.resize(28, ' ');
    // The help of an option may run over several lines.
    for (const char* h = o.help; *h; ++h) {
      // Every line end in the help text is followed by 28 blanks, so table entries break their
      // lines with a bare newline and carry no indent of their own.
      left += *h;
      if (*h == '\n') left += std::string(28, ' ');
    }
    out += left + "\n";
  }
  // Details may be null or empty, as help's own are; the blank line before them is then left out
  // too. They are printed as they stand, so they must bring their own line breaks and the last
  // newline.
  if (c.details && *c.details) out += std::string("\n") + c.details;
  return out;
}

// An unknown name is reported as misuse of help itself, since Parse has set args.command to help's
// row.
int RunHelpCommand(const CommandArgs& args) {
  if (args.positional.empty()) {
    std::fputs(ToolUsage().c_str(), stdout);
    return ExitDone;
  }
  const CommandEntry* c = FindCommand(args.positional);
  if (!c) return Misuse(*args.command, UnknownCommand(args.positional));
  std::fputs(CommandHelp(*c).c_str(), stdout);
  return ExitDone;
}

// Prefers the letter, so that a message names an option the same way whichever form was typed.
std::string OptionName(const OptionEntry& o) {
  return o.shortName ? std::string("-") + o.shortName : std::string("--") + o.longName;
}

// Parses argv (argv[0] is the command's name) into `args`; false with the
// exit status in `status` when the command is not to run.
bool Parse(const CommandEntry& c, int argc, char** argv, CommandArgs& args, int& status) {
  // Long options carry their index past every short option's letter.
  constexpr int LongBase = 256;
  // For getopt_long, each long option returns 256 plus its index in c.options. With build,
  // --output gives 256 and --jobs 258, while -o gives the letter's own code; entryFor leads both
  // forms to the same entry.
  std::vector<option> longs;
  // The leading colon makes getopt return ':' for a missing value, apart from '?' for an unknown
  // option, so the two get different messages.
  std::string shorts = ":h";
  for (size_t i = 0; i < c.options.size(); ++i) {
    const OptionEntry& o = c.options[i];
    longs.push_back({o.longName, o.value ? required_argument : no_argument, nullptr,
                     LongBase + static_cast<int>(i)});
    // A colon after a letter tells getopt that it takes a value: build ends up with ":ho:j:" and
    // keygen with ":hp:s:f".
    if (o.shortName) shorts += std::string(1, o.shortName) + (o.value ? ":" : "");
  }
  // The long form returns the letter's code, so -h and --help share one branch below. The all-zero
  // entry after it ends the array, as getopt_long requires.
  longs.push_back({"help", no_argument, nullptr, 'h'});
  longs.push_back({nullptr, 0, nullptr, 0});
  // Maps a getopt code back to its table entry: from 256 up by index, below that by letter. Null
  // means that no option of this command has that letter.
  auto entryFor = [&](int code) -> const OptionEntry* {
    if (code >= LongBase) return &c.options[static_cast<size_t>(code - LongBase)];
    for (const OptionEntry& o : c.options)
      if (o.shortName == code) return &o;
    return nullptr;
  };

  // Set before parsing because the command's own function may need it later, as RunHelpCommand
  // does for Misuse.
  args.command = &c;
  // getopt moves the arguments about; the original order tells what stood
  // behind "--".
  std::vector<char*> given(argv, argv + argc);
  // Holds the pointers themselves and not copies of the text, so that a "--" taken as a value can
  // be told from one that ended the options. Flags add a null, which matches no argument.
  std::vector<const char*> values;  // where getopt found options' values
  optind = 0;                       // GNU getopt starts afresh
  opterr = 0;
  for (;;) {
    int code = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    // Help wins as soon as it is reached, even when required arguments are missing; a bad option
    // before it is reported first.
    if (code == 'h') {
      std::fputs(CommandHelp(c).c_str(), stdout);
      status = ExitDone;
      return false;
    }
    // For a missing value optopt holds the code the option would have returned, so entryFor finds
    // it for both forms: "--output" and "-o" at the end of the line both give "-o needs
    // INSTALLER".
    if (code == ':') {
      const OptionEntry* o = entryFor(optopt);
      status = Misuse(c, (o ? OptionName(*o) + " needs " + o->value
                            : std::string(argv[optind - 1]) + " needs a value"));
      return false;
    }
    if (code == '?') {
      // An unknown letter is in optopt, which matters within a cluster such as -fz, where the
      // whole word would not show which letter was wrong. For an unknown long option optopt is 0,
      // and the word is the one getopt has just passed.
      std::string bad = optopt && optopt < LongBase ? std::string("-") + static_cast<char>(optopt)
                                                    : std::string(argv[optind - 1]);
      // "--stub=x" names the option with its value.
      bad = bad.substr(0, bad.find('='));
      status = Misuse(c, "unknown option " + bad);
      return false;
    }
    // Options are kept in the order given, repeats included; which one counts is for the command
    // to decide. A flag gets an empty value.
    args.options.push_back({entryFor(code), optarg ? optarg : ""});
    values.push_back(optarg);
  }
  // A "--" that ended the options stands just before the arguments left,
  // unless it was an option's value.
  std::vector<char*> trailing;
  // Only sim passes words on. For the other commands "--" just ends the options, so that an
  // argument may begin with a dash. The comparison with values is by address, not by text.
  if (c.run == RunSimCommand && optind > 1 && std::strcmp(argv[optind - 1], "--") == 0 &&
      std::find(values.begin(), values.end(), argv[optind - 1]) == values.end()) {
    // getopt turns "sim x -- a b" into "sim -- x a b", where x also stands behind the dashes.
    // Looking up the same pointer in the untouched copy gives a and b alone as trailing.
    auto dash = std::find(given.begin(), given.end(), argv[optind - 1]);
    trailing.assign(dash + 1, given.end());
  }
  for (char* t : trailing) args.trailing.push_back(t);
  for (int i = optind; i < argc; ++i) {
    // Skips, again by address, what already went to trailing; in the example above only x is left
    // as the installer.
    if (std::find(trailing.begin(), trailing.end(), argv[i]) != trailing.end()) continue;
    if (!c.argument) {
      status = Misuse(c, std::string("unexpected argument \"") + argv[i] + "\"");
      return false;
    }
    // The second argument is filled only after the first: "uninstall DIR NAME" sets positional and
    // then second, and a third word falls through to the error below.
    if (!args.positional.empty() && c.second && args.second.empty()) {
      args.second = argv[i];
      continue;
    }
    // An empty word leaves positional empty, so for help the index is checked as well; otherwise a
    // second word after an empty one would pass as the first.
    if (!args.positional.empty() || (c.run == RunHelpCommand && i > optind)) {
      status = Misuse(c, std::string("more than one ") + c.argument + " given");
      return false;
    }
    args.positional = argv[i];
  }
  // An empty string counts as no argument here. Only help may go without the argument it names;
  // for commands that take none, c.argument is null.
  if (args.positional.empty() && c.run != RunHelpCommand && c.argument) {
    status = Misuse(c, std::string("no ") + c.argument + " given");
    return false;
  }
  return true;
}

}  // namespace

int RunTool(int argc, char** argv) {
  // Usage that was not asked for goes to standard error with the misuse status; asked for with
  // --help, it goes to standard output and counts as done.
  if (argc < 2) {
    std::fputs(ToolUsage().c_str(), stderr);
    return ExitMisused;
  }
  std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    std::fputs(ToolUsage().c_str(), stdout);
    return ExitDone;
  }
  // These flags count only as the first argument; after a command name, Parse reads the options
  // from that command's row.
  if (first == "--version" || first == "-V") {
    std::printf("zendrak %s\n", ToolVersion);
    return ExitDone;
  }
  const CommandEntry* c = FindCommand(first);
  if (!c) {
    std::fprintf(stderr, "zendrak: %s\n%s", UnknownCommand(first).c_str(), ToolUsage().c_str());
    return ExitMisused;
  }
  CommandArgs args;
  int status = ExitDone;
  // Shifted by one so that the command's name takes the place of argv[0], which getopt skips. On
  // false, Parse has already printed its text and set status.
  if (!Parse(*c, argc - 1, argv + 1, args, status)) return status;
  std::fflush(stdout);
  return c->run(args);
}
