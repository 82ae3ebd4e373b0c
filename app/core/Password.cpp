#include "app/core/Password.h"

#include <sodium.h>

#include <QRegularExpression>

#include <mutex>
#include <stdexcept>

namespace morvane {

namespace {

void initSodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    });
}

// The stored form of "73190", made once with the same limits as HashPassword.
constexpr char kDefaultStored[] =
    "$argon2id$v=19$m=65536,t=2,p=1$k6+YDaga1SQQPVQy3RUG8g$xpxWZBhhQawlOSnfnYAbMb+0BN3FmqOQ459kK44h20w";

// True when the stored hash asks for no more memory and no more passes than
// the hashes this program makes. Checking a dearer one would let an edited
// settings file make every login take seconds and gigabytes.
bool affordable(const QString& stored) {
    static const QRegularExpression params(
        QStringLiteral(R"(^\$argon2id\$v=19\$m=(\d{1,10}),t=(\d{1,10}),p=(\d{1,10})\$)"));
    const QRegularExpressionMatch m = params.match(stored);
    if (!m.hasMatch()) return false;
    const qulonglong memoryKiB = m.captured(1).toULongLong();
    const qulonglong passes = m.captured(2).toULongLong();
    return memoryKiB <= crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024 && passes <= crypto_pwhash_OPSLIMIT_INTERACTIVE;
}

}  // namespace

QString HashPassword(const QString& text) {
    initSodium();
    const QByteArray pw = text.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("the password could not be stored (out of memory)");
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString& text, const QString& stored) {
    // Only Argon2id hashes of our own form; anything else, including a value
    // too long to be one, is refused before libsodium sees it.
    const QByteArray hash = stored.toLatin1();
    if (!stored.startsWith(QLatin1String(crypto_pwhash_argon2id_STRPREFIX)) ||
        hash.size() >= static_cast<qsizetype>(crypto_pwhash_STRBYTES) || hash.contains('\0') || !affordable(stored))
        return false;
    initSodium();
    const QByteArray pw = text.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), pw.constData(), static_cast<unsigned long long>(pw.size())) ==
           0;
}

QString DefaultStoredPassword() { return QString::fromLatin1(kDefaultStored); }

}  // namespace morvane
