/*
 * Reads and checks the users file, and hashes and verifies passwords with PBKDF2-HMAC-SHA-256
 * built on Qt's HMAC. Load checks the file's permissions and size before Parse turns each line
 * into a NutUser, refusing the whole file at the first bad line. Every stored hash goes through
 * ParseHash, both when the file is parsed and when a password is checked, so a hash whose
 * iteration count is out of range never reaches Derive. BurnNutPasswordCheck spends one
 * derivation's time for a name that has no entry.
 */
#include "nut_users.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nut_variables.h"

namespace kestrin::nut {

namespace {

constexpr auto kScheme = QLatin1StringView("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// Bounds on a stored iteration count: a hostile or mistyped file must not make one check take
// minutes of a worker thread.
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 10'000'000;

struct ParsedHash {
  int iterations = 0;
  QByteArray salt;
  QByteArray key;
};

// Needs exactly four '$'-separated parts with the scheme first; "pbkdf2-sha256$60000$SALT$KEY"
// gives 60000 iterations. Any base64 error, a salt under 8 decoded bytes or a key that is not 32
// bytes refuses the hash.
std::optional<ParsedHash> ParseHash(const QString& stored) {
  const QStringList parts = stored.split(u'$');
  if (parts.size() != 4 || parts[0] != kScheme) return std::nullopt;
  bool ok = false;
  const int iterations = parts[1].toInt(&ok);
  if (!ok || iterations < kMinIterations || iterations > kMaxIterations) return std::nullopt;
  const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  const auto key = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!salt || !key || salt.decoded.size() < 8 || key.decoded.size() != kKeyBytes) return std::nullopt;
  return ParsedHash{iterations, salt.decoded, key.decoded};
}

// PBKDF2-HMAC-SHA-256 for one block, which is the whole key: the server needs nothing from a
// network library to check a password.
QByteArray Derive(const QByteArray& password, const QByteArray& salt, int iterations) {
  static_assert(kKeyBytes == 32, "one SHA-256 block");
  QMessageAuthenticationCode hmac(QCryptographicHash::Sha256, password);
  hmac.addData(salt);
  // Block index 1 as a 4-byte big-endian integer, appended to the salt for the first block; the
  // explicit length is needed because the literal begins with a zero byte.
  hmac.addData("\0\0\0\1", 4);
  QByteArray u = hmac.result();
  QByteArray key = u;
  // reset clears only the data and keeps the password as the HMAC key; each round's output is
  // XORed into the key, so the cost grows linearly with the count, and one iteration leaves the
  // key equal to the first block.
  for (int i = 1; i < iterations; ++i) {
    hmac.reset();
    hmac.addData(u);
    u = hmac.result();
    for (int b = 0; b < kKeyBytes; ++b) key[b] = static_cast<char>(key[b] ^ u[b]);
  }
  // Clears the last intermediate block before its buffer is released.
  u.fill('\0');
  return key;
}

// ORs the XOR of every byte pair instead of returning at the first difference, so for equal
// lengths the time does not depend on where the keys differ.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The words a users file may grant: the two special ones, or the name of a command the server
// offers.
bool IsKnownPermission(const QString& word) {
  return word == u"all" || word == u"upsmon" || FindNutCommand(word.toStdString()) != nullptr;
}

}  // namespace

bool NutUser::MayRun(const QString& command) const {
  return allowed.contains(QStringLiteral("all")) || allowed.contains(command);
}

bool NutUser::IsUpsmonPrimary() const { return allowed.contains(QStringLiteral("upsmon")); }

// Anchored pattern of 1 to 64 characters from the set, so an empty name, a space or a '$' fails.
bool IsValidNutUserName(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
  return re.match(name).hasMatch();
}

// A zero or negative count takes the default of 60000. The 16-byte salt is filled as four 32-bit
// words from the system generator. ParseHash later accepts only counts from 1000 to 10,000,000.
QString HashNutPassword(const QByteArray& password, int iterations) {
  if (iterations <= 0) iterations = kDefaultPbkdf2Iterations;
  QByteArray salt(kSaltBytes, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltBytes / 4);
  const QByteArray key = Derive(password, salt, iterations);
  return QStringLiteral("%1$%2$%3$%4")
      .arg(kScheme)
      .arg(iterations)
      .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

// A hash that ParseHash refuses gives false without any derivation.
bool VerifyNutPassword(const QByteArray& password, const QString& storedHash) {
  const auto parsed = ParseHash(storedHash);
  if (!parsed) return false;
  return SameBytes(Derive(password, parsed->salt, parsed->iterations), parsed->key);
}

// The salt is fixed because the result is thrown away; only likeHash's iteration count matters,
// with the default used when that hash is unreadable or empty.
void BurnNutPasswordCheck(const QByteArray& password, const QString& likeHash) {
  static const QByteArray salt = QByteArrayLiteral("kestrin-no-such-user");
  const auto like = ParseHash(likeHash);
  (void)Derive(password, salt, like ? like->iterations : kDefaultPbkdf2Iterations);
}

// An empty permission list is written as "-", which Parse reads back as no permissions.
QString FormatNutUserLine(const QString& name, const QString& passwordHash, const QStringList& allowed) {
  return QStringLiteral("%1 %2 %3").arg(name, passwordHash, allowed.isEmpty() ? QStringLiteral("-") : allowed.join(u','));
}

std::optional<NutUsers> NutUsers::Load(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("%1: cannot read the users file: %2").arg(path, file.errorString());
    // Typically made by root with --hash-password for a service that runs as its own user.
    struct stat st {};
    // The ownership hint is added only when the open failed and the file exists under an owner
    // other than the effective user.
    if (file.error() == QFileDevice::OpenError && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
        st.st_uid != ::geteuid()) {
      // getpwuid answers in one buffer of its own: each name is copied before the next lookup.
      const auto name = [](uid_t uid) {
        const passwd* pw = ::getpwuid(uid);
        return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
      };
      const QString owner = name(st.st_uid);
      const QString user = name(::geteuid());
      *error += QStringLiteral(" (it belongs to %1, and the monitor runs as %2); give it to the monitor's user, "
                               "keeping it readable by its owner only: chown %2: %3")
                    .arg(owner, user, path);
    }
    return std::nullopt;
  }
  // Any group or other bit, even execute, refuses the file; the owner's own bits are not checked.
  const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  if (file.permissions() & others) {
    *error = QStringLiteral("%1: the users file holds password hashes and must be readable by its owner only "
                            "(chmod 600 %1)")
                 .arg(path);
    return std::nullopt;
  }
  // Capped at 1 MiB before readAll takes the whole file into memory.
  constexpr qint64 kMaxFileSize = 1 << 20;
  if (file.size() > kMaxFileSize) {
    *error = QStringLiteral("%1: the users file is larger than 1 MiB").arg(path);
    return std::nullopt;
  }
  return Parse(file.readAll(), path, error);
}

// Error line numbers count from 1 and include blank and comment lines. Users keep the file's
// order, and any bad line fails the whole parse.
std::optional<NutUsers> NutUsers::Parse(const QByteArray& text, const QString& path, QString* error) {
  NutUsers users;
  const QList<QByteArray> lines = text.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = QString::fromUtf8(lines[i]).trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const auto fail = [&](const QString& what) {
      *error = QStringLiteral("%1:%2: %3").arg(path).arg(i + 1).arg(what);
      return std::nullopt;
    };
    // Splits on runs of whitespace after trimming, so a fourth word or a space inside the hash
    // gives more than three fields.
    const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")));
    if (fields.size() != 3)
      return fail(QStringLiteral("expected three fields: NAME HASH COMMANDS (COMMANDS is a comma-separated list, "
                                 "\"all\", \"upsmon\" or \"-\"), as kestrin --hash-password writes them"));
    NutUser user{fields[0], fields[1], {}};
    if (!IsValidNutUserName(user.name))
      return fail(QStringLiteral("a user name takes letters, digits, '.', '-' and '_' only"));
    // Duplicates are found by a linear Find over the users read so far.
    if (users.Find(user.name)) return fail(QStringLiteral("user %1 appears twice").arg(user.name));
    if (!ParseHash(user.passwordHash))
      return fail(QStringLiteral("the password hash of %1 is not a pbkdf2-sha256 hash; make one with "
                                 "kestrin --hash-password").arg(user.name));
    if (fields[2] != u"-") {
      // SkipEmptyParts drops the empty entries that doubled or trailing commas would leave.
      user.allowed = fields[2].split(u',', Qt::SkipEmptyParts);
      for (const QString& word : user.allowed)
        if (!IsKnownPermission(word))
          return fail(QStringLiteral("unknown command \"%1\"; known: %2, all, upsmon")
                          .arg(word, QString::fromStdString(OfferedCommandList())));
    }
    users.users_.push_back(std::move(user));
  }
  return users;
}

// Linear search returning the first match; names are unique because Parse refuses duplicates.
const NutUser* NutUsers::Find(const QString& name) const {
  for (const auto& u : users_)
    if (u.name == name) return &u;
  return nullptr;
}

}  // namespace kestrin::nut
