#pragma once
// The login password is kept only as a salted, slow one-way hash (Argon2id
// through libsodium, in its own text form "$argon2id$..."): the stored value
// cannot be turned back into the password.

#include <QString>

namespace morvane {

// The password a new installation starts with.
inline constexpr char kDefaultPassword[] = "73190";

// A fresh stored form of `text` (a new random salt every call). Throws
// std::runtime_error when the hash cannot be made (out of memory).
QString HashPassword(const QString& text);

// True when `text` is the password whose stored form is `stored`. A stored
// value that is not such a hash (empty, or any other text) lets nothing in,
// and so does one that asks for more memory or passes than HashPassword uses:
// it is refused without being computed.
bool VerifyPassword(const QString& text, const QString& stored);

// The stored form of the default password, the default of the setting.
QString DefaultStoredPassword();

}  // namespace morvane
