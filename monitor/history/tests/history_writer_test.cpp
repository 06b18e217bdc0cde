// The writer's thread on a file that cannot be written, then can again: rows wait, nothing is
// reported twice, nothing is lost.
#include <gtest/gtest.h>

#include <mutex>

#include "history_store.h"
#include "history_writer.h"
#include "temp_folder.h"

namespace kestrin::history {
namespace {

TEST(HistoryWriter, HoldsRowsWhileTheFileCannotBeWrittenAndReportsOnce)
{
    testing::TempFolder dir;
    // A plain file sits where the state folder should be, so every write under dir/state fails
    // until batch 1 swaps it for a real folder.
    testing::WriteAll(dir / "state", "a file where the folder should be");
    std::mutex mutex;
    std::vector<std::string> notices;
    // Copies the notices under the lock, because the writer's thread may append to them at the
    // same time.
    const auto said = [&] {
        std::lock_guard lock(mutex);
        return notices;
    };
    constexpr int64_t kT0 = 1'765'000'000'000;
    {
        HistoryWriter writer({dir / "state/history.sqlite", {}, [] { return kT0; }},
                             [&](const std::string& t) {
                                 std::lock_guard lock(mutex);
                                 notices.push_back(t);
                             });
        for (int batch = 0; batch < 3; ++batch) {
            std::vector<HistoryRow> rows(10);
            for (int i = 0; i < 10; ++i) {
                // Rows are 2000 ms apart and carry 0 to 29 across the three batches, so the
                // read-back can check both completeness and order by value.
                rows[i].timeMs = kT0 + (batch * 10 + i) * 2000;
                rows[i].link = LinkState::Ok;
                rows[i].values[0] = batch * 10 + i;
            }
            writer.Submit(std::move(rows));
            // Drain makes the batch's write attempt happen before the check, so two failed
            // batches, 0 and 1, still give exactly one notice.
            writer.Drain();
            if (batch == 1) {
                ASSERT_EQ(said().size(), 1u) << "reported once, not per batch";
                EXPECT_NE(said()[0].find("history cannot be written"), std::string::npos) << said()[0];
                std::filesystem::remove(dir / "state");
                std::filesystem::create_directory(dir / "state");
            }
        }
        ASSERT_EQ(said().size(), 2u);
        EXPECT_NE(said()[1].find("is written again"), std::string::npos) << said()[1];
    }
    // The writer was destroyed at the end of the block above, so the file is opened for reading
    // only after that.
    HistoryStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir / "state/history.sqlite", HistoryStore::Mode::Read, error)) << error;
    std::vector<double> values;
    ASSERT_TRUE(store.Read(0, INT64_MAX, [&](const StoredRow& r) { values.push_back(*r.mean[0]); }, error));
    ASSERT_EQ(values.size(), 30u) << "the held rows follow once the file can be written";
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(values[i], i);
}

}  // namespace
}  // namespace kestrin::history
