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
};

std::vector<Attachment> Attachments();

// The host shutdown policy's and the on-event notifier's values from the option table.
policy::PolicyFlagValues PolicyFlagsFrom(const Options& options);

// Who the UPS is, from --ups-name, --ups-mfr, --ups-model, --ups-serial and --ups-location.
UpsIdentity IdentityFrom(const Options& options);

// Attaches every row in order; the first that fails ends the run (it has said why).
AttachHook AttachAll();

}  // namespace kestrin
