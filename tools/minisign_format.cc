#include "tools/minisign_format.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::string_view CommentPrefix = "untrusted comment: ";
constexpr std::string_view TrustedPrefix = "trusted comment: ";

// The decoded sizes of the three kinds' base64 lines.
constexpr size_t PublicKeyLineBytes = 2 + KeyIdBytes + PublicKeyBytes;
constexpr size_t SecretKeyLineBytes = 2 + 2 + 2 + SaltBytes + 8 + 8 + SealedBytes;
constexpr size_t SignatureLineBytes = 2 + KeyIdBytes + SignatureBytes;
// Room for the longest of them, and a little more to tell a longer line.
constexpr size_t LineRoom = 192;

enum class Kind { PublicKey, SecretKey, Signature };

const char* Name(Kind kind) {
  switch (kind) {
    case Kind::PublicKey:
      return "public key";
    case Kind::SecretKey:
      return "secret key";
    case Kind::Signature:
      return "signature";
  }
  return "";
}

// The first four lines; the text past them is not read (minisign reads no
// further either). The CRs before a line's LF are no part of it.
struct Lines {
  std::string_view line[4];
  int count = 0;
  bool zeroByte = false;
};

Lines Split(std::string_view text) {
  Lines lines;
  size_t at = 0;
  while (lines.count < 4 && at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) lines.zeroByte = true;
    lines.line[lines.count++] = line;
    at = end + 1;
  }
  return lines;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// What a file is whose first line is no minisign comment, when its first
// line tells: "an OpenSSH private key".
std::string WhatItIs(std::string_view first) {
  if (StartsWith(first, "-----BEGIN OPENSSH PRIVATE KEY-----")) return "an OpenSSH private key";
  if (StartsWith(first, "ssh-") || StartsWith(first, "ecdsa-sha2-") ||
      StartsWith(first, "sk-ssh-") || StartsWith(first, "sk-ecdsa-"))
    return "an OpenSSH public key";
  if (StartsWith(first, "-----BEGIN PGP ")) return "an OpenPGP file";
  if (StartsWith(first, "-----BEGIN ")) return "a PEM file";
  return "";
}

// Two bytes of a field, for a message: printable as they are, others as
// \xNN.
std::string Shown(const uint8_t* bytes) {
  std::string out = "\"";
  for (int i = 0; i < 2; ++i) {
    uint8_t b = bytes[i];
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out += static_cast<char>(b);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out + "\"";
}

bool FromBase64(std::string_view text, uint8_t (&out)[LineRoom], size_t& size) {
  size = 0;
  if (text.empty() || text.size() > (LineRoom / 3 + 1) * 4) return false;
  // libsodium 1.0.18 takes some bytes above 127 for letters of the alphabet.
  for (char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
          c == '/' || c == '='))
      return false;
  return sodium_base642bin(out, sizeof out, text.data(), text.size(), nullptr, &size, nullptr,
                           sodium_base64_VARIANT_ORIGINAL) == 0;
}

std::string ToBase64(const uint8_t* bytes, size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // its terminating zero
  return out;
}

// The kind of file a decoded line of `size` bytes comes from, as a phrase;
// empty when no kind has that size.
std::string KindOfSize(size_t size) {
  if (size == PublicKeyLineBytes) return "a minisign public key";
  if (size == SecretKeyLineBytes) return "a minisign secret key";
  if (size == SignatureLineBytes) return "a minisign signature";
  return "";
}

