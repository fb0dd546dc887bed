/*
 * Makes, applies and checks minisign key pairs for the command line. Signing has two halves:
 * PrepareSignature settles the trusted comment and opens the secret key, then FinishSignature
 * hashes the file and writes the signature, with SignatureRequest carrying the state between them.
 * Verifying loads the public key and the signature file, then passes the file's hash or its bytes
 * to CheckSignature and turns the verdict into a message and an exit code. Key generation settles
 * paths and password first, and writes the two key files last. Buffers that held secret text are
 * wiped as soon as they have been parsed or written.
 */
#include "tools/sign_commands.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "engine/exit_status.h"
#include "platform/write_all.h"
#include "tools/build_installer.h"
#include "tools/file_util.h"
#include "tools/installer_output.h"
#include "tools/listing.h"
#include "tools/password_prompt.h"
#include "tools/payload_check.h"
#include "tools/reading_commands.h"

namespace {

// Key and signature files are small and read whole; a pipe will do
// (-p <(...)), since no more than the limit is ever read.
bool ReadSmallFile(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st;
  // A directory can be opened for reading and fails only at read, so it is caught here with a
  // plainer message. When fstat itself fails, the read loop goes on and reports whatever it meets.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    error = "is a directory";
    return false;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // Tested after each append: a text of exactly the limit passes, and at most one buffer of 4096
    // bytes is ever held beyond it.
    if (text.size() > MinisignFileMax) {
      error = "is larger than " + std::to_string(MinisignFileMax / 1024) +
              " KiB: no minisign key or signature";
      break;
    }
  }
  // The file may be a secret key, so the stack buffer is wiped on success and failure alike.
  sodium_memzero(buffer, sizeof buffer);
  close(fd);
  // Success is judged by `error` alone, so callers must pass it in empty. A failure part way also
  // wipes what had been collected in `text`.
  if (error.empty()) return true;
  sodium_memzero(text.data(), text.size());
  return false;
}

// What every failing read of a key or signature file says.
bool Refuse(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
  return false;
}

// Hands on Refuse's false, so that a bool function can report and fail in one return statement.
bool CannotRead(const std::string& path, const std::string& why) {
  return Refuse(path, "cannot read: " + why);
}

// The same for a command: its exit code.
int Failed(const std::string& path, const std::string& why) {
  // Refuse's false is dropped here, because a command answers with an exit code.
  Refuse(path, why);
  return ExitFailed;
}

// minisign's own place for the secret key, so that both tools find it:
// $MINISIGN_CONFIG_DIR/minisign.key, else ~/.minisign/minisign.key.
std::string DefaultSecretKeyDir() {
  const char* dir = std::getenv("MINISIGN_CONFIG_DIR");
  // A variable that is set but empty counts as unset, here and for HOME below.
  if (dir && *dir) return dir;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.minisign";
  return "";
}

// An unknown directory stays an empty string instead of becoming "/minisign.key" at the root. The
// commands take the empty string as "no default" and ask for the option.
std::string DefaultSecretKey() {
  std::string dir = DefaultSecretKeyDir();
  return dir.empty() ? "" : dir + "/minisign.key";
}

// Two names of one file, as far as can be told before either is written.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ignored;
  auto canonical = [&](const std::string& path) {
    // Made absolute first, then resolved as far as the path exists, since a key or signature to be
    // written may not be there yet. From one directory, "a.run" and "./x/../a.run" come out equal.
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path, ignored), ignored);
  };
  return canonical(a) == canonical(b);
}

