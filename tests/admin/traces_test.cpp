// The audit trail endpoints: pages and totals equal to SQL, the CSV export,
// the count, and names carrying SQL that never reach the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/admin/fixture.h"

namespace pm::admintest {
namespace {

// Adds 45 known audit entries to the common fixture and counts the total queries that the endpoint
// runs.
class TracesTest : public AdminApiTest {
 protected:
  // The base setup has to run first, since it drops and recreates the tables. Logins are the ids
  // divisible by 3, so 15 of the 45. Entry 45 has its own user login, which leaves 44 for "admin".
  void SetUp() override {
    AdminApiTest::SetUp();
    // 45 entries a minute apart; every third one a login; the last one by
    // a login that CSV must quote.
    Exec(
        "INSERT INTO trace_entry (id, action, target, object_id, user_id, user_login, date, "
        "object_name, "
        "details) SELECT i, CASE WHEN i % 3 = 0 THEN 'login' ELSE 'update' END, 'site', i, 1, "
        "CASE WHEN i = 45 THEN 'a,\"b' ELSE 'admin' END, "
        "timestamptz '2024-01-01 00:00:00.5+00' + i * interval '1 minute', 'site ' || i, '' "
        "FROM generate_series(1, 45) i");
    // Removes the INSERT above from the trace; the last test expects to find no statement naming
    // trace_entry.
    sql_trace_->Take();
  }

  // The number of count statements the table map ran since the last call.
  int Counts() {
    // Taking the trace empties it, so each call starts a new count. The search is case-sensitive
    // and skips the tests' own "SELECT count(*)".
    const std::string log = sql_trace_->Take();
    int n = 0;
    for (auto at = log.find("SELECT COUNT(1) FROM trace_entry"); at != std::string::npos;
         at = log.find("SELECT COUNT(1) FROM trace_entry", at + 1)) {
      ++n;
    }
    return n;
  }
};

TEST_F(TracesTest, PagesTotalsAndCount) {
  // A bracketed action is a list of values, and one that matches nothing gives an empty page, not
  // an error. The count endpoint answers JSON even when asked for CSV.
  Check({
      {"admin", "GET", "/api/traces?limit=1&sort_by=date&order=desc", "", 200,
       R"({"meta":{"total":45},"traces":[{"id":45,"action":"login","target":"site","object_id":45,"user_id":1,)"
       R"("user_login":"a,\"b","date":"2024-01-01T00:45:00.5Z","object_name":"site 45","details":""}]})"},
      {"admin", "GET", "/api/traces?sort_by=date", "", 500, "Missing parameter order "},
      {"admin", "GET", "/api/traces?action=[nothing]", "", 200,
       R"({"meta":{"total":0},"traces":[]})"},
      {"admin", "GET", "/api/traces/count", "", 200, R"({"nb_entries":45})"},
      {"admin", "GET", "/api/traces/count?format=csv", "", 200, R"({"nb_entries":45})"},
      {"bob", "GET", "/api/traces", "", 403, "Autorisation refusée"},
      {"bob", "GET", "/api/traces/count", "", 403, "Autorisation refusée"},
  });
  // "counts" is 0 where the page itself gives the total: a page that is neither full nor empty
  // ends the list, so offset 40 plus 5 rows makes 45. A full page (15 of 15) may have more after
  // it, and an empty page at offset 45 tells nothing about the total, so both need a count query.
  // An empty page at offset 0 means a total of 0.
  struct {
    std::string query;
    std::size_t rows;
    std::int64_t total;
    int counts;
    std::string where;  // the same filter in SQL
  } cases[] = {
      {"limit=20&offset=40&sort_by=id&order=asc", 5, 45, 0, "true"},
      {"limit=15&offset=0&sort_by=date&order=desc", 15, 45, 1, "true"},
      {"limit=15&offset=45", 0, 45, 1, "true"},
      {"action=[login,logout]&limit=15", 15, 15, 1, "action IN ('login', 'logout')"},
      {"action=[login,logout]&limit=15&offset=5", 10, 15, 0, "action IN ('login', 'logout')"},
      {"object_name=site%204&limit=15", 7, 7, 0, "object_name ILIKE '%site 4%'"},
      {"object_id=12&user_login=adm&clause=or&limit=2", 2, 44, 1,
       "object_id = 12 OR user_login ILIKE '%adm%'"},
      {"user_login=a,%22b&strict_mode=true&limit=15", 1, 1, 0, "user_login = 'a,\"b'"},
      {"object_name=%27%20OR%201%3D1%20--&limit=15", 0, 0, 0, "false"},
  };
  // Discards the count queries of the requests above, which would otherwise be charged to the
  // first case.
  Counts();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Answer r = Serve("GET", "/api/traces?" + c.query, cookies_.at("admin"));
    ASSERT_EQ(r.status, 200) << r.body;
    const nlohmann::json body = r.Json();
    EXPECT_EQ(body["traces"].size(), c.rows);
    EXPECT_EQ(body["meta"]["total"], c.total);
    // Compares the total with the database too, so that a wrong number in the table cannot pass
    // unnoticed.
    EXPECT_EQ(body["meta"]["total"], Count("SELECT count(*) FROM trace_entry WHERE " + c.where));
    EXPECT_EQ(Counts(), c.counts);
  }

  Exec("DELETE FROM trace_entry");
  Check({
      {"admin", "GET", "/api/traces", "", 200, R"({"meta":{"total":0},"traces":[]})"},
      {"admin", "GET", "/api/traces/count", "", 200, R"({"nb_entries":0})"},
  });
}

