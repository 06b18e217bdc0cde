// Arbitrary text through the simulator's scenario parser, then the parsed steps through the
// simulator itself, since a step that parses is one the simulator will play.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "scenario.h"
#include "ups_simulator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = upssim::ParseScenario(text);
    if (const auto* error = std::get_if<upssim::ScenarioError>(&parsed)) {
        if (error->line < 1 || error->message.empty())
            __builtin_trap();
        return 0;
    }
    const upssim::Scenario& scenario = std::get<upssim::Scenario>(parsed);
    double last = 0;
    for (const upssim::Step& step : scenario.steps) {
        if (step.at < last || step.line < 1)
            __builtin_trap();
        last = step.at;
    }
    upssim::UpsSimulator sim(scenario);
    double now = 0;
    for (const upssim::Step& step : scenario.steps) {
        now = step.at;
        const auto unasked = sim.Advance(now);
        if (unasked.bytes.size() > 1024 * scenario.steps.size())
            __builtin_trap();
        const auto reply = sim.Receive(0x75, now);
        // A reply is a frame, give or take the one byte of a deliberate fault, or silence.
        if (!reply.empty() && (reply.size() < 48 || reply.size() > 50))
            __builtin_trap();
    }
    if (!sim.Finished() && !scenario.steps.empty())
        __builtin_trap();
    return 0;
}
