// The AgentX subagent over net-snmp's agent library. net-snmp keeps global state and is not
// thread-safe: everything here runs on the subagent's one thread, and a process has at most
// one session.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <sys/select.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "agentx_session.h"

namespace kestrin::snmp {
namespace {

constexpr const char* kAppName = "kestrin";
MibSource* gSource = nullptr;

Oid FromNetSnmp(const oid* name, std::size_t length) { return Oid(name, name + length); }

std::vector<oid> ToNetSnmp(const Oid& in) { return std::vector<oid>(in.begin(), in.end()); }

void SetValue(netsnmp_variable_list* vb, const MibValue& v)
{
    switch (v.syntax) {
    case MibSyntax::Integer: {
        const long n = static_cast<long>(v.number);
        snmp_set_var_typed_value(vb, ASN_INTEGER, &n, sizeof n);
        break;
    }
    case MibSyntax::Gauge:
    case MibSyntax::TimeTicks: {
        const u_long n = static_cast<u_long>(v.number);
        snmp_set_var_typed_value(vb, v.syntax == MibSyntax::Gauge ? ASN_GAUGE : ASN_TIMETICKS, &n, sizeof n);
        break;
    }
    case MibSyntax::OctetString:
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, v.text.data(), v.text.size());
        break;
    case MibSyntax::ObjectId: {
        const std::vector<oid> o = ToNetSnmp(v.oid);
        snmp_set_var_typed_value(vb, ASN_OBJECT_ID, o.data(), o.size() * sizeof(oid));
        break;
    }
    }
}

int Handle(netsnmp_mib_handler* handler, netsnmp_handler_registration*, netsnmp_agent_request_info* info,
           netsnmp_request_info* requests)
{
    // The registration of the context the request came in knows its UPS.
    const auto ups = reinterpret_cast<std::uintptr_t>(handler->myvoid);
    for (netsnmp_request_info* req = requests; req; req = req->next) {
        if (req->processed)
            continue;
        netsnmp_variable_list* vb = req->requestvb;
        const Oid asked = FromNetSnmp(vb->name, vb->name_length);
        switch (info->mode) {
        case MODE_GET:
            if (const MibBinding* b = gSource->Get(ups, asked))
                SetValue(vb, b->value);
            else
                netsnmp_set_request_error(info, req, gSource->Serves(asked) ? SNMP_NOSUCHINSTANCE : SNMP_NOSUCHOBJECT);
            break;
        case MODE_GETNEXT:
            // Left unanswered past the last instance: the master walks on to the next subtree.
            // An inclusive range (the master entering the subtree) may start at an instance.
            if (const MibBinding* b = req->inclusive ? gSource->Get(ups, asked) : nullptr; b || (b = gSource->Next(ups, asked))) {
                const std::vector<oid> o = ToNetSnmp(b->oid);
                snmp_set_var_objid(vb, o.data(), o.size());
                SetValue(vb, b->value);
            }
            break;
        default:
            // Every write: commands stay with the faces that check logins.
            netsnmp_set_request_error(info, req, SNMP_ERR_NOTWRITABLE);
            break;
        }
    }
    return SNMP_ERR_NOERROR;
}

int LogMessage(int, int, void* server, void*)
{
    const auto* message = static_cast<const snmp_log_message*>(server);
    if (!message || !message->msg || message->priority > LOG_NOTICE || !gSource)
        return 0;
    std::string line = message->msg;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // With no MIB files to read (it names nothing by text), net-snmp still asks for its list.
    if (line.empty() || line.starts_with("Cannot find module") || line.starts_with("MIB search path"))
        return 0;
    gSource->Log(line.c_str());
    return 0;
}

class NetSnmpSession final : public AgentxSession {
public:
    ~NetSnmpSession() override
    {
        // Closes the session: the master drops the registration at once, so nothing stale
        // answers for a monitor that is gone.
        snmp_shutdown(kAppName);
        gSource = nullptr;
    }

