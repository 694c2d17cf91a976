#pragma once

#include <QString>

// Worker passwords are kept as salted PBKDF2-HMAC-SHA256 digests:
//
//   "pbkdf2-sha256$<iterations>$<salt, Base64>$<digest, Base64>"
//
// with a random 16-byte salt and a 32-byte digest.

inline constexpr int WorkerPasswordIterations = 20000;

// Hashes a password with a fresh random salt. An empty password gives an empty text (no
// password set), so that an empty stored value matches only an empty password.
QString HashWorkerPassword(const QString& plain);

// True when plain is the password of the stored value. Comparison takes the same time whatever
// the position of the first differing byte.
//  - empty stored value: matches only an empty password;
//  - a value in the hash form above: the digest of plain must match;
//  - a malformed hash (known prefix, broken fields): never matches;
//  - any other text is a password kept in the clear by an older version of the program; it is
//    compared as it stands, and the caller should store it hashed after a successful login
//    (see IsWorkerPasswordHash).
bool VerifyWorkerPassword(const QString& plain, const QString& stored);

// True when stored is empty or in the hash form (nothing kept in the clear).
bool IsWorkerPasswordHash(const QString& stored);
