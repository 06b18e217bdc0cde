#pragma once
// What else must happen when the monitor's own policy shuts this host down. The policy knows
// nothing of who watches the UPS through the monitor; each feature that must act first (tell
// its clients, say goodbye) registers a step here, and the policy runs whatever is registered.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestrin {

class HostShutdownHooks {
public:
    // Starts the step; it calls `done` once finished. Past `bound` the shutdown goes on
    // without it: a step must never keep the host up through an outage.
    using Start = std::function<void(std::function<void()> done)>;
    struct Step {
        std::string name;
        std::chrono::milliseconds bound;
        Start start;
    };

    void AddBeforeShutdown(Step step);
    // The host shutdown episode ended with this host still up (the command failed and mains
    // are back): whatever a step announced for the shutdown is to be taken back.
    void AddEpisodeOver(std::function<void()> notice);

    // Runs the steps in order of registration, then `then`; at once when there are none.
    void RunBeforeShutdown(std::function<void()> then);
    void EpisodeOver();

private:
    std::vector<Step> steps_;
    std::vector<std::function<void()>> episodeOver_;
};

}  // namespace kestrin
