// `zendrak keygen`, `sign`, `verify` and `build --sign` against Debian's
// minisign: what one signs the other checks, with keys made by either,
// encrypted or not; every refusal names its file and says why; the password
// is asked on the terminal with the echo off, and the terminal given back.
// Encrypted keys cost scrypt's 1 GiB and two seconds each time they are
// made or opened, so few tests make them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/pty_run.h"
#include "tests/support/table_rows.h"
#include "tests/support/tool_runner.h"
#include "tools/minisign_format.h"

namespace {

// Runs the zendrak and minisign binaries as child processes in temporary directories and judges
// them by exit status, output and the files they leave. The Signing fixture makes keys and
// installers and runs commands without a terminal; SigningRefuses adds a table of damaged or
// mistaken inputs, each applied to a freshly signed installer. The prompt tests instead put the
// tool on a pseudo-terminal, under a small shell script that prints the exit status and the echo
// state for the test to find on the screen. Commands use plain names relative to the temporary
// directory, while the test code reaches the same files through dir.
const std::string& Minisign() {
  // The search runs once, on the first call, and its result is kept for the whole test program; an
  // empty path means that minisign was not found.
  static const std::string path = FindProgram("minisign");
  return path;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test's body,
// ahead of the first WithMinisign; inside a helper it would leave only the helper.
#define NEED_MINISIGN() \
  if (Minisign().empty()) GTEST_SKIP() << "minisign is not installed (install-deps.sh test)"

// The public key of a key file, for ids and keys in the expected texts.
PublicKey KeyOf(const std::string& path) {
  PublicKey key;
  std::string why;
  EXPECT_TRUE(ReadPublicKeyFile(ReadText(path), key, why)) << path << ": " << why;
  return key;
}

// Key pairs are made anew in each test, so their ids can't be written into the expected texts and
// are read back from the public key file.
std::string IdOf(const std::string& path) { return KeyIdText(KeyOf(path).keyId); }

// Without a newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Gives 0 for a file that can't be examined, so a missing file fails a comparison with 0600 or
// 0700. The mask 07777 keeps the setuid, setgid and sticky bits, so one of these set by mistake
// shows too.
unsigned ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// googletest makes a new fixture object for each test, so files of one test are not seen by the
// next. The helpers that assert end only themselves on failure; the calling test carries on.
class Signing : public testing::Test {
 protected:
  TempDir dir;

  // No terminal at all (a session of its own): nothing may wait for a
  // password on the terminal of whoever runs the tests.
  CommandResult Run(std::vector<std::string> argv, const std::string& input = "/dev/null") {
    return RunCommandDetached(argv, dir.path, input, true);
  }
  // The arguments come by value, so putting the program's path in front changes only this copy and
  // not a list the caller still uses.
  CommandResult Zendrak(std::vector<std::string> args, const std::string& input = "/dev/null") {
    args.insert(args.begin(), BinPath("zendrak"));
    return Run(args, input);
  }
  CommandResult WithMinisign(std::vector<std::string> args,
                             const std::string& input = "/dev/null") {
    args.insert(args.begin(), Minisign());
    return Run(args, input);
  }
  // A file holding `text`, for standard input.
  std::string Input(const std::string& name, const std::string& text) {
    // The full path is returned, so a call can stand right where a command takes its standard
    // input or the argument of --password-file.
    WriteText(dir / name, text);
    return dir / name;
  }
  // Makes NAME.pub and NAME.key without a password, which avoids both the prompt and the cost of
  // scrypt.
  void KeyPair(const std::string& name) {
    CommandResult r =
        Zendrak({"keygen", "-p", name + ".pub", "-s", name + ".key", "--no-password"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // Leaves its script t.zds in the directory as well; EncryptedKeyOfMinisign builds from it again
  // later.
  void Installer(const std::string& name) {
    WriteText(dir / "t.zds", "wait\n");
    CommandResult r = Zendrak({"build", "t.zds", "-o", name});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // Compares the whole of both outputs, so an extra line or a warning fails the test even when the
  // signature is accepted.
  void ExpectGood(const CommandResult& r, const std::string& file, const std::string& id,
                  const std::string& comment) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              file + ": good signature by key " + id + "\ntrusted comment: " + comment + "\n");
    EXPECT_EQ(r.err, "");
  }
};

TEST_F(Signing, MinisignChecksWhatWeSign) {
  NEED_MINISIGN();
  KeyPair("k");
  WriteText(dir / "t.zds", "wait\n");
  // No name is given for the signature, so it goes to the installer's name with .minisig added,
  // which is also where minisign looks when it gets no -x.
  CommandResult built = Zendrak({"build", "t.zds", "-o", "inst", "--sign", "k.key"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_NE(built.out.find("inst.minisig: signed with key " + IdOf(dir / "k.pub")),
            std::string::npos)
      << built.out;
  CommandResult checked = WithMinisign({"-Vm", "inst", "-p", "k.pub"});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_NE(checked.out.find("Trusted comment: timestamp:"), std::string::npos) << checked.out;
  // The trusted comment made by default has tab-separated fields: the time stamp, the file's name
  // and the word "hashed".
  EXPECT_NE(checked.out.find("\tfile:inst\thashed\n"), std::string::npos) << checked.out;

  // An installer signed afterwards, with a comment of its own and the key
  // given by its base64 line.
  ASSERT_EQ(
      Zendrak({"sign", "inst", "--key", "k.key", "-t", "release 1.0", "-x", "r.sig"}).exitCode, 0);
  std::string base64 = PublicKeyBase64(KeyOf(dir / "k.pub"));
  checked = WithMinisign({"-Vm", "inst", "-P", base64, "-x", "r.sig"});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_NE(checked.out.find("Trusted comment: release 1.0\n"), std::string::npos) << checked.out;
  // The signature that minisign has just accepted is checked by zendrak too, so the two must agree
  // about the same file, key and comment.
  ExpectGood(Zendrak({"verify", "inst", "-P", base64, "-x", "r.sig"}), "inst", IdOf(dir / "k.pub"),
             "release 1.0");
}

TEST_F(Signing, WeCheckWhatMinisignSigns) {
  NEED_MINISIGN();
  Installer("inst");
  // -W makes minisign's key without a password, so nothing has to be typed.
  ASSERT_EQ(WithMinisign({"-G", "-W", "-p", "m.pub", "-s", "m.key"}).exitCode, 0);
  KeyPair("z");
  // One way of signing: the options that differ from turn to turn, and the base name of the key
  // pair whose .pub file must then accept the signature.
  struct Way {
    std::vector<std::string> args;
    std::string key;
  };
  for (const Way& w : {Way{{"-s", "m.key", "-x", "m.sig"}, "m"},
                       // The legacy signature, of the whole file.
                       Way{{"-l", "-s", "m.key", "-x", "m.sig"}, "m"},
                       // A key pair of ours, used by minisign.
                       Way{{"-s", "z.key", "-x", "m.sig"}, "z"}}) {
    // Each turn signs the same installer into m.sig again; the exit status is asserted before the
    // check, so a signature left by an earlier turn can't pass for this one.
    std::vector<std::string> args = {"-S", "-m", "inst", "-t", "by minisign"};
    args.insert(args.end(), w.args.begin(), w.args.end());
    CommandResult signed_ = WithMinisign(args);
    ASSERT_EQ(signed_.exitCode, 0) << signed_.err;
    ExpectGood(Zendrak({"verify", "inst", "-p", w.key + ".pub", "-x", "m.sig"}), "inst",
               IdOf(dir / (w.key + ".pub")), "by minisign");
  }
}

// minisign's encrypted key signs here, and a wrong password stops a build
// before it writes anything.
TEST_F(Signing, EncryptedKeyOfMinisign) {
  NEED_MINISIGN();
  Installer("inst");
  // minisign asks for a new password twice and, having no terminal here, reads both answers from
  // standard input; hence the same line two times.
  CommandResult made =
      WithMinisign({"-G", "-p", "m.pub", "-s", "m.key"}, Input("twice", "pass word\npass word\n"));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  CommandResult r = Zendrak(
      {"sign", "inst", "--key", "m.key", "--password-file", Input("password", "pass word\n")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(WithMinisign({"-Vm", "inst", "-p", "m.pub"}).exitCode, 0);

  // The wrong password differs from the right one in a single character, the hyphen for the space.
  // The script t.zds is still there from Installer.
  r = Zendrak({"build", "t.zds", "-o", "new", "--sign", "m.key", "--password-file",
               Input("wrong", "pass-word\n")});
  EXPECT_EQ(r.exitCode, 1);
  // The password is judged by the checksum inside the decrypted key, and a damaged file fails that
  // check in the same way, so the message has to name both causes.
  EXPECT_EQ(r.err,
            "m.key: wrong password (the key's checksum does not match; or the file is "
            "damaged)\n");
  EXPECT_FALSE(FileExists(dir / "new"));
  EXPECT_FALSE(FileExists(dir / "new.minisig"));
}

// Ed25519 signatures are deterministic: the same key, bytes and trusted comment give the same
// signature. The clock in the comment is what could differ, and SOURCE_DATE_EPOCH fixes it.
TEST_F(Signing, ReproducibleWithSourceDateEpoch) {
  KeyPair("k");
  WriteText(dir / "t.zds", "wait\n");
  std::vector<std::string> signatures;
  // The order matters: sign comes last because it signs the inst that the second build left, and
  // its result must equal what build --sign wrote.
  for (const char* command : {"build", "build", "sign"}) {
    // The variable is set through env, for the child process alone, so the environment of the test
    // program stays as it was.
    std::vector<std::string> argv = {"/usr/bin/env", "SOURCE_DATE_EPOCH=1700000000",
                                     BinPath("zendrak")};
    if (std::string(command) == "build")
      argv.insert(argv.end(), {"build", "t.zds", "-o", "inst", "--sign", "k.key"});
    else
      argv.insert(argv.end(), {"sign", "inst", "--key", "k.key"});
    CommandResult r = Run(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Read within the loop, as the next turn writes to the same inst.minisig.
    signatures.push_back(ReadText(dir / "inst.minisig"));
  }
  EXPECT_EQ(signatures[1], signatures[0]);
  EXPECT_EQ(signatures[2], signatures[0]);
  EXPECT_NE(signatures[0].find("\ntrusted comment: timestamp:1700000000\tfile:inst\thashed\n"),
            std::string::npos)
      << signatures[0];
}

TEST_F(Signing, KeygenNeverOverwritesWithoutForce) {
  KeyPair("k");
  std::string pub = ReadText(dir / "k.pub"), key = ReadText(dir / "k.key");
  EXPECT_EQ(ModeOf(dir / "k.key"), 0600u);
  EXPECT_EQ(ModeOf(dir / "k.pub"), 0644u);
  // Either file there is one too many; the other is not made then.
  WriteText(dir / "lone.pub", "mine");
  // The three pairs cover both files taken, only the secret key taken and only the public key
  // taken.
  for (auto [p, s] :
       {std::pair{"k.pub", "k.key"}, {"other.pub", "k.key"}, {"lone.pub", "new.key"}}) {
    CommandResult r = Zendrak({"keygen", "-p", p, "-s", s, "--no-password"});
    EXPECT_EQ(r.exitCode, 1);
    // The message names the secret key when that one exists, else the public key: k.key for the
    // first two pairs, lone.pub for the third.
    std::string taken = FileExists(dir / s) ? s : p;
    EXPECT_EQ(r.err, taken +
                         ": already exists; no key made (--force replaces it, and the key it "
                         "holds is lost)\n");
  }
  EXPECT_EQ(ReadText(dir / "k.pub"), pub);
  EXPECT_EQ(ReadText(dir / "k.key"), key);
  EXPECT_EQ(ReadText(dir / "lone.pub"), "mine");
  // A refusal must come before either file is written; a public key left without its secret key,
  // or the reverse, would be of no use.
  EXPECT_FALSE(FileExists(dir / "other.pub"));
  EXPECT_FALSE(FileExists(dir / "new.key"));

  CommandResult r = Zendrak({"keygen", "-p", "k.pub", "-s", "k.key", "--no-password", "--force"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Checks that --force really made a new key, and the next line that replacing a file keeps the
  // secret key readable by its owner alone.
  EXPECT_NE(ReadText(dir / "k.key"), key);
  EXPECT_EQ(ModeOf(dir / "k.key"), 0600u);
}

// Without -s the secret key goes where minisign keeps it, and sign finds it
// there.
TEST_F(Signing, KeygenDefaultsAreMinisigns) {
  Installer("inst");
  std::string home = dir / "home";
  // Only the home directory is made here. The directory .minisign is left for keygen to create,
  // and its mode 0700 is checked below.
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  // A MINISIGN_CONFIG_DIR from the environment of whoever runs the tests would lead the key
  // elsewhere, so it is removed, and HOME points into the temporary directory to keep a real key
  // out of reach.
  CommandResult r = Run({"/usr/bin/env", "-u", "MINISIGN_CONFIG_DIR", "HOME=" + home,
                         BinPath("zendrak"), "keygen", "--no-password"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ModeOf(home + "/.minisign"), 0700u);
  EXPECT_EQ(ModeOf(home + "/.minisign/minisign.key"), 0600u);
  // Without -p the public key goes to the working directory, not next to the secret key.
  EXPECT_TRUE(FileExists(dir / "minisign.pub"));
  // No --key is given, so sign has to find the secret key by the same rule that keygen used to
  // place it.
  r = Run({"/usr/bin/env", "-u", "MINISIGN_CONFIG_DIR", "HOME=" + home, BinPath("zendrak"), "sign",
           "inst"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Zendrak({"verify", "inst", "-p", "minisign.pub"}).exitCode, 0);

  std::string config = dir / "config";
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  // The variable names the directory that holds minisign.key itself; no .minisign is added below
  // it.
  r = Run({"/usr/bin/env", "MINISIGN_CONFIG_DIR=" + config, BinPath("zendrak"), "keygen", "-p",
           "c.pub", "--no-password"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(FileExists(config + "/minisign.key"));
}

TEST_F(Signing, NoPasswordWithoutATerminal) {
  Installer("inst");
  // With no --no-password the tool has to ask, and Run gives it no terminal. It must then fail
  // with a message and leave neither file behind.
  CommandResult r = Zendrak({"keygen", "-p", "k.pub", "-s", "k.key"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "zendrak keygen: there is no terminal to ask the password on; no key made "
            "(--no-password makes one without)\n");
  EXPECT_FALSE(FileExists(dir / "k.key"));
  EXPECT_FALSE(FileExists(dir / "k.pub"));
  // A key file that says it is encrypted asks before it derives anything.
  WriteText(dir / "e.key", ReadText(SourcePath("tests/fuzz/corpus/minisign_files_fuzzer/"
                                               "secret-key-encrypted")));
  r = Zendrak({"sign", "inst", "--key", "e.key"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "e.key: is encrypted, and its password cannot be asked: there is no terminal to ask "
            "the password on (--password-file FILE gives it)\n");
}

// Refusals: each names the file and why, with exit status 1. {k} and {o}
// stand for the ids of the key pairs k (which signed inst) and o.
struct Refusal {
  const char* label;
  // Runs after both key pairs and the signed installer exist, just before the command; nullptr
  // when the arguments alone cause the refusal.
  std::function<void(const TempDir&)> setup;
  std::vector<std::string> args;
  // The whole expected error output without its last newline, which the test adds.
  std::string err;
};

// googletest finds this function by its name and argument type, and shows a failing case by its
// label instead of a dump of the struct's bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

// A position past the end means the last byte: -1 turns into the largest size_t and so hits the
// end of the installer's trailer. The file must not be empty. Flipping one bit with XOR makes sure
// that the byte differs from before.
void FlipByte(const std::string& path, size_t at) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  bytes[at < bytes.size() ? at : bytes.size() - 1] ^= 0x01;
  WriteBytes(path, bytes);
}

// Line `n` (from 0) of a file replaced.
void SetLine(const std::string& path, int n, const std::string& line) {
  std::string text = ReadText(path), out;
  size_t at = 0;
  for (int i = 0; at < text.size(); ++i) {
    // Each line, the last included, has to end in a newline, since the next one is taken to start
    // just after it. If the file has no line n, it is written back as it was.
    size_t end = text.find('\n', at);
    out += (i == n ? line : text.substr(at, end - at)) + "\n";
    at = end + 1;
  }
  WriteText(path, out);
}

// k.key's line of base64 with bytes changed.
void RewriteSecretKey(const TempDir& d, size_t at, const char* two) {
  std::string text = ReadText(d / "k.key");
  std::string line = FirstLine(text.substr(text.find('\n') + 1));
  std::vector<uint8_t> bytes(158);
  size_t size = 0;
  ASSERT_EQ(sodium_base642bin(bytes.data(), bytes.size(), line.data(), line.size(), nullptr, &size,
                              nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  // Two bytes are replaced without touching the length. The table uses offset 0 for the signature
  // algorithm, 2 for the key derivation and 4 for the checksum.
  std::memcpy(&bytes[at], two, 2);
  std::string out(sodium_base64_ENCODED_LEN(158, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), 158, sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating zero byte, which must not get into the file: 158 bytes
  // make 53 groups of four, so 212 characters remain of 213.
  out.resize(out.size() - 1);
  SetLine(d / "k.key", 1, out);
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// beside the one from Signing.
class SigningRefuses : public Signing, public testing::WithParamInterface<Refusal> {};

// One body serves all rows of the table: it builds the same starting point, lets the row spoil
// something, runs the row's command and compares status and both outputs in full.
TEST_P(SigningRefuses, WithAClearMessage) {
  const Refusal& c = GetParam();
  KeyPair("k");
  KeyPair("o");
  WriteText(dir / "t.zds", "wait\n");
  ASSERT_EQ(Zendrak({"build", "t.zds", "-o", "inst", "--sign", "k.key"}).exitCode, 0);
  WriteText(dir / "empty", "");
  WriteText(dir / "id.pub",
            ReadText(SourcePath("tests/fuzz/corpus/minisign_files_fuzzer/openssh-public-key")));
  WriteText(dir / "id",
            ReadText(SourcePath("tests/fuzz/corpus/minisign_files_fuzzer/openssh-private-key")));
  // The ids and the signature are read before setup runs, since a setup may rewrite the files, as
  // RewriteSecretKey does with k.key.
  std::string k = IdOf(dir / "k.pub"), o = IdOf(dir / "o.pub");
  std::string sig = ReadText(dir / "inst.minisig");
  // A setup given as nullptr makes an empty std::function, which tests false; calling it would
  // throw.
  if (c.setup) c.setup(dir);
  CommandResult r = Zendrak(c.args);
  std::string err = c.err;
  // Each mark is three characters long, hence the 3. The inner loop searches again after each
  // replacement, as a message may name an id more than once.
  for (auto [mark, id] : {std::pair{"{k}", k}, {"{o}", o}})
    for (size_t at; (at = err.find(mark)) != std::string::npos;) err.replace(at, 3, id);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(r.err, err + "\n");
  EXPECT_EQ(r.out, "");
  // A refused signing leaves the signature there as it was.
  EXPECT_EQ(ReadText(dir / "inst.minisig"), sig);
}

// No -x is given, so the signature is taken from inst.minisig, the one that the test's own build
// wrote.
const std::vector<std::string> Verify = {"verify", "inst", "-p", "k.pub"};

// Takes the list by value and returns the longer copy, so the shared Verify stays the same for the
// other rows.
std::vector<std::string> With(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The signature would go to new.minisig, so the signing commands made here do not aim at
// inst.minisig, whose contents the test compares at the end.
std::vector<std::string> SignWith(const std::string& key) {
  return {"sign", "inst", "--key", key, "-x", "new.minisig"};
}

// The labels become parts of the test names, so each must be unique and made of letters and
// digits. A row that damages a signature or cuts a key short works on a copy under another name;
// the rows on the installer and on k.key change the file itself, which is made anew for each row.
INSTANTIATE_TEST_SUITE_P(
    Cases, SigningRefuses,
    testing::Values(
        Refusal{"AFlippedByte", [](const TempDir& d) { FlipByte(d / "inst", 4000); }, Verify,
                "inst: BAD signature: these are not the bytes that key {k} signed (the file was "
                "changed or damaged)"},
        Refusal{"AFlippedByteInTheTrailer", [](const TempDir& d) { FlipByte(d / "inst", -1); },
                Verify,
                "inst: BAD signature: these are not the bytes that key {k} signed (the file was "
                "changed or damaged)"},
        Refusal{"AnotherPublicKey",
                nullptr,
                {"verify", "inst", "-p", "o.pub"},
                "inst.minisig: signed with key {k}, not with the public key's {o}"},
        Refusal{"AnotherKeyUnderTheSignersId",
                [](const TempDir& d) {
                  // The forged key is o's with k's id. The comparison of ids then succeeds, and
                  // only the signature check itself is left to refuse it, which is why the message
                  // differs from that of the row before.
                  PublicKey forged = KeyOf(d / "o.pub");
                  std::memcpy(forged.keyId, KeyOf(d / "k.pub").keyId, KeyIdBytes);
                  WriteText(d / "forged.pub", PublicKeyFileText(forged));
                },
                {"verify", "inst", "-p", "forged.pub"},
                "inst: BAD signature: these are not the bytes that key {k} signed (the file was "
                "changed or damaged)"},
        Refusal{"TheTrustedCommentChanged",
                [](const TempDir& d) {
                  std::string text = ReadText(d / "inst.minisig");
                  // The 9 characters of "file:inst" give way to 9 others, so only the content of
                  // the trusted comment changes. The signature of the file's bytes still holds,
                  // and the message has to blame the comment.
                  WriteText(d / "changed.minisig",
                            text.replace(text.find("file:inst"), 9, "file:evil"));
                },
                With(Verify, {"-x", "changed.minisig"}),
                "changed.minisig: BAD signature: its trusted comment is not the one key {k} signed "
                "(the signature file was changed)"},
        Refusal{"NoSignatureFile",
                [](const TempDir& d) { WriteText(d / "other", "x"); },
                {"verify", "other", "-p", "k.pub"},
                "other.minisig: cannot read: No such file or directory"},
        Refusal{"ASignatureCutShort",
                [](const TempDir& d) {
                  std::string text = ReadText(d / "inst.minisig");
                  // The + 1 keeps the newline before the trusted comment, so the copy ends after a
                  // complete signature line and not in the middle of one.
                  WriteText(d / "cut.minisig",
                            text.substr(0, text.find("\ntrusted comment: ") + 1));
                },
                With(Verify, {"-x", "cut.minisig"}),
                "cut.minisig: is cut short: it has no trusted comment (signify's signatures have "
                "none)"},
        Refusal{"ASignatureNotBase64",
                [](const TempDir& d) {
                  WriteText(d / "bad.minisig", ReadText(d / "inst.minisig"));
                  // The asterisk is not in the base64 alphabet, so decoding fails whatever the
                  // length of the line.
                  SetLine(d / "bad.minisig", 1, "RUT*not base64*");
                },
                With(Verify, {"-x", "bad.minisig"}),
                "bad.minisig: is damaged: its signature line is not base64 (not a whole minisign "
                "signature)"},
        Refusal{"AKeyAsSignature", nullptr, With(Verify, {"-x", "k.pub"}),
                "k.pub: is a minisign public key, not a signature"},
        Refusal{"ThePublicKeyAsSecretKey", nullptr, SignWith("k.pub"),
                "k.pub: is a minisign public key, not a secret key"},
        Refusal{"TheSecretKeyAsPublicKey",
                nullptr,
                {"verify", "inst", "-p", "k.key"},
                "k.key: is a minisign secret key, not a public key"},
        Refusal{"AnSshPrivateKey", nullptr, SignWith("id"),
                "id: is an OpenSSH private key, not a minisign secret key"},
        Refusal{"AnSshPublicKey",
                nullptr,
                {"verify", "inst", "-p", "id.pub"},
                "id.pub: is an OpenSSH public key, not a minisign public key"},
        Refusal{"AnEmptySecretKey", nullptr, SignWith("empty"),
                "empty: is empty, not a minisign secret key"},
        Refusal{"AnEmptyPublicKey",
                nullptr,
                {"verify", "inst", "-p", "empty"},
                "empty: is empty, not a minisign public key"},
        Refusal{"ASecretKeyCutInItsBase64",
                [](const TempDir& d) {
                  // This cut must leave the key line as broken base64. The row for k.pub, cut at
                  // 95 characters, is the opposite case: whole groups remain, 40 characters that
                  // decode to 30 bytes, so there the length is reported.
                  WriteText(d / "cut.key", ReadText(d / "k.key").substr(0, 151));
                },
                SignWith("cut.key"),
                "cut.key: is damaged: its key line is not base64 (not a whole minisign secret "
                "key)"},
        Refusal{
            "APublicKeyCutToWholeBytes",
            [](const TempDir& d) { WriteText(d / "cut.pub", ReadText(d / "k.pub").substr(0, 95)); },
            {"verify", "inst", "-p", "cut.pub"},
            "cut.pub: is damaged: its key line holds 30 bytes, not the 42 of a minisign "
            "public key (cut short?)"},
        Refusal{"AKeyOfAnotherAlgorithm", [](const TempDir& d) { RewriteSecretKey(d, 0, "Rs"); },
                SignWith("k.key"),
                "k.key: uses the signature algorithm \"Rs\", not minisign's Ed25519 (\"Ed\")"},
        Refusal{"AKeyOfAnotherKeyDerivation",
                [](const TempDir& d) { RewriteSecretKey(d, 2, "Ar"); }, SignWith("k.key"),
                "k.key: uses the key derivation \"Ar\", not scrypt (\"Sc\") nor none"},
        Refusal{"AKeyOfAnotherChecksum", [](const TempDir& d) { RewriteSecretKey(d, 4, "S\x01"); },
                SignWith("k.key"), "k.key: uses the checksum \"S\\x01\", not BLAKE2b (\"B2\")"},
        Refusal{"AGarbledBase64Key",
                nullptr,
                {"verify", "inst", "-P", "RWQnot*base64"},
                "the public key of -P: is not base64, not a minisign public key"},
        Refusal{"SigningAScript",
                nullptr,
                {"sign", "t.zds", "--key", "k.key"},
                "t.zds: not a Zendrak installer (a script? zendrak build t.zds -o INSTALLER makes "
                "one)"}),
    NamedBy(&Refusal::label));

// The password on a terminal: asked with the echo off, twice for a new
// key, and the terminal's echo back on every way out. A shell with job
// control around the tool, as a user's, tells its exit status and the
// echo after it, and after a stop brings it back with fg.
struct PromptCase {
  const char* label;
  // The steps are taken in order, and each text is waited for before its keys are sent.
  std::vector<std::pair<std::string, std::string>> steps;  // after this text, type that
  std::string status;                                      // the shell's "exit N"
  std::string err;                                         // what the tool said
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.label; }

// set -m turns on job control, so that the tool can be stopped and resumed; the trap keeps the
// shell alive through Ctrl-C to report the status. The function e puts each word of stty's output
// on a line of its own and wants exactly "-echo", so "-echonl" does not count. 148 is 128 plus 20,
// Linux's number for SIGTSTP: the tool was stopped, and fg resumes it.
const char* const Around =
    "set -m; trap : INT; e() { if stty -a | tr ' ;' '\\n\\n' | grep -qx -- -echo; then echo 'echo "
    "off'; else "
    "echo 'echo on'; fi; }; \"$@\"; s=$?; echo \"exit $s\"; e; if [ $s = 148 ]; then fg "
    ">/dev/null; echo \"exit $?\"; e; fi";

std::vector<std::string> OnTerminal(std::vector<std::string> args) {
  // The word "sh" after the script becomes its $0, so the tool's path and the arguments are what
  // "$@" runs.
  args.insert(args.begin(), {"/bin/sh", "-c", Around, "sh", BinPath("zendrak")});
  return args;
}

class PasswordPrompt : public testing::TestWithParam<PromptCase> {};

TEST_P(PasswordPrompt, GivesTheTerminalBack) {
  const PromptCase& c = GetParam();
  TempDir dir;
  TerminalRun run(OnTerminal({"keygen", "-p", "k.pub", "-s", "k.key"}), dir.path);
  for (const auto& [after, keys] : c.steps) {
    // The terminal starts with its echo on, so keys sent ahead of the prompt could show on the
    // screen; waiting for the text avoids that.
    ASSERT_TRUE(run.WaitFor(after)) << run.screen.Text() << run.Err();
    run.Type(keys);
  }
  // This is the status of the shell, which ends with 0 whatever the tool returned; the tool's own
  // status is the "exit N" on the screen.
  EXPECT_EQ(run.Finish(), 0);
  std::string screen = run.screen.Text();
  EXPECT_NE(screen.find(c.status), std::string::npos) << screen;
  EXPECT_NE(screen.find("echo on"), std::string::npos) << screen;
  // The passwords typed in the table start with "zebra", so finding that word on the screen would
  // mean that they were echoed.
  EXPECT_EQ(screen.find("zebra"), std::string::npos) << screen;
  EXPECT_EQ(run.Err(), c.err);
  // All of these cases end without a key, so no file may be left, not even after Ctrl-C.
  EXPECT_FALSE(FileExists(dir / "k.key"));
}

// \x03 is Ctrl-C, which gives status 130, or 128 plus 2 for SIGINT; \x04 is Ctrl-D, which on an
// empty line ends the input. The empty password is refused only after the second prompt, so its
// case has two steps.
INSTANTIATE_TEST_SUITE_P(
    WaysOut, PasswordPrompt,
    testing::Values(PromptCase{"PasswordsThatDiffer",
                               {{"Password for the new secret key:", "zebra421\n"},
                                {"The same password again:", "zebra422\n"}},
                               "exit 1",
                               "zendrak keygen: the two passwords differ; no key made\n"},
                    PromptCase{"CtrlC",
                               {{"Password for the new secret key:", "zebra42\n"},
                                {"The same password again:", "zeb\x03"}},
                               "exit 130",
                               ""},
                    PromptCase{"TheEndOfInput",
                               {{"Password for the new secret key:", "\x04"}},
                               "exit 1",
                               "zendrak keygen: no password given (the input ended); no key made "
                               "(--no-password makes one without)\n"},
                    PromptCase{"AnEmptyPassword",
                               {{"Password for the new secret key:", "\n"},
                                {"The same password again:", "\n"}},
                               "exit 1",
                               "zendrak keygen: an empty password protects nothing; no key made "
                               "(--no-password makes a key without one)\n"}),
    NamedBy(&PromptCase::label));

// The echo of the terminal, seen from its other side (on Linux a pty's
// master gives the mode of its terminal), once it is `on` or after 10 s.
bool EchoBecomes(const TerminalRun& run, bool on) {
  // 2000 rounds of 5 ms make up the 10 seconds. Polling is needed because the tool changes the
  // mode in its own time.
  for (int i = 0; i < 2000; ++i) {
    struct termios mode;
    // The flag is reduced to true or false before the comparison, since ECHO is a bit mask and not
    // 1. A failed call counts as "not yet" and is tried again.
    if (tcgetattr(run.master, &mode) == 0 && ((mode.c_lflag & ECHO) != 0) == on) return true;
    usleep(5000);
  }
  return false;
}

// Ctrl-Z: the shell gets the terminal back with its echo; on the way on
// the echo goes off again and the prompt is shown anew.
TEST(PasswordPromptStop, GivesTheTerminalBackAndAsksAgain) {
  TempDir dir;
  TerminalRun run(OnTerminal({"keygen", "-p", "k.pub", "-s", "k.key"}), dir.path);
  const std::string again = "The same password again:";
  ASSERT_TRUE(run.WaitFor("Password for the new secret key:")) << run.screen.Text();
  run.Type("zebra1\n");
  ASSERT_TRUE(run.WaitFor(again)) << run.screen.Text();
  // \x1a is Ctrl-Z, which stops the tool while it waits for the second password; the shell then
  // reports 148.
  run.Type("\x1a");
  ASSERT_TRUE(run.WaitFor("exit 148")) << run.screen.Text();
  ASSERT_TRUE(run.WaitFor("echo on")) << run.screen.Text();
  // fg, and the echo is off again.
  ASSERT_TRUE(EchoBecomes(run, false));
  // The second password differs on purpose. The message about the difference shows that the first
  // one outlasted the stop, and the run ends without making a key.
  run.Type("zebra2\n");
  EXPECT_EQ(run.Finish(), 0);
  std::string screen = run.screen.Text();
  // The searches below start at the stop. Searched from the beginning, the prompt shown before
  // Ctrl-Z would be found and prove nothing about the one after it.
  size_t stopped = screen.find("exit 148");
  EXPECT_NE(screen.find(again, stopped), std::string::npos) << screen;
  // The status and the echo line must follow each other directly, as the script prints them after
  // fg returns.
  EXPECT_NE(screen.find("exit 1\necho on", stopped), std::string::npos) << screen;
  EXPECT_EQ(screen.find("zebra"), std::string::npos) << screen;
  EXPECT_EQ(run.Err(), "zendrak keygen: the two passwords differ; no key made\n");
}

// A key made on the terminal is minisign's: minisign signs with it, and so
// do we, the password typed at the prompt.
TEST_F(Signing, KeyMadeOnTheTerminal) {
  NEED_MINISIGN();
  Installer("inst");
  {
    // The block ends this terminal run before the checks that follow, and leaves the name free for
    // the second run below.
    TerminalRun run(OnTerminal({"keygen", "-p", "k.pub", "-s", "k.key"}), dir.path);
    ASSERT_TRUE(run.WaitFor("Password for the new secret key:")) << run.screen.Text();
    run.Type("zebra42\n");
    ASSERT_TRUE(run.WaitFor("The same password again:")) << run.screen.Text();
    run.Type("zebra42\n");
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_NE(run.screen.Text().find("exit 0"), std::string::npos)
        << run.screen.Text() << run.Err();
    EXPECT_NE(run.screen.Text().find("echo on"), std::string::npos) << run.screen.Text();
    EXPECT_EQ(run.screen.Text().find("zebra"), std::string::npos) << run.screen.Text();
  }
  EXPECT_EQ(ModeOf(dir / "k.key"), 0600u);
  // minisign has no terminal here and reads the password from standard input; that it can open the
  // key shows that both tools derive the same thing from the typed text.
  CommandResult r = WithMinisign({"-S", "-s", "k.key", "-m", "inst"}, Input("pw", "zebra42\n"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  CommandResult v = Zendrak({"verify", "inst", "-p", "k.pub"});
  EXPECT_EQ(v.exitCode, 0) << v.err;
  // Only the first line is compared, because the second holds the default trusted comment with the
  // time of signing.
  EXPECT_EQ(FirstLine(v.out), "inst: good signature by key " + IdOf(dir / "k.pub"));

  // The signature goes to z.sig, apart from the inst.minisig that minisign wrote, so the last
  // check can't accept that earlier one by mistake.
  TerminalRun run(OnTerminal({"sign", "inst", "--key", "k.key", "-x", "z.sig"}), dir.path);
  // Opening an existing key asks once, under the name of the key file; only a new key's password
  // is asked twice.
  ASSERT_TRUE(run.WaitFor("Password for k.key:")) << run.screen.Text();
  run.Type("zebra42\n");
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_NE(run.screen.Text().find("exit 0"), std::string::npos) << run.screen.Text() << run.Err();
  EXPECT_EQ(WithMinisign({"-Vm", "inst", "-p", "k.pub", "-x", "z.sig"}).exitCode, 0);
}

}  // namespace