// "dist/a.run" gives "a.run", and a name without a slash is returned as it is.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads, parses and opens the secret key, reporting a failure itself, so that callers need only
// pass the false on. `key` is filled by OpenSecretKey at the end and stays untouched when an
// earlier step fails.
bool LoadSecretKey(const std::string& path, const std::string& passwordFile, SigningKey& key) {
  std::string text, why;
  if (!ReadSmallFile(path, text, why)) return CannotRead(path, why);
  SecretKeyFile file;
  bool read = ReadSecretKeyFile(text, file, why);
  // Wiped before the result is looked at, so that a refused key file leaves no text behind either.
  sodium_memzero(text.data(), text.size());
  if (!read) return Refuse(path, why);
  Password password;
  // A key without a password skips all this: the password file is not read, nothing is asked, and
  // OpenSecretKey does not look at the empty Password.
  if (file.encrypted) {
    if (!passwordFile.empty()) {
      if (!ReadPasswordFile(passwordFile, password, why)) return CannotRead(passwordFile, why);
    } else if (!AskPassword("Password for " + path + ": ", password, why)) {
      return Refuse(path, "is encrypted, and its password cannot be asked: " + why +
                              " (--password-file FILE gives it)");
    }
  }
  bool opened = OpenSecretKey(file, password, key, why);
  // For a key without a password these bytes are the secret key itself, so they go whether or not
  // it opened.
  sodium_memzero(file.sealed, sizeof file.sealed);
  return opened || Refuse(path, why);
}

// The trusted comment of a terminal's line: the tabs that separate its
// fields stay, no other control code reaches the terminal.
std::string Shown(const std::string& comment) {
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t tab = comment.find('\t', at);
    // Without a further tab the count is npos, which takes the rest. "a\tb" gives "a" and the tab
    // in the first round, then "b" and the return in the second.
    out += ShowControlCodes(comment.substr(at, tab == std::string::npos ? tab : tab - at));
    if (tab == std::string::npos) return out;
    out += '\t';
    at = tab + 1;
  }
}

