/*
 * Decides which event-log lines count as news. OnLine is called for each logged line and
 * OnRefreshed after each refresh; they share the per-condition held_ and seen_ arrays. Lines
 * written before the state is known are held, one per condition, with a later line replacing an
 * earlier one.
 */
#include "news_gate.h"

namespace kestrin::policy {

namespace {

constexpr size_t kStampLength = 19;  // "MM-DD-YYYY HH:MM:SS"

std::string RawMessage(const std::string& line)
{
    // A line of 19 characters or fewer has no message. Otherwise the leading blank after the stamp
    // is kept here and trimmed only by LogMessage.
    std::string message = line.size() > kStampLength ? line.substr(kStampLength) : std::string();
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

}  // namespace

std::string LogMessage(const std::string& line)
{
    std::string message = RawMessage(line);
    message.erase(0, message.find_first_not_of(' '));
    return message;
}

std::string LogTimeIso(const std::string& line)
{
    if (line.size() < kStampLength)
        return {};
    // Only the 14 digit positions are checked; the separators at 2, 5, 10, 13 and 16 may be any
    // character.
    for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9, 11, 12, 14, 15, 17, 18})
        if (line[i] < '0' || line[i] > '9')
            return {};
    // MM-DD-YYYY HH:MM:SS
    return line.substr(6, 4) + "-" + line.substr(0, 2) + "-" + line.substr(3, 2) + "T" + line.substr(11, 8);
}

std::vector<std::string> NewsGate::OnLine(const std::string& line, bool stateKnown)
{
    const std::optional<LoggedChange> change = ClassifyLogMessage(RawMessage(line));
    if (!change)
        return stateKnown ? std::vector<std::string>{line} : std::vector<std::string>{};
    const auto c = static_cast<size_t>(change->condition);
    if (!stateKnown) {
        held_[c] = Held{line, change->normal};
        return {};
    }
    held_[c].reset();
    const bool first = !seen_[c];
    seen_[c] = true;
    // The first line with known state for a healthy condition is swallowed, because a UPS found
    // healthy at start is not news.
    if (first && change->normal)
        return {};
    return {line};
}

std::vector<std::string> NewsGate::OnRefreshed(bool stateKnown, bool frameRead)
{
    std::vector<std::string> news;
    if (!stateKnown)
        return news;
    for (size_t c = 0; c < held_.size(); ++c) {
        // Communication declared lost is a state read; the other conditions wait for a frame.
        if (!held_[c] || (!frameRead && c != 0))
            continue;
        if (!seen_[c] && !held_[c]->normal)
            news.push_back(held_[c]->line);
        seen_[c] = true;
        held_[c].reset();
    }
    return news;
}

}  // namespace kestrin::policy