// The comment line and the base64 line that every kind begins with: the
// comment's text and the decoded bytes, which must be `expected` long.
bool ReadHead(const Lines& lines, Kind kind, size_t expected, std::string& comment,
              uint8_t (&bytes)[LineRoom], std::string& error) {
  std::string not_ = std::string(", not a minisign ") + Name(kind);
  if (lines.count == 0) {
    error = "is empty" + not_;
    return false;
  }
  if (lines.zeroByte) {
    error = std::string("holds a zero byte: not a minisign ") + Name(kind);
    return false;
  }
  if (!StartsWith(lines.line[0], CommentPrefix)) {
    std::string what = WhatItIs(lines.line[0]);
    error = what.empty() ? std::string("is not a minisign ") + Name(kind) +
                               " (its first line is not \"untrusted comment: ...\")"
                         : "is " + what + not_;
    return false;
  }
  comment = std::string(lines.line[0].substr(CommentPrefix.size()));
  if (lines.count < 2 || lines.line[1].empty()) {
    error = std::string("is cut short: nothing follows its comment line (not a whole minisign ") +
            Name(kind) + ")";
    return false;
  }
  size_t size = 0;
  const char* line = kind == Kind::Signature ? "signature line" : "key line";
  if (!FromBase64(lines.line[1], bytes, size)) {
    error = std::string("is damaged: its ") + line + " is not base64 (not a whole minisign " +
            Name(kind) + ")";
    return false;
  }
  if (size != expected) {
    std::string other = KindOfSize(size);
    if (!other.empty())
      error = "is " + other + ", not a " + Name(kind);
    else
      error = std::string("is damaged: its ") + line + " holds " + std::to_string(size) +
              " bytes, not the " + std::to_string(expected) + " of a minisign " + Name(kind) +
              " (cut short?)";
    return false;
  }
  return true;
}

uint64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void PutLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool FromKeyLine(const uint8_t (&bytes)[LineRoom], PublicKey& key, std::string& error) {
  if (std::memcmp(bytes, "Ed", 2) != 0) {
    error = "uses the signature algorithm " + Shown(bytes) + ", not minisign's Ed25519 (\"Ed\")";
    return false;
  }
  std::memcpy(key.keyId, bytes + 2, KeyIdBytes);
  std::memcpy(key.key, bytes + 2 + KeyIdBytes, PublicKeyBytes);
  return true;
}

}  // namespace

bool ReadPublicKeyFile(std::string_view text, PublicKey& key, std::string& error) {
  uint8_t bytes[LineRoom];
  std::string comment;
  return ReadHead(Split(text), Kind::PublicKey, PublicKeyLineBytes, comment, bytes, error) &&
         FromKeyLine(bytes, key, error);
}

bool ReadPublicKeyBase64(std::string_view base64, PublicKey& key, std::string& error) {
  uint8_t bytes[LineRoom];
  size_t size = 0;
  if (!FromBase64(base64, bytes, size)) {
    error = "is not base64, not a minisign public key";
    return false;
  }
  if (size != PublicKeyLineBytes) {
    std::string other = KindOfSize(size);
    error = other.empty() ? "holds " + std::to_string(size) +
                                " bytes, not the 42 of a minisign public key (cut short?)"
                          : "is " + other + ", not a minisign public key";
    return false;
  }
  return FromKeyLine(bytes, key, error);
}

bool ReadSecretKeyFile(std::string_view text, SecretKeyFile& key, std::string& error) {
  uint8_t bytes[LineRoom];
  if (!ReadHead(Split(text), Kind::SecretKey, SecretKeyLineBytes, key.comment, bytes, error))
    return false;
  const uint8_t* p = bytes;
  if (std::memcmp(p, "Ed", 2) != 0) {
    error = "uses the signature algorithm " + Shown(p) + ", not minisign's Ed25519 (\"Ed\")";
    return false;
  }
  const uint8_t* kdf = p + 2;
  if (std::memcmp(kdf, "Sc", 2) != 0 && (kdf[0] != 0 || kdf[1] != 0)) {
    error = "uses the key derivation " + Shown(kdf) + ", not scrypt (\"Sc\") nor none";
    return false;
  }
  key.encrypted = kdf[0] != 0;
  const uint8_t* checksum = p + 4;
  if (std::memcmp(checksum, "B2", 2) != 0) {
    error = "uses the checksum " + Shown(checksum) + ", not BLAKE2b (\"B2\")";
    return false;
  }
  p += 6;
  std::memcpy(key.salt, p, SaltBytes);
  p += SaltBytes;
  key.opsLimit = Le64(p);
  key.memLimit = Le64(p + 8);
  p += 16;
  // Within scrypt's limits, or the derivation could run for days.
  if (key.encrypted && (key.opsLimit > crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_MAX ||
                        key.memLimit > crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_MAX)) {
    error = "asks for a key derivation beyond scrypt's limits (opslimit " +
            std::to_string(key.opsLimit) + ", memlimit " + std::to_string(key.memLimit) + ")";
    return false;
  }
  std::memcpy(key.sealed, p, SealedBytes);
  sodium_memzero(bytes, sizeof bytes);
  return true;
}

