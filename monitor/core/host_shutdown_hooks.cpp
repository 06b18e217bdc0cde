#include "host_shutdown_hooks.h"

#include <QTimer>

#include <memory>
#include <utility>

namespace kestrin {

namespace {

using Steps = std::vector<HostShutdownHooks::Step>;

void RunFrom(std::shared_ptr<const Steps> steps, size_t index, std::function<void()> then)
{
    if (index >= steps->size()) {
        then();
        return;
    }
    // Whichever comes first, the step's own word or its bound, moves on; the other is ignored.
    auto finished = std::make_shared<bool>(false);
    auto next = [steps, index, then, finished] {
        if (std::exchange(*finished, true))
            return;
        RunFrom(steps, index + 1, then);
    };
    const HostShutdownHooks::Step& step = (*steps)[index];
    QTimer::singleShot(step.bound, next);
    step.start(next);
}

}  // namespace

void HostShutdownHooks::AddBeforeShutdown(Step step) { steps_.push_back(std::move(step)); }

void HostShutdownHooks::AddEpisodeOver(std::function<void()> notice) { episodeOver_.push_back(std::move(notice)); }

void HostShutdownHooks::RunBeforeShutdown(std::function<void()> then)
{
    // A copy: a step registered while others run waits for the next shutdown.
    RunFrom(std::make_shared<const Steps>(steps_), 0, std::move(then));
}

void HostShutdownHooks::EpisodeOver()
{
    for (const auto& notice : episodeOver_)
        notice();
}

}  // namespace kestrin
