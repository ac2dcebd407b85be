/*
 * Exercises the lsqlite3 Lua binding through the plugin test harness. SetUp opens an in-memory
 * database db and fills table t with three rows whose values include quotes, SQL-like text, an
 * embedded NUL, nil, a boolean and an empty string. Each test runs Lua against db and compares the
 * printed output. The tests cover binding and reading values, exec callbacks, error codes, closed
 * handles, garbage collection, files on the |D| and |R| drives, user functions, collations,
 * aggregates, hooks, backups and index range checks. Every test starts from a fresh SetUp, so
 * expectations can assume exactly the three seed rows.
 */
#include <string>

#include "plugintestutil.h"

namespace {

class Lsqlite3Test : public PluginTest
{
protected:
    // Row ids 1 to 3 are auto-assigned. Row 1 holds "a\0b" (3 bytes) as data. Row 2 has nil data.
    // Row 3 has a nil name, score true (read back as 1) and an empty string as data. The statement
    // is reset between steps so it can be bound again.
    void SetUp() override
    {
        PluginTest::SetUp();
        // Any Lua assert failing here makes run return its message, and ASSERT_EQ then stops the
        // test before any case runs.
        ASSERT_EQ(run(R"(
            sqlite3 = require "lsqlite3"
            db = sqlite3.open_memory()
            assert(db:exec([[CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL, data BLOB)]]) == sqlite3.OK)
            local insert = db:prepare([[INSERT INTO t(name, score, data) VALUES(?, ?, ?)]])
            insert:bind_values("O'Brien", 1.5, "a\0b")
            assert(insert:step() == sqlite3.DONE)
            insert:reset()
            insert:bind_values("x'); DROP TABLE t; --", 2, nil)
            assert(insert:step() == sqlite3.DONE)
            insert:reset()
            insert:bind_values(nil, true, "")
            assert(insert:step() == sqlite3.DONE)
            assert(insert:finalize() == sqlite3.OK)
        )"), "");
    }
};

} // namespace

// Bound values come back as they went in, whatever they hold.
TEST_F(Lsqlite3Test, BoundValuesAndIterators)
{
    struct Case { const char* label; const char* code; const char* want; };
    // nrows yields tables keyed by column name, rows yields tables keyed by position, and urows
    // yields the values unpacked. In the named-parameter case, both uses of :min are a single
    // parameter, so the count is 1. With min = 2, ids 2 and 3 match, giving count 2. Rebinding to
    // 3 leaves one row, and step returns 100, a row. Binding 99 gives count 0.
    const Case cases[] = {
        {"nrows", R"(
            for r in db:nrows("SELECT id, name, score, data FROM t ORDER BY id") do
                print(r.id, r.name, r.score, r.data and #r.data, r.data == "a\0b")
            end)",
         "1\tO'Brien\t1.5\t3\ttrue\n2\tx'); DROP TABLE t; --\t2\tnil\tfalse\n3\tnil\t1\t0\tfalse\n"},
        {"rows", R"(
            for r in db:rows("SELECT id, name FROM t WHERE id < 3 ORDER BY id") do print(r[1], r[2], #r) end)",
         "1\tO'Brien\t2\n2\tx'); DROP TABLE t; --\t2\n"},
        {"urows", R"(
            for id, name in db:urows("SELECT id, name FROM t ORDER BY id DESC") do print(id, name) end)",
         "3\tnil\n2\tx'); DROP TABLE t; --\n1\tO'Brien\n"},
        {"statement with named parameters", R"(
            local s = db:prepare("SELECT count(*) AS n, max(:min) AS m FROM t WHERE id >= :min")
            print(s:bind_parameter_count(), s:bind_parameter_name(1), s:bind_names{min = 2})
            for row in s:nrows() do print(row.n, row.m) end
            print(s:bind(1, 3), s:step(), s:get_value(0), s:get_name(0), s:columns())
            print(s:get_uvalues())
            print(s:get_unames())
            s:reset()
            print(s:bind(1, 99), s:step() == sqlite3.ROW, s:get_values()[1], s:get_named_values().n)
            print(s:finalize(), s:isopen())
        )",
         "1\t:min\t0\n2\t2\n0\t100\t1\tn\t2\n1\t3\nn\tm\n0\ttrue\t0\t0\n0\tfalse\n"},
        {"blob and declared types", R"(
            local s = db:prepare("SELECT data, score FROM t WHERE id = ?")
            s:bind(1, 1)
            s:step()
            print(s:get_type(0), s:get_types()[2], #s:get_value(0), s:get_named_types().score)
            s:finalize()
            local b = db:prepare([[SELECT ? = x'00ff', typeof(?)]])
            b:bind_blob(1, "\0\255")
            b:bind_blob(2, "z")
            b:step()
            print(b:get_uvalues())
        )",
         "BLOB\tREAL\t3\tREAL\n1\tblob\n"},
        {"numbers and last rowid", R"(
            local s = db:prepare([[INSERT INTO t(name, score) VALUES(?, ?)]])
            s:bind_values(7, 2^53)
            s:step()
            print(db:last_insert_rowid(), s:last_insert_rowid(), db:changes())
            for name, score in db:urows("SELECT name, score FROM t WHERE id = 4") do print(name, score == 2^53) end
            s:finalize()
        )",
         "4\t4\t1\n7\ttrue\n"},
    };
    // All cases share db in order, so the last case's new rowid of 4 relies on the earlier cases
    // adding no rows; the label names the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(output(c.code), c.want) << c.label;
    // 4 is the three seed inserts plus the insert from the last case; 'SELECT' without a semicolon
    // is not a complete statement.
    EXPECT_EQ(output("print(db:total_changes(), sqlite3.complete('SELECT 1;'), sqlite3.complete('SELECT'))"),
              "4\ttrue\tfalse\n");
}

