#include <string>

#include "plugintestutil.h"

namespace {

class Lsqlite3Test : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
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
    for (const Case& c : cases)
        EXPECT_EQ(output(c.code), c.want) << c.label;
    EXPECT_EQ(output("print(db:total_changes(), sqlite3.complete('SELECT 1;'), sqlite3.complete('SELECT'))"),
              "4\ttrue\tfalse\n");
}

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
    EXPECT_EQ(run("db:exec('SELECT 1', 5)"), "test:1: bad argument #2 to 'exec' (function expected, got number)");
}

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
    for (const Case& c : cases)
        EXPECT_EQ(output(c.code), c.want) << c.label;
}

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
