#pragma once

#include <QString>

// Worker passwords are kept as argon2id hashes in libsodium's text form
// ("$argon2id$v=19$m=...,t=...,p=1$<salt>$<digest>", at most 127 characters, so it fits
// Worker.pwd), with a fresh random salt for every hash.

// The cost of new hashes. Interactive is the program's setting (libsodium's interactive limits);
// Minimal is for test suites, where hundreds of hashes would otherwise take minutes. A stored
// hash carries its own cost, so verification works whatever the current setting.
enum class TPasswordHashCost { Interactive, Minimal };
void SetWorkerPasswordHashCost(TPasswordHashCost cost);
TPasswordHashCost WorkerPasswordHashCost();

// Hashes a password with a fresh random salt. An empty password gives an empty text (no
// password set), so that an empty stored value matches only an empty password. Raises
// std::runtime_error when the hash cannot be computed (out of memory).
QString HashWorkerPassword(const QString& plain);

// True when plain is the password of the stored value.
//  - empty stored value: matches only an empty password;
//  - an argon2id hash: checked by libsodium (constant-time comparison of the digests);
//  - a PBKDF2 hash of an earlier version of this program ("pbkdf2-sha256$..."): checked as
//    such, so that existing stores still log in; the caller then stores a new hash;
//  - a malformed hash (known prefix, broken fields): never matches;
//  - any other text is a password kept in the clear by an older version of the program; it is
//    compared as it stands (constant time), and the caller should store it hashed after a
//    successful login (see WorkerPasswordNeedsRehash).
bool VerifyWorkerPassword(const QString& plain, const QString& stored);

// True when stored is empty or an argon2id hash (nothing kept in the clear).
bool IsWorkerPasswordHash(const QString& stored);

// True when a stored value that just matched should be replaced by a new hash: a clear
// password, an earlier PBKDF2 hash, or an argon2id hash weaker than the current cost.
bool WorkerPasswordNeedsRehash(const QString& stored);
