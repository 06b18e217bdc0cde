#pragma once
// The line between the subagent's logic and net-snmp, which lives in a module loaded only when
// --snmp-agentx is given: a monitor without SNMP maps none of net-snmp's libraries. Only
// virtual calls and header-only types cross it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mib_value.h"

namespace kestrin::snmp {

// What the session answers the master from; called on the subagent's thread only. `ups`: which
// UPS the request is about, by the context it came in (see kestrin_snmp_agentx_open).
class MibSource {
public:
    virtual ~MibSource() = default;
    // The instance at `oid`, or null.
    virtual const MibBinding* Get(std::size_t ups, const Oid& oid) = 0;
    // The first instance after `oid` under upsMIB, or null.
    virtual const MibBinding* Next(std::size_t ups, const Oid& oid) = 0;
    // Whether `oid` names an instance of an object served at all (noSuchInstance, else
    // noSuchObject).
    virtual bool Serves(const Oid& oid) = 0;
    // net-snmp's messages worth the operator's eye.
    virtual void Log(const char* line) = 0;
};

// One AgentX session with the master; made, used and destroyed on one thread.
class AgentxSession {
public:
    virtual ~AgentxSession() = default;
    // Answers the master until `wakeFd` is readable or `timeoutMs` has passed; keeps the session
    // up, opening it again after the master restarts.
    virtual void Step(int wakeFd, int timeoutMs) = 0;
    // sysUpTime of the agent, centiseconds.
    virtual uint32_t UpTicks() = 0;
    // A notification through the master: the trap's OID, then its objects.
    virtual void SendTrap(const Oid& trap, const std::vector<MibBinding>& objects) = 0;
};

}  // namespace kestrin::snmp

// The module's one entry point: null with a message in `error` on failure. `socket`: the
// master's AgentX socket, or empty for net-snmp's default. The UPS-MIB is registered in the
// default context for UPS 0, and once more per entry of `contexts`, in the context of that name
// for UPS i (none for a monitor of one UPS).
extern "C" kestrin::snmp::AgentxSession* kestrin_snmp_agentx_open(const char* socket, int pingSeconds,
                                                                  kestrin::snmp::MibSource* source,
                                                                  const char* const* contexts,
                                                                  std::size_t contextCount, char* error,
                                                                  std::size_t errorSize);
