// Feeds arbitrary client input, split into lines, through the parser and the dispatcher of a
// session that has a user, a stale-or-fresh UPS (or three, one of them stale) and TLS on offer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "nut_line.h"
#include "nut_session.h"
#include "nut_users.h"

namespace {

using namespace kestrin::nut;

class FuzzUps : public UpsAccess {
 public:
  UpsReadings Readings() const override { return readings; }
  void Request(UpsRequest) override { ++requests; }
  UpsReadings readings;
  int requests = 0;
};

const NutUsers& Users() {
  static const NutUsers users = [] {
    QString error;
    const QString line = FormatNutUserLine("op", HashNutPassword("pw", 1000), {"all", "upsmon"});
    return *NutUsers::Parse(line.toUtf8(), "users", &error);
  }();
  return users;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzUps ups;
  // The first byte picks the UPS's state and the peer, the rest is the conversation.
  ups.readings.commOk = data[0] & 1;
  ups.readings.inputOk = data[0] & 2;
  ups.readings.battOk = data[0] & 4;
  NutSharedState shared;
  NutSessionConfig config;
  config.tlsAvailable = data[0] & 8;
  // Three UPSes share the counts by position: what one session adds it must take back from the
  // same one.
  FuzzUps second, third;
  second.readings = ups.readings;
  third.readings.commOk = !ups.readings.commOk;
  if (data[0] & 32) config.ups = {{"ups", "first"}, {"b", "second"}, {"c", "third"}};
  auto session =
      data[0] & 32
          ? std::make_unique<NutSession>(config, std::vector<UpsAccess*>{&ups, &second, &third}, &Users(), shared,
                                         "198.51.100.1", data[0] & 16)
          : std::make_unique<NutSession>(config, ups, &Users(), shared, "198.51.100.1", data[0] & 16);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    (void)SplitNutLine(line);
    const NutReply reply = HandleLineNow(*session, &Users(), line);
    // Every reply is whole lines; an empty one would leave the client waiting for ever.
    if (reply.text.empty() || reply.text.back() != '\n') __builtin_trap();
    if (reply.close) break;
    if (reply.startTls) session->SetEncrypted();
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (shared.numLogins < 0) __builtin_trap();
  // Gone, the session leaves no login behind on any UPS.
  session.reset();
  if (shared.numLogins != 0) __builtin_trap();
  for (const NutUpsShared& u : shared.ups)
    if (u.numLogins != 0 || !u.loginsByPeer.empty()) __builtin_trap();
  return 0;
}
