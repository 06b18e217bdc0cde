#include "event_journal.h"

#include <algorithm>

namespace kestrin {

EventJournal::EventJournal(int64_t startSeconds, std::size_t keep)
    : keep_(std::max<std::size_t>(keep, 1)),
      next_(static_cast<uint64_t>(std::max<int64_t>(startSeconds, 0)) * 1'000'000 + 1),
      first_(next_)
{
}

void EventJournal::Append(int64_t timeMs, std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::lock_guard lock(mutex_);
    lines_.push_back({next_++, timeMs, std::move(text)});
    if (lines_.size() > keep_)
        lines_.pop_front();
}

std::vector<JournalLine> EventJournal::Since(uint64_t after, std::size_t most) const
{
    std::lock_guard lock(mutex_);
    const auto from = std::upper_bound(lines_.begin(), lines_.end(), after,
                                       [](uint64_t id, const JournalLine& l) { return id < l.id; });
    std::vector<JournalLine> out;
    for (auto it = from; it != lines_.end() && out.size() < most; ++it)
        out.push_back(*it);
    return out;
}

uint64_t EventJournal::LastId() const
{
    std::lock_guard lock(mutex_);
    return next_ - 1;
}

bool EventJournal::Holds(uint64_t after) const
{
    std::lock_guard lock(mutex_);
    // A reader from an earlier monitor (a number below this one's first) has missed what this
    // one dropped, like a reader that came back too late.
    if (lines_.empty())
        return true;
    return std::max(after, first_ - 1) + 1 >= lines_.front().id;
}

}  // namespace kestrin
