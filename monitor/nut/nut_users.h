#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestrin::nut {

// One entry of the users file: a name, a salted PBKDF2 hash (never the password) and what the
// user may do: instant command names, "all" for every command, "upsmon" for PRIMARY and FSD.
struct NutUser {
  QString name;
  QString passwordHash;  // "pbkdf2-sha256$ITERATIONS$SALT$KEY", salt and key in base64
  QStringList allowed;

  bool MayRun(const QString& command) const;
  bool IsUpsmonPrimary() const;
};

class NutUsers {
 public:
  // Refuses a file that anyone but its owner may read or write; the error names the file
  // (and the line, for a malformed entry) and never echoes a hash.
  static std::optional<NutUsers> Load(const QString& path, QString* error);
  static std::optional<NutUsers> Parse(const QByteArray& text, const QString& path, QString* error);

  const NutUser* Find(const QString& name) const;
  // Any user's hash, for BurnNutPasswordCheck; empty when there are no users.
  QString AnyHash() const { return users_.empty() ? QString() : users_.front().passwordHash; }
  const std::vector<NutUser>& Users() const { return users_; }

 private:
  std::vector<NutUser> users_;
};

// A new stored form of password: fresh random salt each time.
QString HashNutPassword(const QByteArray& password, int iterations = 0);
// Constant-time comparison of the derived key; false for a hash it cannot read.
bool VerifyNutPassword(const QByteArray& password, const QString& storedHash);
// Runs a derivation as costly as a check against `likeHash` (a real user's), so an unknown user
// takes as long as a known one and a client cannot probe names by timing.
void BurnNutPasswordCheck(const QByteArray& password, const QString& likeHash);

// The users-file line for an entry; the caller appends it.
QString FormatNutUserLine(const QString& name, const QString& passwordHash, const QStringList& allowed);
// A user name fit for the file and the protocol: letters, digits, '.', '-', '_'.
bool IsValidNutUserName(const QString& name);

constexpr int kDefaultPbkdf2Iterations = 60000;

}  // namespace kestrin::nut
