// The readers of minisign's key and signature files (`zendrak sign`,
// `verify`, `build --sign`) on any bytes, as each file and as the base64
// of -P: a result or a reason, never a read outside the bytes; no input is
// taken for two kinds of file; whatever is accepted is written out again
// and read back to the very same fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_target.h"
#include "tools/minisign_format.h"

namespace {

bool Same(const PublicKey& a, const PublicKey& b) {
  return std::memcmp(a.keyId, b.keyId, KeyIdBytes) == 0 &&
         std::memcmp(a.key, b.key, PublicKeyBytes) == 0;
}

bool Same(const SecretKeyFile& a, const SecretKeyFile& b) {
  return a.comment == b.comment && a.encrypted == b.encrypted &&
         std::memcmp(a.salt, b.salt, SaltBytes) == 0 && a.opsLimit == b.opsLimit &&
         a.memLimit == b.memLimit && std::memcmp(a.sealed, b.sealed, SealedBytes) == 0;
}

bool Same(const SignatureFile& a, const SignatureFile& b) {
  return a.untrustedComment == b.untrustedComment && a.prehashed == b.prehashed &&
         std::memcmp(a.keyId, b.keyId, KeyIdBytes) == 0 &&
         std::memcmp(a.signature, b.signature, SignatureBytes) == 0 &&
         a.trustedComment == b.trustedComment &&
         std::memcmp(a.globalSignature, b.globalSignature, SignatureBytes) == 0;
}

// Accepted or refused with a reason.
void Judged(bool accepted, const std::string& error) {
  if (!accepted && error.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that a read past the end is a read past the buffer.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string_view text = bytes;
  std::string error;

  PublicKey publicKey;
  bool isPublic = ReadPublicKeyFile(text, publicKey, error);
  Judged(isPublic, error);
  if (isPublic) {
    PublicKey again;
    if (!ReadPublicKeyFile(PublicKeyFileText(publicKey), again, error) || !Same(publicKey, again))
      std::abort();
    if (!ReadPublicKeyBase64(PublicKeyBase64(publicKey), again, error) || !Same(publicKey, again))
      std::abort();
  }

  error.clear();
  PublicKey given;
  bool isBase64 = ReadPublicKeyBase64(text, given, error);
  Judged(isBase64, error);
  if (isBase64 && PublicKeyBase64(given) != text) std::abort();

  error.clear();
  SecretKeyFile secretKey;
  bool isSecret = ReadSecretKeyFile(text, secretKey, error);
  Judged(isSecret, error);
  if (isSecret) {
    SecretKeyFile again;
    if (!ReadSecretKeyFile(SecretKeyFileText(secretKey), again, error) || !Same(secretKey, again))
      std::abort();
  }

  error.clear();
  SignatureFile signature;
  bool isSignature = ReadSignatureFile(text, signature, error);
  Judged(isSignature, error);
  if (isSignature) {
    SignatureFile again;
    if (!ReadSignatureFile(SignatureFileText(signature), again, error) || !Same(signature, again))
      std::abort();
  }

  if (isPublic + isSecret + isSignature > 1) std::abort();
  return 0;
}