// The callback receives the user data, the column count, and the values and names of each row;
// returning 0 continues to the next row.
TEST_F(Lsqlite3Test, ExecWithCallbacks)
{
    EXPECT_EQ(output(R"(
        local seen = {}
        local code = db:exec("SELECT id, name FROM t ORDER BY id", function(udata, n, values, names)
            print(udata, n, values[1], values[2], names[1], names[2])
            return 0
        end, "u")
        print(code == sqlite3.OK)
    )"),
              "u\t2\t1\tO'Brien\tid\tname\nu\t2\t2\tx'); DROP TABLE t; --\tid\tname\nu\t2\t3\tnil\tid\tname\n"
              "true\n");
    // A non-zero return stops after the first row, and exec reports ABORT.
    EXPECT_EQ(output(R"(
        local rows = 0
        print(db:exec("SELECT id FROM t", function() rows = rows + 1 return 1 end) == sqlite3.ABORT, rows)
    )"),
              "true\t1\n");
    // An error in the callback reaches the caller once SQLite has let go;
    // the database goes on working.
    EXPECT_EQ(output(R"(
        print(pcall(db.exec, db, "SELECT id FROM t", function() error("in callback") end))
        print(db:exec([[INSERT INTO t(name) VALUES('after')]]), db:changes())
    )"),
              "false\ttest:2: in callback\n0\t1\n");
    // A non-function callback argument is rejected by argument checking before any SQL runs.
    EXPECT_EQ(run("db:exec('SELECT 1', 5)"), "test:1: bad argument #2 to 'exec' (function expected, got number)");
}

