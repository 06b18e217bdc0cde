/*
 * Tests password hashing and the users file. A stored hash is four $-separated fields: scheme,
 * iteration count, salt, digest. It verifies only when every field reads correctly and the digest
 * matches again. Parsing a users file gives entries with per-command rights and rejects malformed
 * lines by file and line number. Loading also refuses a file that anyone but its owner may read or
 * write.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "nut_users.h"

namespace kestrin::nut {
namespace {

// 1000 rounds keep each hash quick and still pass the iteration check that rejects 10.
constexpr int kFastIterations = 1000;

TEST(NutPassword, HashesAreSaltedAndVerify) {
  const QString a = HashNutPassword("correct horse", kFastIterations);
  const QString b = HashNutPassword("correct horse", kFastIterations);
  EXPECT_NE(a, b);  // a fresh salt each time
  // The iteration count is written into the hash, so verification can recompute it later.
  EXPECT_TRUE(a.startsWith("pbkdf2-sha256$1000$"));
  EXPECT_FALSE(a.contains("correct horse"));
  EXPECT_TRUE(VerifyNutPassword("correct horse", a));
  EXPECT_TRUE(VerifyNutPassword("correct horse", b));
  EXPECT_FALSE(VerifyNutPassword("correct hors", a));
  EXPECT_FALSE(VerifyNutPassword("", a));
  // When no count is given, kDefaultPbkdf2Iterations is used.
  EXPECT_TRUE(HashNutPassword("x").startsWith(QStringLiteral("pbkdf2-sha256$%1$").arg(kDefaultPbkdf2Iterations)));
}

TEST(NutPassword, VerifiesStandardPbkdf2FromOtherTools) {
  // Made with Python's hashlib.pbkdf2_hmac: users files written before stay valid.
  const QString stored = "pbkdf2-sha256$1000$MDEyMzQ1Njc4OWFiY2RlZg==$wL2Y1LwR+T/KTBTh6UpJP6W7XzaO7SC1S3f7cvzLfnE=";
  EXPECT_TRUE(VerifyNutPassword("op-pass", stored));
  EXPECT_FALSE(VerifyNutPassword("op-pasS", stored));
}

TEST(NutPassword, UnreadableHashesNeverVerify) {
  const QString good = HashNutPassword("pw", kFastIterations);
  // Reusing the good salt (parts[2]) and digest (parts[3]) lets each case spoil one thing only:
  // the scheme, an iteration count out of range, a truncated digest, a salt that is not base64, or
  // a fifth field.
  const QStringList parts = good.split('$');
  const QString cases[] = {
      "",
      "pw",
      "md5$1000$" + parts[2] + "$" + parts[3],
      "pbkdf2-sha256$10$" + parts[2] + "$" + parts[3],          // too few iterations
      "pbkdf2-sha256$99999999999$" + parts[2] + "$" + parts[3],  // too many
      "pbkdf2-sha256$1000$" + parts[2] + "$" + parts[3].left(10),
      "pbkdf2-sha256$1000$!!!$" + parts[3],
      good + "$extra",
  };
  for (const QString& c : cases) EXPECT_FALSE(VerifyNutPassword("pw", c)) << c.toStdString();
}

TEST(NutUsersFile, ParsesEntriesAndPermissions) {
  // A comment line, a blank line, surrounding spaces and a user with no rights must all parse.
  const QString text = "# users of the UPS server\n\n" +
                       FormatNutUserLine("op", HashNutPassword("a", kFastIterations), {"beeper.mute", "load.on"}) + "\n" +
                       "  " + FormatNutUserLine("root", HashNutPassword("b", kFastIterations), {"all"}) + "  \n" +
                       FormatNutUserLine("watch", HashNutPassword("c", kFastIterations), {});
  QString error;
  const auto users = NutUsers::Parse(text.toUtf8(), "users", &error);
  ASSERT_TRUE(users) << error.toStdString();
  ASSERT_EQ(users->Users().size(), 3u);
  EXPECT_TRUE(users->Find("op")->MayRun("beeper.mute"));
  EXPECT_FALSE(users->Find("op")->MayRun("load.off"));
  // "all" grants any command but not the upsmon role.
  EXPECT_TRUE(users->Find("root")->MayRun("shutdown.stayoff"));
  EXPECT_FALSE(users->Find("root")->IsUpsmonPrimary());
  EXPECT_FALSE(users->Find("watch")->MayRun("beeper.mute"));
  EXPECT_EQ(users->Find("nobody"), nullptr);
}

TEST(NutUsersFile, MalformedLinesAreNamedByLine) {
  const QString hash = HashNutPassword("a", kFastIterations);
  const std::pair<QString, QString> cases[] = {
      {"op " + hash, "users:1: expected three fields"},
      {"\nop " + hash + " beeper.mute extra", "users:2: expected three fields"},
      {"op plaintext-password beeper.mute", "users:1: the password hash of op is not"},
      {"o/p " + hash + " all", "users:1: a user name takes"},
      {"op " + hash + " beeper.mute,reboot", "users:1: unknown command \"reboot\""},
      {"op " + hash + " all\nop " + hash + " all", "users:2: user op appears twice"},
  };
  for (const auto& [text, message] : cases) {
    QString error;
    EXPECT_FALSE(NutUsers::Parse(text.toUtf8(), "users", &error)) << text.toStdString();
    EXPECT_TRUE(error.startsWith(message)) << error.toStdString();
    // No error message may echo a hash or the text given as a password.
    EXPECT_FALSE(error.contains(hash)) << error.toStdString();
    EXPECT_FALSE(error.contains("plaintext-password")) << error.toStdString();
  }
}

TEST(NutUsersFile, RefusedUnlessOnlyItsOwnerCanReadIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("users");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(FormatNutUserLine("op", HashNutPassword("a", kFastIterations), {"all"}).toUtf8());
  f.close();
  const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  // Any group or other bit refuses the file. Owner read alone is accepted.
  const std::pair<QFileDevice::Permissions, bool> cases[] = {
      {owner, true},
      {QFileDevice::ReadOwner, true},
      {owner | QFileDevice::ReadGroup, false},
      {owner | QFileDevice::ReadOther, false},
      {owner | QFileDevice::WriteOther, false},
  };
  for (const auto& [permissions, accepted] : cases) {
    ASSERT_TRUE(QFile::setPermissions(path, permissions));
    QString error;
    EXPECT_EQ(NutUsers::Load(path, &error).has_value(), accepted) << int(permissions);
    if (!accepted) {
      EXPECT_TRUE(error.contains("chmod 600")) << error.toStdString();
    }
  }
  QString error;
  // A missing file's error names its path.
  EXPECT_FALSE(NutUsers::Load(dir.filePath("missing"), &error));
  EXPECT_TRUE(error.contains("missing")) << error.toStdString();
}

}  // namespace
}  // namespace kestrin::nut