TEST_F(TracesTest, CsvExport) {
  Answer r =
      Serve("GET", "/api/traces?format=csv&sort_by=id&order=desc&limit=3", cookies_.at("admin"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/csv");
  // The digits change from run to run, so only the shape of the name is checked: fourteen digits
  // starting with 20.
  EXPECT_TRUE(std::regex_match(r.Header("Content-Disposition"),
                               std::regex(R"(attachment; filename="20[0-9]{12}_audit\.csv")")))
      << r.Header("Content-Disposition");
  // The login a,"b is put in quotes with its inner quote doubled. The empty details field leaves a
  // comma at the end of the line.
  EXPECT_EQ(r.body,
            "Id,Action,Target,ObjectId,UserId,UserLogin,Date,ObjectName,Details\n"
            "45,login,site,45,1,\"a,\"\"b\",2024-01-01T00:45:00.5Z,site 45,\n"
            "44,update,site,44,1,admin,2024-01-01T00:44:00.5Z,site 44,\n"
            "43,update,site,43,1,admin,2024-01-01T00:43:00.5Z,site 43,\n");
  EXPECT_EQ(Counts(), 0);  // an export answers no total

  // The screen's export: filters, no paging; every matching entry.
  Answer all = Serve("GET", "/api/traces?action=[login]&sort_by=id&order=asc&format=csv",
                     cookies_.at("admin"));
  EXPECT_EQ(all.status, 200);
  // One header line and the 15 logins; no exported field contains a line break, so lines equal
  // rows.
  EXPECT_EQ(std::count(all.body.begin(), all.body.end(), '\n'), 1 + 15);

  Answer empty = Serve("GET", "/api/traces?format=csv&action=[nothing]", cookies_.at("admin"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.Header("Content-Type"), "text/csv");
  // Without a match not even the header line is written.
  EXPECT_EQ(empty.body, "");

  // Only the first "format" counts, and only exactly "csv".
  for (const char* query : {"format=json&format=csv", "format=CSV"}) {
    Answer json = Serve("GET", std::string("/api/traces?limit=1&") + query, cookies_.at("admin"));
    EXPECT_EQ(json.Header("Content-Type"), "application/json") << query;
  }
  // An order without a sort column is refused for an export as well, before any CSV is sent.
  Answer refused = Serve("GET", "/api/traces?format=csv&order=asc", cookies_.at("admin"));
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, "Missing parameter sort_by ");
}

TEST_F(TracesTest, NamesCarryingSqlNeverReachTheDatabase) {
  // The names are percent-encoded: the first decodes to "id;DROP TABLE users". Each one is tried
  // as a filter column and as a sort column, since both would end up in the statement as
  // identifiers.
  for (const char* name :
       {"id%3BDROP%20TABLE%20users", "user_login%3D%271%27%20OR%201%3D1%20--", "id)%20OR%20(1%3D1",
        "details-%3E%3E%27x%27%3B%20DELETE%20FROM%20users"}) {
    SCOPED_TRACE(name);
    for (const std::string& query :
         {std::string(name) + "=1", "order=asc&sort_by=" + std::string(name)}) {
      Answer r = Serve("GET", "/api/traces?" + query, cookies_.at("admin"));
      EXPECT_EQ(r.status, 500);
      EXPECT_TRUE(r.body.starts_with("Unknown column ")) << r.body;
    }
  }
  // The refusal has to come before any query on the table, so even a failed statement would show
  // here.
  const std::string log = sql_trace_->Take();
  EXPECT_EQ(log.find("trace_entry"), std::string::npos) << log;
  // The four users are admin, bob, carl and root2.
  EXPECT_EQ(Count("SELECT count(*) FROM users"), 4);
}

}  // namespace
}  // namespace pm::admintest
