#pragma once
// The newest event-log lines, numbered, for readers on other threads (the HTTP face's events
// and stream): a reader that comes back with the last number it saw gets every line after it
// that is still held.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kestrin {

struct JournalLine {
    uint64_t id = 0;
    int64_t timeMs = 0;  // UTC
    std::string text;    // without the line end
};

class EventJournal {
public:
    // Numbers start above every number a monitor started earlier could have given (the start
    // second times a million), so a reader that held on across a restart misses nothing new.
    explicit EventJournal(int64_t startSeconds, std::size_t keep = 2000);

    void Append(int64_t timeMs, std::string text);
    // Lines numbered above `after`, oldest first, at most `most`.
    std::vector<JournalLine> Since(uint64_t after, std::size_t most = SIZE_MAX) const;
    uint64_t LastId() const;
    // False when lines after `after` have already been dropped: the reader missed some.
    bool Holds(uint64_t after) const;

private:
    mutable std::mutex mutex_;
    std::deque<JournalLine> lines_;
    std::size_t keep_;
    uint64_t next_;
    uint64_t first_;
};

}  // namespace kestrin