bool ReadSignatureFile(std::string_view text, SignatureFile& signature, std::string& error) {
  Lines lines = Split(text);
  uint8_t bytes[LineRoom];
  if (!ReadHead(lines, Kind::Signature, SignatureLineBytes, signature.untrustedComment, bytes,
                error))
    return false;
  if (std::memcmp(bytes, "ED", 2) == 0) {
    signature.prehashed = true;
  } else if (std::memcmp(bytes, "Ed", 2) == 0) {
    signature.prehashed = false;
  } else {
    error = "uses the signature algorithm " + Shown(bytes) +
            ", not minisign's Ed25519 (\"ED\", or \"Ed\" of old)";
    return false;
  }
  std::memcpy(signature.keyId, bytes + 2, KeyIdBytes);
  std::memcpy(signature.signature, bytes + 2 + KeyIdBytes, SignatureBytes);
  if (lines.count < 3) {
    error = "is cut short: it has no trusted comment (signify's signatures have none)";
    return false;
  }
  if (!StartsWith(lines.line[2], TrustedPrefix)) {
    error = "is damaged: its third line is not \"trusted comment: ...\"";
    return false;
  }
  signature.trustedComment = std::string(lines.line[2].substr(TrustedPrefix.size()));
  size_t size = 0;
  if (lines.count < 4 || lines.line[3].empty()) {
    error = "is cut short: the signature of its trusted comment is missing";
    return false;
  }
  if (!FromBase64(lines.line[3], bytes, size) || size != SignatureBytes) {
    error = "is damaged: the signature of its trusted comment is not 64 bytes of base64";
    return false;
  }
  std::memcpy(signature.globalSignature, bytes, SignatureBytes);
  return true;
}

std::string PublicKeyBase64(const PublicKey& key) {
  uint8_t bytes[PublicKeyLineBytes];
  std::memcpy(bytes, "Ed", 2);
  std::memcpy(bytes + 2, key.keyId, KeyIdBytes);
  std::memcpy(bytes + 2 + KeyIdBytes, key.key, PublicKeyBytes);
  return ToBase64(bytes, sizeof bytes);
}

std::string PublicKeyFileText(const PublicKey& key) {
  return std::string(CommentPrefix) + "zendrak public key " + KeyIdText(key.keyId) + "\n" +
         PublicKeyBase64(key) + "\n";
}

std::string SecretKeyFileText(const SecretKeyFile& key) {
  uint8_t bytes[SecretKeyLineBytes];
  uint8_t* p = bytes;
  std::memcpy(p, "Ed", 2);
  if (key.encrypted)
    std::memcpy(p + 2, "Sc", 2);
  else
    p[2] = p[3] = 0;
  std::memcpy(p + 4, "B2", 2);
  p += 6;
  std::memcpy(p, key.salt, SaltBytes);
  p += SaltBytes;
  PutLe64(p, key.opsLimit);
  PutLe64(p + 8, key.memLimit);
  p += 16;
  std::memcpy(p, key.sealed, SealedBytes);
  std::string text =
      std::string(CommentPrefix) + key.comment + "\n" + ToBase64(bytes, sizeof bytes) + "\n";
  sodium_memzero(bytes, sizeof bytes);
  return text;
}

std::string SignatureFileText(const SignatureFile& signature) {
  uint8_t bytes[SignatureLineBytes];
  std::memcpy(bytes, signature.prehashed ? "ED" : "Ed", 2);
  std::memcpy(bytes + 2, signature.keyId, KeyIdBytes);
  std::memcpy(bytes + 2 + KeyIdBytes, signature.signature, SignatureBytes);
  return std::string(CommentPrefix) + signature.untrustedComment + "\n" +
         ToBase64(bytes, sizeof bytes) + "\n" + std::string(TrustedPrefix) +
         signature.trustedComment + "\n" +
         ToBase64(signature.globalSignature, sizeof signature.globalSignature) + "\n";
}

std::string KeyIdText(const uint8_t (&keyId)[KeyIdBytes]) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(Le64(keyId)));
  return text;
}

bool CheckCommentLine(std::string_view comment, size_t limit, std::string& error) {
  if (comment.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    error = "holds a line break or a zero byte; a comment is one line";
    return false;
  }
  if (comment.size() > limit) {
    error = "is " + std::to_string(comment.size()) + " bytes long; minisign reads at most " +
            std::to_string(limit);
    return false;
  }
  return true;
}