// A new file with `text` under `path`, written whole under a temporary name
// first; an existing file is replaced only when `replace`.
bool WriteKeyFile(const std::string& path, const std::string& text, mode_t mode, bool replace,
                  std::string& error) {
  // The temporary name lies beside `path`, hence in the same file system, which rename and link
  // both need.
  std::string pattern = path + ".zdk-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());  // mode 0600 from the start
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // The mode is set through the descriptor before the file gets its final name, so it does not
  // appear there with other permissions. Unlike a mode given to open, this one is not cut by the
  // umask.
  bool written = WriteAll(fd, text.data(), text.size()) && fchmod(fd, mode) == 0;
  // Kept at once, since close and unlink below may change errno.
  int saved = errno;
  // A failing close counts as a failed write, because some file systems report a lost write only
  // then. An earlier error keeps its own reason.
  if (close(fd) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (written) {
    if (replace) {
      written = rename(name.data(), path.c_str()) == 0;
    } else {
      // RENAME_NOREPLACE tests and renames in one step, so a file that appeared after the caller's
      // own check is still not overwritten.
      written = renameat2(AT_FDCWD, name.data(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
      // A file system that cannot be asked not to replace: a link fails
      // the same way where the name is taken.
      if (!written && (errno == EINVAL || errno == ENOSYS))
        written = link(name.data(), path.c_str()) == 0;
    }
    saved = errno;
  }
  // After a link the file has two names, and the temporary one must go. After renameat2 that name
  // is already gone and unlink does nothing. After a successful replacing rename it is skipped.
  if (!written || !replace) unlink(name.data());
  if (!written) error = saved == EEXIST ? "already exists" : std::strerror(saved);
  return written;
}

}  // namespace

// Leaves request.signature alone: the caller sets it before FinishSignature. The comment is
// settled first, so that a bad one is refused before a password is asked.
bool PrepareSignature(const std::string& file, const std::string& secretKey,
                      const std::string& passwordFile, const std::string* comment,
                      SignatureRequest& request) {
  request.file = file;
  std::string why;
  if (comment) {
    if (!CheckCommentLine(*comment, TrustedCommentMax, why))
      return Refuse(file, "the trusted comment " + why);
    request.trustedComment = *comment;
  } else {
    BuildOptions epoch;
    if (!ReadSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"), epoch, why)) {
      std::fprintf(stderr, "zendrak: %s\n", why.c_str());
      return false;
    }
    // With SOURCE_DATE_EPOCH the stamp is fixed, so that signing the same bytes again under the
    // same key and name gives the same comment.
    time_t when = epoch.clampStamps ? epoch.sourceDateEpoch : std::time(nullptr);
    // For dist/a.run with the epoch at 1000 this is "timestamp:1000", "file:a.run" and "hashed",
    // parted by tabs. The directory is left out.
    request.trustedComment = "timestamp:" + std::to_string(static_cast<long long>(when)) +
                             "\tfile:" + BaseName(file) + "\thashed";
    // The default comment is checked as well, because the file name in it may be too long or hold
    // characters that a comment line cannot.
    if (!CheckCommentLine(request.trustedComment, TrustedCommentMax, why))
      return Refuse(file, "its name cannot stand in a trusted comment, which " + why +
                              " (-t COMMENT gives another)");
  }
  // Must come before the key is opened, which derives and checks with libsodium.
  if (!StartSodium(why)) {
    std::fprintf(stderr, "zendrak: %s\n", why.c_str());
    return false;
  }
  return LoadSecretKey(secretKey, passwordFile, request.key);
}

// Needs a request filled by PrepareSignature and its signature path set. The file is hashed here
// and not earlier, so it must have its final contents by now.
bool FinishSignature(const SignatureRequest& request) {
  uint8_t hash[PrehashSize];
  std::string why;
  if (!HashFile(request.file, hash, why)) return CannotRead(request.file, why);
  std::string text = SignatureFileText(SignHash(request.key, hash, request.trustedComment));
  FileOutput out(request.signature);
  // The chain stops at the first failure, so Commit is reached only once the whole text has been
  // written.
  if (!out.Open() || !out.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()) ||
      !out.Commit(0644))
    return Refuse(request.signature, "cannot write: " + out.Error());
  std::printf("%s: signed with key %s\n", request.signature.c_str(),
              KeyIdText(request.key.keyId).c_str());
  return true;
}

// Checks what costs nothing first: a key path, a signature path that is not the installer, and a
// payload inside the file. Only then is the key opened and the signature made.
int RunSignCommand(const CommandArgs& args) {
  const std::string& installer = args.positional;
  std::string key = args.Value("key", DefaultSecretKey());
  if (key.empty()) return Misuse(*args.command, "no secret key given (--key SECKEY)");
  if (SameFile(args.Value("signature", installer + ".minisig"), installer))
    return Misuse(*args.command, "the signature cannot go into the file it signs");
  {
    // Signed is an installer, not its script nor anything else by mistake.
    FileBytes bytes;
    if (!OpenInstaller(installer, bytes)) return ExitFailed;
    if (!CarriesPayloadOrSays(installer, bytes)) {
      // With a read error recorded, the file was not judged, so it is not called something other
      // than an installer.
      if (bytes.Error().empty())
        std::fprintf(stderr, "%s: %s\n", installer.c_str(), NotAnInstaller(installer).c_str());
      return ExitFailed;
    }
  }
  SignatureRequest request;
  request.signature = args.Value("signature", installer + ".minisig");
  // The value alone cannot tell an empty --comment from none, so Has decides whether the pointer
  // is given. Null asks for the default comment.
  std::string comment = args.Value("comment");
  if (!PrepareSignature(installer, key, args.Value("password-file"),
                        args.Has("comment") ? &comment : nullptr, request))
    return ExitFailed;
  return FinishSignature(request) ? ExitDone : ExitFailed;
}

int RunVerifyCommand(const CommandArgs& args) {
  const std::string& file = args.positional;
  bool fromFile = args.Has("public-key");
  // The two are equal when both options are given and when neither is, and both cases are misuse.
  if (fromFile == args.Has("public-key-base64"))
    return Misuse(*args.command, "give the public key with -p FILE or -P KEY, one of them");
  std::string why;
  if (!StartSodium(why)) {
    std::fprintf(stderr, "zendrak verify: %s\n", why.c_str());
    return ExitFailed;
  }
  PublicKey key;
  if (fromFile) {
    std::string path = args.Value("public-key"), text;
    if (!ReadSmallFile(path, text, why)) return Failed(path, "cannot read: " + why);
    if (!ReadPublicKeyFile(text, key, why)) return Failed(path, why);
  } else if (!ReadPublicKeyBase64(args.Value("public-key-base64"), key, why)) {
    return Failed("the public key of -P", why);
  }
  std::string signaturePath = args.Value("signature", file + ".minisig"), text;
  SignatureFile signature;
  if (!ReadSmallFile(signaturePath, text, why)) return Failed(signaturePath, "cannot read: " + why);
  if (!ReadSignatureFile(text, signature, why)) return Failed(signaturePath, why);

  // What was signed: the file's hash, or the file itself in the legacy form.
  Verdict verdict;
  // The signature file says which form it has, and that decides what must be fed to
  // CheckSignature: 64 bytes of hash, or the whole file.
  if (signature.prehashed) {
    uint8_t hash[PrehashSize];
    if (!HashFile(file, hash, why)) return Failed(file, "cannot read: " + why);
    verdict = CheckSignature(signature, key, hash, PrehashSize);
  } else {
    // The legacy form signs the file itself, which must be whole in memory.
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(file, bytes, why)) return Failed(file, "cannot read: " + why);
    verdict = CheckSignature(signature, key, bytes.data(), bytes.size());
  }
  std::string signer = KeyIdText(signature.keyId);
  // Good returns from inside the switch, and the other verdicts report and fall out to the failure
  // below. The trusted comment is printed for Good alone, since in the other cases it is not
  // vouched for by the given key.
  switch (verdict) {
    case Verdict::Good:
      std::printf("%s: good signature by key %s\ntrusted comment: %s\n", file.c_str(),
                  signer.c_str(), Shown(signature.trustedComment).c_str());
      return ExitDone;
    case Verdict::OtherKey:
      Refuse(signaturePath,
             "signed with key " + signer + ", not with the public key's " + KeyIdText(key.keyId));
      break;
    case Verdict::FileDiffers:
      Refuse(file, "BAD signature: these are not the bytes that key " + signer +
                       " signed (the file was changed or damaged)");
      break;
    case Verdict::CommentDiffers:
      Refuse(signaturePath, "BAD signature: its trusted comment is not the one key " + signer +
                                " signed (the signature file was changed)");
      break;
  }
  return ExitFailed;
}

