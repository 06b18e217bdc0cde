#pragma once

#include <vector>

#include "ups_access.h"

namespace kestrin::nut::testing {

// The monitor's side as the server sees it: readings set by the test, requests recorded.
class FakeUps : public UpsAccess {
 public:
  FakeUps() { readings = Healthy(); }
  UpsReadings Readings() const override { return readings; }
  void Request(UpsRequest r) override { requests.push_back(r); }

  static UpsReadings Healthy() {
    UpsReadings r;
    r.commOk = true;
    r.BV = 380;
    r.BI = 12;
    r.Vi = {230, 231, 229};
    r.Vo = {220, 221, 219};
    r.Io = {35, 47, 40};
    r.Fi = {50, 50, 50};
    r.Fo = {50, 50, 50};
    r.battAh = 65;
    r.upsKva = 20;
    r.inputOk = r.outOk = r.battOk = r.loadOk = r.tempOk = true;
    return r;
  }

  UpsReadings readings;
  std::vector<UpsRequest> requests;
};

}  // namespace kestrin::nut::testing
