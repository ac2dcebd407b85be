#include "unwrittenchanges.h"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;

// A write that fails gives back what it took, unless a change of those keys
// was set or asked after it took them: whichever write ends first, the
// latest change of a key is what the file and memory end with.
TEST(UnwrittenChanges, AFailedWriteGivesBackOnlyWhatNothingLaterChanged)
{
    struct Case
    {
        const char* name;
        // After the behind-write took memID = "member-1", before it fails.
        std::function<void(UnwrittenChanges&, UnwrittenChanges::Taken*)> meanwhile;
        json pendingAfter;
    };
    const Case cases[] = {
        {"nothing since", [](UnwrittenChanges&, UnwrittenChanges::Taken*) {}, json{{"memID", "member-1"}}},
        {"set again since", [](UnwrittenChanges& c, UnwrittenChanges::Taken*) { c.set("memID", "member-2"); },
         json{{"memID", "member-2"}}},
        // A sign-out asked while the write was under way takes the key as
        // older: the failed write must not bring it back after it.
        {"a commit asked since",
         [](UnwrittenChanges& c, UnwrittenChanges::Taken* commit) { *commit = c.takePending({"memID"}); },
         json::object()},
    };
    for (const Case& c : cases) {
        UnwrittenChanges changes;
        changes.set("memID", "member-1");
        const UnwrittenChanges::Taken behind = changes.takePending();
        UnwrittenChanges::Taken commit;
        c.meanwhile(changes, &commit);
        changes.giveBack(behind);
        EXPECT_EQ(changes.pending(), c.pendingAfter) << c.name;
    }
}

// The sign-out of the case above, written after the behind-write failed:
// nothing of the key is left to lay over the file. Failed instead, it gives
// the value back, as it was this run's before it.
TEST(UnwrittenChanges, ACommitOverAWriteUnderWayIsTheLaterChange)
{
    for (const bool commitWritten : {true, false}) {
        UnwrittenChanges changes;
        changes.set("memID", "member-1");
        const UnwrittenChanges::Taken behind = changes.takePending();
        const UnwrittenChanges::Taken commit = changes.takePending({"memID"});
        EXPECT_EQ(commit.changes, (json{{"memID", "member-1"}}));
        changes.giveBack(behind);
        if (commitWritten) {
            changes.written(json{{"memID", nullptr}}, commit.changes);
            EXPECT_EQ(changes.unwritten(), json::object());
            EXPECT_EQ(changes.pending(), json::object());
        } else {
            changes.giveBack(commit);
            EXPECT_EQ(changes.pending(), (json{{"memID", "member-1"}}));
        }
    }
}

} // namespace
