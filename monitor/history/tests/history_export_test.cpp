// The export as an operator runs it: CSV read back, JSON lines, and the refusals.
#include <gtest/gtest.h>

#include <cstdio>

#include "history_export.h"
#include "history_store.h"
#include "temp_folder.h"

namespace kestrin::history {
namespace {

using testing::TempFolder;

// Fixed clock handed to RunHistoryCommand, so relative times such as "-2h" and "now" resolve the
// same on every run; the fixture places its rows by subtracting from it.
constexpr int64_t kNow = 1'765'591'200'000;

struct Outcome {
    int code;
    std::string out, err;
};

// Gives the command two anonymous tmpfile streams in place of stdout and stderr, then rewinds
// each, since the writes left it at its end, and reads it back whole.
Outcome Export(std::vector<std::string> args)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome run;
    run.code = RunHistoryCommand(args, out, err, kNow);
    for (auto [file, text] : {std::pair{out, &run.out}, std::pair{err, &run.err}}) {
        std::rewind(file);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text->append(buffer, n);
        std::fclose(file);
    }
    return run;
}

// Splits at every comma with no handling of quotes, so "a,,b" gives three cells with an empty
// middle one and a line without commas gives one cell.
std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        cells.push_back(line.substr(start, comma - start));
    cells.push_back(line.substr(start));
    return cells;
}

// Each test gets its own folder holding three rows written in time order in one batch: old three
// days back, ok an hour back and lost a minute back.
class HistoryExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        HistoryStore store;
        std::string error;
        ASSERT_TRUE(store.Open(path_, HistoryStore::Mode::Write, error)) << error;
        HistoryRow ok;
        ok.timeMs = kNow - 3'600'000;  // an hour ago
        ok.link = LinkState::Ok;
        ok.conditions = kMainsFailed | kBatteryLow;
        // Reading i holds 200 + i, so each CSV column can be matched to its reading by value
        // alone.
        for (int i = 0; i < kReadingCount; ++i)
            ok.values[i] = 200 + i;
        HistoryRow lost;
        lost.timeMs = kNow - 60'000;
        lost.link = LinkState::Lost;
        HistoryRow old = ok;
        old.timeMs = kNow - 3 * 86'400'000LL;
        ASSERT_TRUE(store.Append({old, ok, lost}, error)) << error;
    }
    TempFolder dir_;
    // Declared after dir_, and members initialise in declaration order, so the folder exists
    // before the path into it is built.
    std::string path_ = dir_ / "history.sqlite";
};

TEST_F(HistoryExport, CsvReadsBackWithNutNamesAndEmptyCellsForGaps)
{
    // A two-hour window back from kNow takes ok and lost but not old, hence a header and two rows.
    const Outcome run = Export({"--history", path_, "--from", "-2h", "--csv"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> lines = testing::Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;  // header and the two rows of the last two hours
    const std::vector<std::string> header = Cells(lines[0]);
    // Index of a header cell by name, recording a failure when the name is absent.
    auto column = [&](const std::string& name) {
        const auto it = std::find(header.begin(), header.end(), name);
        EXPECT_NE(it, header.end()) << name;
        return static_cast<size_t>(it - header.begin());
    };
    const std::vector<std::string> ok = Cells(lines[1]), lost = Cells(lines[2]);
    ASSERT_EQ(ok.size(), header.size());
    ASSERT_EQ(lost.size(), header.size());
    EXPECT_EQ(ok[column("time")], "2025-12-13T01:00:00.000Z");
    EXPECT_EQ(ok[column("kind")], "full");
    EXPECT_EQ(ok[column("link")], "ok");
    // The fixture's conditions, mains failed and battery low, come out as this status text.
    EXPECT_EQ(ok[column("ups.status")], "OB LB ALARM");
    EXPECT_EQ(ok[column("battery.voltage")], "200");
    EXPECT_EQ(ok[column("input.L1-N.voltage")], "202");
    EXPECT_EQ(ok[column("output.L3-N.voltage")], "207");
    EXPECT_EQ(ok[column("output.L2.power.percent")], "209");
    // Reading 18 holds 218 and the column shows 218000, so the export scales this reading by a
    // thousand.
    EXPECT_EQ(ok[column("ups.power.nominal")], "218000");
    EXPECT_EQ(lost[column("link")], "lost");
    EXPECT_EQ(lost[column("ups.status")], "");
    EXPECT_EQ(lost[column("input.L1-N.voltage")], "") << "a gap, not a stale value";
    // Every reading column is a name the NUT server serves, so one name means one thing everywhere.
    for (size_t i = column("ups.status") + 1; i < header.size(); ++i) {
        std::string name = header[i];
        for (const std::string suffix : {".min", ".max"})
            if (name.ends_with(suffix) && !FindVariable(name))
                name.resize(name.size() - suffix.size());
        EXPECT_NE(FindVariable(name), nullptr) << header[i] << " is no variable the NUT server serves";
    }
    EXPECT_EQ(ok[column("input.frequency")], "211");
    EXPECT_EQ(ok[column("battery.charge.rate")], "201");
}

TEST_F(HistoryExport, JsonLinesCarryOnlyWhatWasRead)
{
    // The start is half an hour before the ok row's time and old lies days earlier, so again two
    // rows come out.
    const Outcome run = Export({"--history", path_, "--from", "2025-12-13T00:30:00Z", "--to", "now", "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> lines = testing::Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_NE(lines[0].find("\"ups.status\":\"OB LB ALARM\",\"battery.voltage\":200,"), std::string::npos)
        << lines[0];
    // A lost row's object has no reading keys at all, not nulls, and reports zero samples.
    EXPECT_EQ(lines[1], "{\"time\":\"2025-12-13T01:59:00.000Z\",\"kind\":\"full\",\"samples\":0,\"link\":\"lost\"}");
}

TEST_F(HistoryExport, RefusesBadArgumentsWithStatusTwo)
{
    // Argument errors exit with 2 and a missing history with 1; every case must write its message
    // to err and nothing to out.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"--from", "yesterday"}, 2, "--from 'yesterday' is not a time; accepted: YYYY-MM-DD"},
        {{"--to", "-1x"}, 2, "accepted: "},
        {{"--from", "now", "--to", "-1h"}, 2, "is after --to"},
        {{"--csv", "--json"}, 2, "exclude each other"},
        {{"--from"}, 2, "missing value after '--from'"},
        {{"--bogus"}, 2, "unknown argument '--bogus'"},
        {{"--history", "/nonexistent/history.sqlite"}, 1, "no history at /nonexistent/history.sqlite"},
    };
    for (const Case& c : cases) {
        const Outcome run = Export(c.args);
        EXPECT_EQ(run.code, c.code) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << c.says;
    }
}

}  // namespace
}  // namespace kestrin::history