// Refuses what it can before the costly scrypt step, then writes the secret key before the public
// one. No file is made until both keys exist in memory.
int RunKeygenCommand(const CommandArgs& args) {
  std::string publicPath = args.Value("public-key", "minisign.pub");
  std::string secretPath = args.Value("secret-key", DefaultSecretKey());
  bool force = args.Has("force");
  bool noPassword = args.Has("no-password");
  std::string passwordFile = args.Value("password-file");
  if (secretPath.empty())
    return Misuse(*args.command, "no home directory for the secret key: give -s SECKEY");
  if (SameFile(publicPath, secretPath))
    return Misuse(*args.command, "the public and the secret key need files of their own");
  if (noPassword && args.Has("password-file"))
    return Misuse(*args.command, "--no-password and --password-file exclude each other");
  struct stat st;
  for (const std::string& path : {secretPath, publicPath}) {
    // lstat sees a symbolic link itself, so even a dangling one counts as existing. This check
    // spares the user a password prompt in vain, and WriteKeyFile refuses again at the moment of
    // writing.
    if (!force && lstat(path.c_str(), &st) == 0) {
      std::fprintf(stderr,
                   "%s: already exists; no key made (--force replaces it, and the key it "
                   "holds is lost)\n",
                   path.c_str());
      return ExitFailed;
    }
  }

  Password password, again;
  std::string why;
  if (!noPassword) {
    // The prompts run inside the conditions: the second is asked only if the first succeeded, and
    // the comparison is reached only after both. A password file is read once, with nothing to
    // compare.
    if (!passwordFile.empty()) {
      if (!ReadPasswordFile(passwordFile, password, why))
        return Failed(passwordFile, "cannot read: " + why);
    } else if (!AskPassword("Password for the new secret key: ", password, why) ||
               !AskPassword("The same password again: ", again, why)) {
      std::fprintf(stderr, "zendrak keygen: %s; no key made (--no-password makes one without)\n",
                   why.c_str());
      return ExitFailed;
    } else if (password.size != again.size ||
               std::memcmp(password.text, again.text, password.size) != 0) {
      std::fprintf(stderr, "zendrak keygen: the two passwords differ; no key made\n");
      return ExitFailed;
    }
    // Stands after both ways of getting a password, so that an empty password file is refused like
    // an empty prompt.
    if (password.size == 0) {
      std::fprintf(stderr,
                   "zendrak keygen: an empty password protects nothing; no key made "
                   "(--no-password makes a key without one)\n");
      return ExitFailed;
    }
  }
  if (!StartSodium(why)) {
    std::fprintf(stderr, "zendrak keygen: %s\n", why.c_str());
    return ExitFailed;
  }
  SigningKey key;
  PublicKey publicKey;
  MakeKeyPair(key, publicKey);
  SecretKeyFile sealed;
  if (!SealSecretKey(key, noPassword ? nullptr : &password, MinisignKeyCost, sealed, why)) {
    std::fprintf(stderr, "zendrak keygen: %s\n", why.c_str());
    return ExitFailed;
  }
  // SealSecretKey halves the cost when memory is short, which makes guessing the password cheaper,
  // so the user is told. A limit of 536870912 bytes is shown as 512 MiB.
  if (sealed.encrypted && sealed.memLimit < MinisignKeyCost.memLimit)
    std::fprintf(stderr,
                 "zendrak keygen: warning: too little memory for minisign's cost; the key "
                 "is derived with %llu MiB\n",
                 static_cast<unsigned long long>(sealed.memLimit >> 20));
  // minisign's directory is made for its key, and for no one else's eyes.
  if (!args.Has("secret-key") && mkdir(DefaultSecretKeyDir().c_str(), 0700) != 0 &&
      errno != EEXIST) {
    // Reached only for the default place of the key. A directory that is already there is no
    // error, and one given with -s is left to the user.
    std::fprintf(stderr, "%s: cannot make: %s\n", DefaultSecretKeyDir().c_str(),
                 std::strerror(errno));
    return ExitFailed;
  }
  std::string secretText = SecretKeyFileText(sealed);
  bool written = WriteKeyFile(secretPath, secretText, 0600, force, why);
  // Wiped before the result is judged, since without a password this text holds the key in the
  // open.
  sodium_memzero(secretText.data(), secretText.size());
  if (!written) return Failed(secretPath, "cannot write: " + why);
  if (!WriteKeyFile(publicPath, PublicKeyFileText(publicKey), 0644, force, why)) {
    // Half a pair is no key: the secret one goes again.
    unlink(secretPath.c_str());
    return Failed(publicPath, "cannot write: " + why);
  }
  std::string id = KeyIdText(publicKey.keyId);
  std::printf(
      "%s: secret key %s, %s (keep it to yourself)\n"
      "%s: public key %s (give it to your users by a way they trust)\n"
      "A download is checked with: minisign -Vm INSTALLER -P %s\n",
      secretPath.c_str(), id.c_str(), noPassword ? "without a password" : "encrypted",
      publicPath.c_str(), id.c_str(), PublicKeyBase64(publicKey).c_str());
  return ExitDone;
}