    void Step(int wakeFd, int timeoutMs) override
    {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(wakeFd, &fds);
        int numfds = wakeFd + 1;
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        int block = 0;
        snmp_select_info(&numfds, &fds, &tv, &block);
        const int n = select(numfds, &fds, nullptr, nullptr, &tv);
        if (n > 0)
            snmp_read(&fds);
        else if (n == 0)
            snmp_timeout();
        run_alarms();
        netsnmp_check_outstanding_agent_requests();
    }

    uint32_t UpTicks() override { return static_cast<uint32_t>(netsnmp_get_agent_uptime()); }

    void SendTrap(const Oid& trap, const std::vector<MibBinding>& objects) override
    {
        static const oid kTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
        netsnmp_variable_list* vars = nullptr;
        const std::vector<oid> t = ToNetSnmp(trap);
        snmp_varlist_add_variable(&vars, kTrapOid, OID_LENGTH(kTrapOid), ASN_OBJECT_ID,
                                  reinterpret_cast<const u_char*>(t.data()), t.size() * sizeof(oid));
        for (const MibBinding& b : objects) {
            const std::vector<oid> name = ToNetSnmp(b.oid);
            netsnmp_variable_list* vb = snmp_varlist_add_variable(&vars, name.data(), name.size(), ASN_NULL, nullptr, 0);
            if (vb)
                SetValue(vb, b.value);
        }
        send_v2trap(vars);
        snmp_free_varbind(vars);
    }
};

}  // namespace
}  // namespace kestrin::snmp

extern "C" __attribute__((visibility("default"))) kestrin::snmp::AgentxSession* kestrin_snmp_agentx_open(
    const char* socket, int pingSeconds, kestrin::snmp::MibSource* source, const char* const* contexts,
    std::size_t contextCount, char* error, std::size_t errorSize)
{
    using namespace kestrin::snmp;
    if (errorSize > 0)
        error[0] = '\0';
    if (gSource) {
        std::snprintf(error, errorSize, "one AgentX session per process");
        return nullptr;
    }
    gSource = source;
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, LogMessage, nullptr);
    snmp_enable_calllog();
    // A subagent of the system's snmpd: no configuration or state files of its own, no MIB files
    // (it names nothing by text), and no SIGALRM in a process with other threads.
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIBDIRS, "");
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_ERRORS, 0);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, pingSeconds);
    if (socket && *socket)
        netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, socket);
    if (init_agent(kAppName) != 0) {
        std::snprintf(error, errorSize, "net-snmp's agent library did not start");
        gSource = nullptr;
        return nullptr;
    }
    // The first UPS in the default context, where a manager that names no context looks; then
    // every UPS in its own. The master forwards each context's requests to its registration.
    const auto registerIn = [](const char* context, std::uintptr_t ups) {
        static const oid kUpsMib[] = {1, 3, 6, 1, 2, 1, 33};
        netsnmp_handler_registration* reg =
            netsnmp_create_handler_registration("upsMIB", Handle, kUpsMib, OID_LENGTH(kUpsMib), HANDLER_CAN_RONLY);
        if (!reg)
            return false;
        reg->handler->myvoid = reinterpret_cast<void*>(ups);
        if (context && *context)
            reg->contextName = strdup(context);
        return netsnmp_register_handler(reg) == MIB_REGISTERED_OK;
    };
    bool registered = registerIn(nullptr, 0);
    for (std::size_t i = 0; i < contextCount && registered; ++i) {
        registered = registerIn(contexts[i], i);
        if (!registered)
            std::snprintf(error, errorSize, "could not register the UPS-MIB subtree in the context %s", contexts[i]);
    }
    if (!registered) {
        if (!*error)
            std::snprintf(error, errorSize, "could not register the UPS-MIB subtree");
        snmp_shutdown(kAppName);
        gSource = nullptr;
        return nullptr;
    }
    // Opens the session; with the master not up yet, the ping opens it later.
    init_snmp(kAppName);
    return new NetSnmpSession;
}
