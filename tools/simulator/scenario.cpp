/*
 * Turns scenario text into a list of Steps, or the first error with its 1-based line number.
 * ParseScenario splits the text into lines, strips comments after "#" and splits each line into
 * words. It then checks the leading time, which must not be negative and must not go backwards,
 * and passes the words to ParseAction. ParseAction checks the argument count and ranges for each
 * verb and fills the Step. Values for "set" are checked by applying them to a scratch UpsState.
 */
#include "scenario.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "ups_state.h"

namespace upssim {

namespace {

// Extraction with >> splits on any whitespace, so tabs, runs of blanks and a trailing carriage
// return never produce words.
std::vector<std::string> SplitWords(std::string_view line)
{
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The whole text must be consumed, so "2s", " 2" and "+2" are rejected. isfinite refuses the "inf"
// and "nan" that from_chars accepts.
bool ParseNumber(const std::string& text, double& out)
{
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end && std::isfinite(out);
}

// A value outside int range makes from_chars report an error, so it is refused rather than
// wrapped.
bool ParseInt(const std::string& text, int& out)
{
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end;
}

// yes is the word that sets Step::on to true. For battery that word is "low".
struct Switch {
    const char* yes;
    const char* no;
};

const char* const kActions =
    "set, bit, mains, battery, bypass, overload, overtemp, shutdown, poweron, garbage, reply, "
    "silent, close";

// Fills `step` from the words after the time; returns an error text or empty.
std::string ParseAction(const std::vector<std::string>& w, Step& step)
{
    // The caller guarantees at least two words, so w[1] exists. argc counts the words after the
    // verb, so "set Vout 230" has argc 2.
    const std::string& verb = w[1];
    const size_t argc = w.size() - 2;
    // The count must match exactly. "silent 5 6" has argc 2 against the required 1 and returns
    // "'silent' takes a number of seconds".
    auto needArgs = [&](size_t n, const char* form) -> std::string {
        return argc == n ? std::string() : "'" + verb + "' takes " + form;
    };
    auto onOff = [&](Action action, Switch words) -> std::string {
        const std::string form = std::string(words.yes) + " or " + words.no;
        if (auto e = needArgs(1, form.c_str()); !e.empty())
            return e;
        step.action = action;
        if (w[2] == words.yes)
            step.on = true;
        else if (w[2] == words.no)
            step.on = false;
        else
            return "'" + verb + "' takes " + form + ", not '" + w[2] + "'";
        return {};
    };

    if (verb == "set") {
        if (auto e = needArgs(2, "a reading name and a value"); !e.empty())
            return e;
        step.action = Action::Set;
        step.name = w[2];
        if (!ParseNumber(w[3], step.value))
            return "'" + w[3] + "' is not a number";
        // The reading is applied to a throwaway UpsState, so an unknown name or out-of-range value
        // fails here, with the scenario line number.
        UpsState probe;
        if (!SetReading(probe, step.name, step.value))
            return "cannot set '" + step.name + "' to " + w[3] + " (readings: " +
                   std::string(ReadingNames()) + "; values not negative, bytes 0..255)";
        return {};
    }
    if (verb == "bit") {
        if (auto e = needArgs(3, "a frame byte 34..43, a bit 0..7 and on or off"); !e.empty())
            return e;
        step.action = Action::Bit;
        // The frame byte must lie in 34..43 and the bit in 0..7. For example "bit 40 3 on" passes,
        // while "bit 44 3 on" is refused.
        if (!ParseInt(w[2], step.byte) || step.byte < 34 || step.byte > 43)
            return "status byte must be 34..43, not '" + w[2] + "'";
        if (!ParseInt(w[3], step.bit) || step.bit < 0 || step.bit > 7)
            return "bit must be 0..7, not '" + w[3] + "'";
        if (w[4] != "on" && w[4] != "off")
            return "'bit' ends with on or off, not '" + w[4] + "'";
        step.on = w[4] == "on";
        return {};
    }
    if (verb == "mains")
        return onOff(Action::Mains, {"ok", "fail"});
    if (verb == "battery")
        return onOff(Action::Battery, {"low", "ok"});
    if (verb == "bypass")
        return onOff(Action::Bypass, {"on", "off"});
    if (verb == "overload")
        return onOff(Action::Overload, {"on", "off"});
    if (verb == "overtemp")
        return onOff(Action::Overtemp, {"on", "off"});
    if (verb == "shutdown" || verb == "poweron" || verb == "close") {
        if (auto e = needArgs(0, "no arguments"); !e.empty())
            return e;
        step.action = verb == "shutdown" ? Action::Shutdown
                      : verb == "poweron" ? Action::PowerOn
                                          : Action::Close;
        return {};
    }
    if (verb == "garbage") {
        if (auto e = needArgs(1, "a byte count 1..1024"); !e.empty())
            return e;
        step.action = Action::Garbage;
        // Garbage counts run from 1 to 1024. Zero and anything above 1024 are refused with the
        // word quoted back.
        if (!ParseInt(w[2], step.count) || step.count < 1 || step.count > 1024)
            return "'garbage' takes a byte count 1..1024, not '" + w[2] + "'";
        return {};
    }
    if (verb == "reply") {
        const char* form = "truncated, overlong, bad-head or bad-tail";
        if (auto e = needArgs(1, form); !e.empty())
            return e;
        step.action = Action::Reply;
        const struct {
            const char* word;
            ReplyFault fault;
        } faults[] = {{"truncated", ReplyFault::Truncated},
                      {"overlong", ReplyFault::Overlong},
                      {"bad-head", ReplyFault::BadHead},
                      {"bad-tail", ReplyFault::BadTail}};
        // Fault words match exactly and in case, so "Truncated" is refused.
        for (const auto& f : faults)
            if (w[2] == f.word) {
                step.fault = f.fault;
                return {};
            }
        return "'reply' takes " + std::string(form) + ", not '" + w[2] + "'";
    }
    if (verb == "silent") {
        if (auto e = needArgs(1, "a number of seconds"); !e.empty())
            return e;
        step.action = Action::Silent;
        // Zero or negative silence is refused. Fractions such as 0.5 pass.
        if (!ParseNumber(w[2], step.value) || step.value <= 0)
            return "'silent' takes a positive number of seconds, not '" + w[2] + "'";
        return {};
    }
    return "unknown action '" + verb + "' (accepted: " + kActions + ")";
}

}  // namespace

std::variant<Scenario, ScenarioError> ParseScenario(std::string_view text)
{
    Scenario scenario;
    int lineNo = 0;
    // Starting at 0 means the first step only has to satisfy at >= 0.
    double lastAt = 0;
    size_t pos = 0;
    // The <= keeps the loop running once after a final newline. "1 close\n" yields "1 close" and
    // then an empty line that is skipped, and empty text yields an empty scenario.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // The comment is cut before splitting, so "#" anywhere on a line ends it.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const std::vector<std::string> words = SplitWords(line);
        if (words.empty())
            continue;
        Step step;
        step.line = lineNo;
        if (!ParseNumber(words[0], step.at) || step.at < 0)
            return ScenarioError{lineNo, "a step starts with its time in seconds, not '" +
                                             words[0] + "'"};
        // Equal times are allowed. "2 mains fail" followed by "2 battery low" keeps both, in file
        // order.
        if (step.at < lastAt)
            return ScenarioError{lineNo, "steps must be in time order"};
        // This guarantees ParseAction can read w[1].
        if (words.size() < 2)
            return ScenarioError{lineNo, std::string("missing action (accepted: ") + kActions + ")"};
        if (std::string error = ParseAction(words, step); !error.empty())
            return ScenarioError{lineNo, error};
        // lastAt advances only for accepted steps. Since any error returns at once, no step after
        // an error is ever parsed.
        lastAt = step.at;
        scenario.steps.push_back(step);
    }
    return scenario;
}

}  // namespace upssim
