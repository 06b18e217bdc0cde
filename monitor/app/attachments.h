#pragma once
// Features that hang off a running monitor, whichever front end runs it: the network UPS
// server today, and whatever else watches the core (files, policies, notifications). A new
// feature is one more row of the table in attachments.cpp.
#include <vector>

#include "core/ups_readings.h"
#include "headless.h"
#include "policy_options.h"

namespace kestrin {

struct Attachment {
    const char* name;
    AttachHook attach;
    // Where the process watches several UPSes: hung off each of them, off the first only (a
    // face that serves one UPS so far), or once off all of them by `room`.
    enum class Several { EachUps, FirstUps, Room };
    Several several = Several::EachUps;
    RoomAttachHook room = {};
    // With FirstUps: the flag that asks for the feature, and what to call it when saying that
    // it serves the first UPS only; none when that goes without saying.
    const char* askedBy = nullptr;
    const char* what = nullptr;
};

std::vector<Attachment> Attachments();

// The host shutdown policy's and the on-event notifier's values from the option table.
policy::PolicyFlagValues PolicyFlagsFrom(const Options& options);

// Who the UPS is, from --ups-name, --ups-mfr, --ups-model, --ups-serial, --ups-location and
// --ups-firmware.
UpsIdentity IdentityFrom(const Options& options);

// Attaches every row in order; the first that fails ends the run (it has said why).
AttachHook AttachAll();
// The same for several UPSes, row by row as each row says.
RoomAttachHook AttachAllOfSeveral();

}  // namespace kestrin
