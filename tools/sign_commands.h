#pragma once
// `zendrak keygen`, `sign` and `verify`, and the signing of `build --sign`:
// minisign's key and signature files, so that minisign checks what these
// sign, and these check what minisign signs. Each command returns the exit
// code: 0 done (a good signature), 1 failed, 2 misused.

#include <string>

#include "tools/command_args.h"
#include "tools/signing.h"

int RunKeygenCommand(const CommandArgs& args);
int RunSignCommand(const CommandArgs& args);
int RunVerifyCommand(const CommandArgs& args);

// A signature to be made: the key is opened (its password asked) and the
// trusted comment made before the file is, so that a wrong password stops
// a build before it writes anything.
struct SignatureRequest {
  std::string file;       // what is signed
  std::string signature;  // where its signature goes
  std::string trustedComment;
  SigningKey key;
};

// Opens `secretKey` (its password from `passwordFile` when not empty, else
// asked on the terminal); the trusted comment is `comment` when given, else
// the time (SOURCE_DATE_EPOCH when set) and the file's name, as minisign
// makes it. Errors go to standard error.
bool PrepareSignature(const std::string& file, const std::string& secretKey,
                      const std::string& passwordFile, const std::string* comment,
                      SignatureRequest& request);
// Hashes the file, signs and writes the signature file; says so on standard
// output, or the error on standard error.
bool FinishSignature(const SignatureRequest& request);