// Failures to prepare or exec return nil or a code, with the message read from the db. Iterators,
// bind_values and out-of-range reads raise instead. The error text from iterators carries no
// location prefix.
TEST_F(Lsqlite3Test, ErrorsWithCodesAndMessages)
{
    struct Case { const char* label; const char* code; const char* want; };
    const Case cases[] = {
        {"syntax", "print(db:prepare('SELEKT 1')) print(db:errcode(), db:errmsg())",
         "nil\t1\n1\tnear \"SELEKT\": syntax error\n"},
        {"exec error", "print(db:exec('INSERT INTO nowhere VALUES(1)'), db:error_message())",
         "1\tno such table: nowhere\n"},
        {"constraint", R"(
            local s = db:prepare([[INSERT INTO t(id) VALUES(1)]])
            print(s:step() == sqlite3.CONSTRAINT, db:error_code() == sqlite3.CONSTRAINT, db:errmsg())
            s:finalize())",
         "true\ttrue\tUNIQUE constraint failed: t.id\n"},
        {"iterator on bad SQL", "print(pcall(db.nrows, db, 'SELECT nope FROM t'))",
         "false\tno such column: nope\n"},
        {"bind count", "local s = db:prepare('SELECT ?, ?') print(pcall(s.bind_values, s, 1))",
         "false\tincorrect number of parameters to bind (1 given, 2 to bind)\n"},
        {"bind range and type", R"(
            local s = db:prepare('SELECT ?')
            print(s:bind(2, 1) == sqlite3.RANGE, pcall(s.bind, s, 1, {}))
            print(pcall(s.get_value, s, 1)))",
         "true\tfalse\tbad argument #3 to '?' (incompatible types)\n"
         "false\tbad argument #2 to '?' (column index out of range)\n"},
        {"tail of several statements", "local s, tail = db:prepare('SELECT 1; SELECT 2') print(tail)",
         " SELECT 2\n"},
        {"class checks", "print(pcall(db.exec, {}, 'SELECT 1')) print(getmetatable(db))",
         "false\tbad argument #1 to '?' (:sqlite3: expected, got table)\nfalse\n"},
        {"cannot open", "print(sqlite3.open('/nonexistent-folder/x.db'))",
         "nil\t14\tunable to open database file\n"},
    };
    // The label names the failing case in each message.
    for (const Case& c : cases)
        EXPECT_EQ(output(c.code), c.want) << c.label;
}

// Closing db also closes its statement s. Later use of either one raises, and so does a second
// close. The iterator left open is collected without any output.
TEST_F(Lsqlite3Test, ClosedDatabase)
{
    EXPECT_EQ(output(R"(
        local s = db:prepare("SELECT id FROM t")
        local rows = db:nrows("SELECT id FROM t")
        print(db:close(), db:isopen(), s:isopen(), tostring(db))
        print(pcall(db.exec, db, "SELECT 1"))
        print(pcall(s.step, s))
        print(pcall(db.close, db))
        collectgarbage()
    )"),
              "0\tfalse\tfalse\tsqlite database (closed)\n"
              "false\tbad argument #1 to '?' (attempt to use closed sqlite database)\n"
              "false\tbad argument #1 to '?' (attempt to use closed sqlite statement)\n"
              "false\tbad argument #1 to '?' (attempt to use closed sqlite database)\n");
}

