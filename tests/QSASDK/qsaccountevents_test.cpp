// The events docs/lua-api/qsaccount.md lists against the bridge's table:
// the page names every event the bridge raises, with its constant in
// "Event", and no other.

#include "qsaccountevents.h"
#include "qscodes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

// name -> constant ("" for none) of the page's event entries:
//   - `Event.X`: "name", ...
//   - "name" (no constant): ...
std::map<std::string, std::string> documentedEvents(const std::string& page, std::string* problems)
{
    // Maps each listed name to its constant. emplace refuses a second entry for a name, and the
    // loop reports that as a duplicate instead of overwriting it.
    std::map<std::string, std::string> events;
    // Anchored at the start of the line. Group 1 is the constant and group 2 the name in the
    // `Event.X` form; group 3 is the name in the "(no constant)" form.
    const std::regex entry(R"re(^- (?:`Event\.([A-Z_]+)`: "([^"]+)"|"([^"]+)" \(no constant\)))re");
    // A missing page gives no lines and an empty map; the caller checks for that.
    std::ifstream in(page);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, entry))
            continue;
        // Exactly one of groups 2 and 3 matches, depending on which form the line uses.
        const std::string name = m[2].matched ? m[2].str() : m[3].str();
        // For the no-constant form group 1 did not match, and an unmatched std::sub_match gives an
        // empty string, so the constant is stored as "".
        if (!events.emplace(name, m[1].str()).second)
            *problems += "  \"" + name + "\" is listed twice\n";
    }
    return events;
}

} // namespace

// Checks both directions. Every bridge row is checked against the page: raised but not listed,
// listed but never raised, or listed with a different constant. Then every page name is checked
// against the rows. All problems are gathered so one run reports every difference.
TEST(AccountEventsPage, ListsExactlyTheEventsTheBridgeRaises)
{
    std::string problems;
    const auto documented = documentedEvents(std::string(VELMORA_SOURCE_DIR) + "/docs/lua-api/qsaccount.md", &problems);
    ASSERT_FALSE(documented.empty()) << "docs/lua-api/qsaccount.md lists no events";
    // Keyed by name; if two rows share a name, the later one is kept.
    std::map<std::string, const QSAccountEvent*> rows;
    for (const QSAccountEvent& event : kQSAccountEvents)
        rows[event.name] = &event;
    for (const auto& [name, row] : rows) {
        const auto it = documented.find(name);
        // A row without a constant compares as "", which matches how the page's no-constant form
        // is stored.
        const std::string constant = row->constant ? row->constant : "";
        if (row->raised && it == documented.end())
            problems += "  \"" + name + "\" is raised but not listed\n";
        else if (!row->raised && it != documented.end())
            problems += "  \"" + name + "\" is listed but never raised\n";
        else if (it != documented.end() && it->second != constant)
            problems += "  \"" + name + "\" is listed with the constant \"" + it->second + "\", the bridge sets \"" +
                        constant + "\"\n";
    }
    // Names on the page with no row in the bridge at all.
    for (const auto& [name, constant] : documented) {
        if (!rows.count(name))
            problems += "  \"" + name + "\" is listed but the bridge has no such event\n";
    }
    EXPECT_TRUE(problems.empty()) << "docs/lua-api/qsaccount.md and the bridge's events differ:\n" << problems;
}

// The kit's own failure codes the page lists: each one a code the kit
// makes, under the name the code uses for it.
TEST(AccountEventsPage, ListsTheKitsFailureCodes)
{
    // The codes the page must list under "## Failure codes", exactly.
    const std::set<int32_t> named = {
        QSCode::SnsNotSupported, QSCode::NetworkFailed,   QSCode::NotConnected, QSCode::ConnectionLost,
        QSCode::TimedOut,        QSCode::UserCancel,      QSCode::AlreadyLoggedIn, QSCode::SignInRunning,
        QSCode::CouponCancelled, QSCode::NoBanner,        QSCode::AllBannersHidden, QSCode::BackupClosed,
        QSCode::RestoreClosed,   QSCode::NoResultObject,  QSCode::StoreFailed,
    };
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/docs/lua-api/qsaccount.md");
    std::string line;
    bool inSection = false;
    std::set<int32_t> listed;
    // A code is an optionally negative integer after "- " at the start of a line, or after ", " or
    // "; ", and followed by ':' or ','. The lookahead leaves that separator in place for the next
    // match, so "- -1, 7: text" gives -1 and 7.
    const std::regex code(R"re((?:^- |, |; )(-?\d+)(?=[:,]))re");
    while (std::getline(in, line)) {
        // Any "## " heading sets the flag again, so only lines under exactly "## Failure codes"
        // are scanned, up to the next heading.
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## Failure codes";
        if (!inSection)
            continue;
        // Every code on a line is taken, not just the first one.
        for (std::sregex_iterator it(line.begin(), line.end(), code), end; it != end; ++it)
            listed.insert(std::stoi((*it)[1].str()));
    }
    // Set equality: a code missing from the page fails, and so does an extra one.
    EXPECT_EQ(listed, named);
}