// Statements left open when the database goes are finalized first, so
// collection in any order is safe.
TEST_F(Lsqlite3Test, CollectedInAnyOrder)
{
    // Twenty databases, each with a statement (half of them stepped) and an iterator abandoned
    // mid-loop, are all left to the collector along with db; the test passes if both collect
    // passes complete.
    ASSERT_EQ(run(R"(
        for i = 1, 20 do
            local d = sqlite3.open_memory()
            local s = d:prepare("SELECT 1")
            if i % 2 == 0 then s:step() end
            for _ in d:rows("SELECT 1 UNION SELECT 2") do break end
        end
        db = nil
    )"), "");
    collect();
    collect();
}

// The |D| drive maps to documents_, so the file is expected there as save.db. Reopening it with
// OPEN_READONLY makes writes return READONLY while reads still work.
TEST_F(Lsqlite3Test, DriveFiles)
{
    EXPECT_EQ(output(R"(
        local f = sqlite3.open("|D|save.db")
        f:exec([[CREATE TABLE k(v TEXT)]])
        local s = f:prepare([[INSERT INTO k VALUES(?)]])
        s:bind(1, "kept") s:step() s:finalize()
        f:close()
        f = sqlite3.open("|D|save.db", sqlite3.OPEN_READONLY)
        for v in f:urows("SELECT v FROM k") do print(v) end
        print(f:exec([[INSERT INTO k VALUES('no')]]) == sqlite3.READONLY)
        f:close()
    )"),
              "kept\ntrue\n");
    EXPECT_TRUE(documents_.exists("save.db"));
}

// Scalar functions take their arguments and answer through the context;
// an error inside one fails the statement with its message.
TEST_F(Lsqlite3Test, FunctionsAndCollations)
{
    // twice(1.25) gives 2.5. With -1 declared arguments, tag is variadic and prefixes its user
    // data: "u:1,x". The blob "\0x" has length 2. error with level 0 adds no location to the
    // message. A function that sets no result yields nil. result_int(7.9) gives 7. Once its call
    // has returned, a kept ctx refuses both results and aggregate data.
    EXPECT_EQ(output(R"lua(
        print(db:create_function("twice", 1, function(ctx, v) ctx:result(v * 2) end))
        db:create_function("tag", -1, function(ctx, ...)
            ctx:result_text(ctx:user_data() .. ":" .. table.concat({...}, ","))
        end, "u")
        db:create_function("kinds", 0, function(ctx) ctx:result_blob("\0x") end)
        db:create_function("fail", 0, function(ctx) error("no luck", 0) end)
        db:create_function("refuse", 0, function(ctx) ctx:result_error("refused") end)
        db:create_function("noresult", 0, function(ctx) end)
        for a, b, c, d in db:urows("SELECT twice(21), twice(1.25), tag(1, 'x'), length(kinds())") do print(a, b, c, d) end
        print(db:exec("SELECT fail()"), db:errmsg())
        print(db:exec("SELECT refuse()"), db:errmsg())
        local s = db:prepare("SELECT fail() FROM t")
        print(s:step() == sqlite3.ERROR, db:errmsg())
        s:finalize()
        for r in db:rows("SELECT noresult()") do print(r[1]) end
        local kept
        db:create_function("keep", 0, function(ctx) kept = ctx ctx:result_int(7.9) end)
        for v in db:urows("SELECT keep()") do print(v) end
        print(pcall(kept.result, kept, 1))
        print(pcall(kept.aggregate_data, kept))
    )lua"),
              "true\n42\t2.5\tu:1,x\t2\n"
              "1\tno luck\n1\trefused\ntrue\tno luck\nnil\n7\n"
              "false\tattempt to use a function context outside its call\n"
              "false\tattempt to use a function context outside its call\n");
    // backwards returns 1 when a < b, which reverses the order, so the x... name comes before
    // O'Brien. An error in a collation still leaves exec returning 0. Removing a collation with
    // nil makes the name unknown.
    EXPECT_EQ(output(R"lua(
        db:create_collation("backwards", function(a, b) return a < b and 1 or a > b and -1 or 0 end)
        db:create_collation("broken", function() error("x") end)
        local names = {}
        for n in db:urows("SELECT name FROM t WHERE name IS NOT NULL ORDER BY name COLLATE backwards") do names[#names + 1] = n end
        print(table.concat(names, "|"))
        print(db:exec("SELECT name FROM t ORDER BY name COLLATE broken"))
        db:create_collation("backwards", nil)
        print(db:exec("SELECT name FROM t ORDER BY name COLLATE backwards"), db:errmsg())
    )lua"),
              "x'); DROP TABLE t; --|O'Brien\n0\n1\tno such collation sequence: backwards\n");
}

// joined over ids 1 to 3 gives "1+2+3/3/u". With no rows, the final function still runs with nil
// data and a count of 0, giving "/0/u". GROUP BY id % 2 puts id 2 in group 0 and ids 1 and 3 in
// group 1. An aggregate with no final function is refused at argument 5.
TEST_F(Lsqlite3Test, Aggregates)
{
    EXPECT_EQ(output(R"lua(
        print(db:create_aggregate("joined", 1,
            function(ctx, v)
                local t = ctx:aggregate_data() or {}
                t[#t + 1] = tostring(v)
                ctx:aggregate_data(t)
            end,
            function(ctx)
                ctx:result(table.concat(ctx:aggregate_data() or {}, "+") .. "/" .. ctx:aggregate_count() .. "/" .. ctx:user_data())
            end, "u"))
        for v in db:urows("SELECT joined(id) FROM t") do print(v) end
        for v in db:urows("SELECT joined(id) FROM t WHERE id > 100") do print(v) end
        for g, v in db:urows("SELECT id % 2, joined(id) FROM t GROUP BY id % 2 ORDER BY 1") do print(g, v) end
        db:create_aggregate("badstep", 0, function() error("step failed", 0) end, function(ctx) ctx:result(1) end)
        db:create_aggregate("badfinal", 0, function() end, function() error("final failed", 0) end)
        print(db:exec("SELECT badstep() FROM t"), db:errmsg())
        print(db:exec("SELECT badfinal() FROM t"), db:errmsg())
        print(pcall(db.create_aggregate, db, "x", 0, function() end))
    )lua"),
              "true\n1+2+3/3/u\n/0/u\n0\t2/1/u\n1\t1+3/2/u\n"
              "1\tstep failed\n1\tfinal failed\n"
              "false\tbad argument #5 to '?' (function expected, got no value)\n");
}

// The library's documented names: get/set_aggregate_data, db:execute and the
// value type constants, which match what SQLite itself numbers.
TEST_F(Lsqlite3Test, DocumentedNames)
{
    // total sums 1 + 2 + 3 = 6; with no rows its data stays nil and the final function returns -1.
    // In a plain function, set_aggregate_data raises an error that keeps its location prefix.
    struct Case { const char* label; const char* code; const char* want; };
    const Case cases[] = {
        {"aggregate by get/set_aggregate_data", R"lua(
            db:create_aggregate("total", 1,
                function(ctx, v) ctx:set_aggregate_data((ctx:get_aggregate_data() or 0) + v) end,
                function(ctx) ctx:result_number(ctx:get_aggregate_data() or -1) end)
            for v in db:urows("SELECT total(id) FROM t") do print(v) end
            for v in db:urows("SELECT total(id) FROM t WHERE id > 100") do print(v) end
        )lua",
         "6\n-1\n"},
        {"set_aggregate_data in a plain function", R"lua(
            db:create_function("f", 0, function(ctx) ctx:set_aggregate_data(1) end)
            print(db:exec("SELECT f()"), db:errmsg())
        )lua",
         "1\ttest:2: attempt to use aggregate data in a plain function\n"},
        {"execute is exec", R"lua(
            print(db:execute("UPDATE t SET score = 7 WHERE id = 1") == sqlite3.OK, db:changes())
            print(db:execute("SELECT * FROM nowhere"), db:errmsg())
        )lua",
         "true\t1\n1\tno such table: nowhere\n"},
        {"type constants", R"lua(
            print(sqlite3.INTEGER, sqlite3.FLOAT, sqlite3.TEXT, sqlite3.BLOB, sqlite3.NULL)
            local s = db:prepare("SELECT typeof(id), typeof(score), typeof(name), typeof(x'00'), typeof(NULL) FROM t WHERE id = 1")
            s:step()
            print(s:get_uvalues())
            s:finalize()
        )lua",
         "1\t2\t3\t4\t5\ninteger\treal\ttext\tblob\tnull\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(output(c.code), c.want) << c.label;
}

// Every autocommit statement fires the update hook, then the commit hook. Once refuse is true, the
// commit hook's true answer rolls the DELETE back: the rollback hook runs and exec returns
// CONSTRAINT. The explicit ROLLBACK ignores the erroring hook and returns 0, and row 10 survives
// both deletes, so the count is 1. The progress handler stops the endless recursive query on its
// fourth call. An authorizer IGNORE reads name as nil. Both DENY and an error in the authorizer
// fail with code 23, "not authorized". interrupt() called from inside a function stops its
// statement.
TEST_F(Lsqlite3Test, Hooks)
{
    // update, commit (a true answer turns it into a rollback) and rollback
    EXPECT_EQ(output(R"lua(
        db:update_hook(function(u, op, dbname, tbl, rowid)
            local names = {[sqlite3.INSERT] = "insert", [sqlite3.UPDATE] = "update", [sqlite3.DELETE] = "delete"}
            print(u, names[op], dbname, tbl, rowid)
        end, "up")
        local refuse = false
        db:commit_hook(function(u) print("commit", u) return refuse end, "c")
        db:rollback_hook(function(u) print("rollback", u) end, "r")
        db:exec("INSERT INTO t(id, name) VALUES(10, 'a')")
        db:exec("UPDATE t SET name = 'b' WHERE id = 10")
        refuse = true
        print(db:exec("DELETE FROM t WHERE id = 10") == sqlite3.CONSTRAINT)
        db:update_hook(nil)
        db:commit_hook(nil)
        db:rollback_hook(function() error("ignored") end)
        print(db:exec("BEGIN; DELETE FROM t WHERE id = 10; ROLLBACK"))
        for n in db:urows("SELECT count(*) FROM t WHERE id = 10") do print(n) end
    )lua"),
              "up\tinsert\tmain\tt\t10\ncommit\tc\nup\tupdate\tmain\tt\t10\ncommit\tc\n"
              "up\tdelete\tmain\tt\t10\ncommit\tc\nrollback\tr\ntrue\n0\n1\n");
    // progress, trace, authorizer, interrupt
    EXPECT_EQ(output(R"lua(
        local calls = 0
        db:progress_handler(10, function(u) calls = calls + 1 return calls > 3 end, "p")
        print(db:exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c") == sqlite3.INTERRUPT, calls)
        db:progress_handler(0, nil)
        db:trace(function(u, sql) print(u, sql) end, "tr")
        db:exec("SELECT 1")
        db:trace(nil)
        db:set_authorizer(function(u, action, a, b, dbname, trigger)
            if action == sqlite3.READ and b == "name" then return sqlite3.IGNORE end
            if action == sqlite3.DELETE then return sqlite3.DENY end
            if action == sqlite3.PRAGMA then error("no pragmas") end
            return sqlite3.OK
        end)
        for id, name in db:urows("SELECT id, name FROM t WHERE id = 1") do print(id, name) end
        print(db:exec("DELETE FROM t"), db:errmsg())
        print(db:exec("PRAGMA user_version"), db:errmsg())
        db:set_authorizer(nil)
        db:create_function("stop", 0, function(ctx) db:interrupt() ctx:result(1) end)
        print(db:exec("SELECT stop(), x FROM (SELECT 1 AS x UNION ALL SELECT 2)") == sqlite3.INTERRUPT)
    )lua"),
              "true\t4\ntr\tSELECT 1\n1\tnil\n23\tnot authorized\n23\tnot authorized\ntrue\n");
}

// Two connections to one file: the second's writer waits on the busy
// handler as long as it answers true.
TEST_F(Lsqlite3Test, BusyHandler)
{
    // a holds an exclusive lock, so b's insert calls the handler with the retry counts 0, 1 and 2;
    // the answer at 2 is false, giving BUSY. After busy_timeout(0) and a's commit, the insert
    // succeeds with 0.
    EXPECT_EQ(output(R"lua(
        local a = sqlite3.open("|D|busy.db")
        local b = sqlite3.open("|D|busy.db")
        a:exec("CREATE TABLE k(v); BEGIN EXCLUSIVE; INSERT INTO k VALUES(1)")
        local tries = {}
        b:busy_handler(function(u, n) tries[#tries + 1] = n return n < 2 end, "b")
        print(b:exec("INSERT INTO k VALUES(2)") == sqlite3.BUSY, table.concat(tries, ","))
        b:busy_timeout(0)
        a:exec("COMMIT")
        print(b:exec("INSERT INTO k VALUES(2)"))
        a:close() b:close()
    )lua"),
              "true\t0,1,2\n0\n");
}

TEST_F(Lsqlite3Test, BackupPointersAndSmallFunctions)
{
    // The temporary directory's path becomes a Lua global so temp_directory's result can be
    // checked against it.
    ASSERT_EQ(run("temporary = '" + temporary_.path() + "'"), "");
    // The backup copies one page, then runs in steps of 5 until step stops returning OK; after
    // finish it is closed and the copy holds 3 rows. An in-memory db has an empty filename, and an
    // unknown schema has none. open_ptr shares the connection, so other keeps working after copy
    // closes, but the pointer of a closed db is refused. Setting "|T|" resolves to a path under
    // temporary; clearing with nil returns a non-nil value and leaves nil behind.
    EXPECT_EQ(output(R"lua(
        local copy = sqlite3.open("|D|copy.db")
        local bu = sqlite3.backup_init(copy, "main", db, "main")
        print(bu:step(1), bu:remaining() >= 0, bu:pagecount() > 0)
        while bu:step(5) == sqlite3.OK do end
        print(bu:finish(), bu:isopen(), pcall(bu.step, bu, 1))
        for n in copy:urows("SELECT count(*) FROM t") do print(n) end
        print(sqlite3.backup_init(copy, "nowhere", db, "main"))
        print(copy:db_filename("main"):match("copy%.db$"), db:db_filename("main"), copy:db_filename("x"))

        local other = sqlite3.open_ptr(copy:get_ptr())
        print(type(copy:get_ptr()), other:isopen())
        copy:close()
        for n in other:urows("SELECT count(*) FROM t") do print(n) end
        other:close()
        print(pcall(sqlite3.open_ptr, {}))
        local m = sqlite3.open_memory()
        local ptr = m:get_ptr()
        m:close()
        print(pcall(sqlite3.open_ptr, ptr))
        print(sqlite3.lversion(), sqlite3.version() == sqlite3.version())
        print(sqlite3.temp_directory(), sqlite3.temp_directory("|T|"))
        print(sqlite3.temp_directory():find(temporary, 1, true) == 1, sqlite3.temp_directory(nil) ~= nil,
              sqlite3.temp_directory())
        print(sqlite3.OPEN_URI, sqlite3.OPEN_MEMORY, sqlite3.INSERT, sqlite3.UPDATE, sqlite3.DELETE, sqlite3.DENY,
              sqlite3.IGNORE)
        print(db:load_extension("x"))
    )lua"),
              "0\ttrue\ttrue\n0\tfalse\tfalse\tbad argument #1 to '?' (attempt to use closed sqlite backup)\n3\n"
              "nil\ncopy.db\t\tnil\nuserdata\ttrue\n3\n"
              "false\tbad argument #1 to '?' (userdata expected, got table)\n"
              "false\tbad argument #1 to '?' (not a valid SQLite3 pointer)\n"
              "0.9.5\ttrue\nnil\tnil\ntrue\ttrue\tnil\n64\t128\t18\t23\t9\t1\t2\n"
              "false\tloading extensions is not available\n");
}

// In order, these aliases read positional values, positional names, positional declared types,
// named values and named declared types.
TEST_F(Lsqlite3Test, StatementAliases)
{
    EXPECT_EQ(output(R"lua(
        local s = db:prepare("SELECT id, name FROM t WHERE id = 1")
        s:step()
        print(s:idata()[1], s:inames()[2], s:itypes()[1], s:data().name, s:type().id)
        s:finalize()
    )lua"),
              "1\tname\tINTEGER\tO'Brien\tINTEGER\n");
}

// A callback cannot close its database or touch the statement it runs in:
// SQLite is still inside them.
TEST_F(Lsqlite3Test, CallbacksCannotPullTheGroundAway)
{
    // Closing db inside a function fails the statement with exec returning 1. Finalizing the
    // running statement fails its step, and the later finalize returns that same 1 while db stays
    // open. Closing inside an exec row callback raises through pcall.
    EXPECT_EQ(output(R"lua(
        local s
        db:create_function("closer", 0, function(ctx) db:close() end)
        db:create_function("finisher", 0, function(ctx) s:finalize() end)
        print(db:exec("SELECT closer()"), db:errmsg():match("cannot close inside a callback of the database"))
        s = db:prepare("SELECT finisher()")
        print(s:step(), db:errmsg():match("the statement is running"))
        print(s:finalize(), db:isopen())
        local ok, message = pcall(db.exec, db, "SELECT 1", function() db:close() end)
        print(ok, message:match("cannot close inside a callback of the database"))
        print(db:isopen())
    )lua"),
              "1\tcannot close inside a callback of the database\n"
              "1\tthe statement is running\n1\ttrue\n"
              "false\tcannot close inside a callback of the database\ntrue\n");
}

// Indexes beyond int's range are refused, not truncated to another one.
TEST_F(Lsqlite3Test, IndexesBeyondIntAreRefused)
{
    // 2^32 + 1 would become 1 if truncated to 32 bits; instead bind returns RANGE and nothing is
    // bound, so the step yields a nil value.
    EXPECT_EQ(output(R"lua(
        local s = db:prepare("SELECT ?")
        print(s:bind(2^32 + 1, 42) == sqlite3.RANGE, s:bind_blob(-2^40, "x") == sqlite3.RANGE)
        print(s:bind_parameter_name(2^32 + 1), s:step(), s:get_value(0))
        s:reset()
        print(pcall(s.get_value, s, 2^32))
        s:finalize()
    )lua"),
              "true\ttrue\nnil\t100\tnil\nfalse\tbad argument #2 to '?' (column index out of range)\n");
}

// The project is read-only: a shipped database opens read-only, and
// nothing is created in it, opened by drive, by absolute path or attached.
TEST_F(Lsqlite3Test, ProjectDatabasesAreReadOnly)
{
    // The database is built on the writable drive first, then its bytes are copied into the
    // project folder.
    ASSERT_EQ(run(R"lua(
        local f = sqlite3.open("|D|shipped.db")
        f:exec("CREATE TABLE k(v); INSERT INTO k VALUES('shipped')")
        f:close()
    )lua"), "");
    resource_.write("shipped.db", documents_.read("shipped.db"));
    const std::string project = resource_.path();
    // The project path becomes a Lua global so the script can form absolute and ".."-based paths
    // to it.
    ASSERT_EQ(run("project = '" + project + "'"), "");
    // The shipped file is reached three ways: the |R| drive, the absolute path, and a path that
    // goes up one level and back down through the folder's last segment. Each way reads the row
    // and refuses the write. Opening a new file, attaching a new file, a URI naming its own vfs,
    // and VACUUM INTO all fail; attaching the shipped file works, but only for reading.
    EXPECT_EQ(output(R"lua(
        for _, name in ipairs{"|R|shipped.db", project .. "/shipped.db", project .. "/../" ..
                              project:match("[^/]+$") .. "/shipped.db"} do
            local f = sqlite3.open(name)
            for v in f:urows("SELECT v FROM k") do print(v, f:exec("INSERT INTO k VALUES('x')") == sqlite3.READONLY) end
            f:close()
        end
        print(sqlite3.open("|R|new.db"))
        print(sqlite3.open(project .. "/new.db"))
        print(db:exec("ATTACH '" .. project .. "/new.db' AS n"), db:errmsg())
        print(db:exec("ATTACH '" .. project .. "/shipped.db' AS s"))
        print(db:exec("INSERT INTO s.k VALUES('x')") == sqlite3.READONLY)
        print(db:exec("ATTACH 'file:" .. project .. "/uri.db?vfs=unix&mode=rwc' AS u") ~= sqlite3.OK)
        print(db:exec("VACUUM INTO '" .. project .. "/vacuum.db'") ~= sqlite3.OK)
    )lua"),
              "shipped\ttrue\nshipped\ttrue\nshipped\ttrue\n"
              "nil\t14\tunable to open database file\nnil\t14\tunable to open database file\n"
              "14\tunable to open database: " + project + "/new.db\n0\ntrue\ntrue\ntrue\n");
    // None of the files that the refused operations could have created may exist, including a
    // journal.
    for (const char* name : {"new.db", "uri.db", "vacuum.db", "new.db-journal"})
        EXPECT_FALSE(resource_.exists(name)) << name;
}
