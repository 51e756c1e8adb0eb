// What a flow write keeps in step: destination rows, generated rules and
// tasks, and what a read gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/flow.h"
#include "model/flow_param.h"
#include "model/rule_generation.h"
#include "model/template.h"
#include "tests/flows/fixture.h"
#include "tests/support/assert_ok.h"

namespace pm::flowstest {
namespace {

using model::Flow;
using Ids = std::vector<std::int64_t>;
using Rows = std::vector<std::string>;

// Every test starts with empty flow tables and the shared network. Writes go through AddFlow, Save
// or a transaction of the test, and the checks then read the tables through map_, outside that
// transaction, so they see what was committed.
class FlowHooksTest : public FlowsDbTest {
 protected:
  void SetUp() override {
    // The base comes first, since it resets the database to which the network is then added.
    FlowsDbTest::SetUp();
    AddNetwork();
  }

  // Updates in a transaction of its own, committed when the update succeeds.
  utils::Status Save(Flow& f) {
    auto tx = Begin();
    if (!tx) return utils::Error("no transaction");
    auto n = tx->Update(f);
    // Returns before the commit, so nothing of a failed update stays.
    if (!n.ok()) return n.error();
    EXPECT_EQ(*n, 1);
    return tx->Commit();
  }

  // Ascending, so that front and back are the lowest and highest id.
  Ids RuleIds() {
    Ids ids;
    PM_EXPECT_OK(map_->Select(ids, "SELECT id FROM rules ORDER BY id"));
    return ids;
  }
  // The rows of the tables a flow write touches.
  std::int64_t RowCount(const char* table) {
    // A table name cannot be a bound parameter, hence the joined text.
    return Count(std::string("SELECT count(*) FROM ") + table);
  }
};

// Client 1 reaches server 3 through gateway 2, so the flow yields two rules, the last hop named
// F_FINAL. Saving without a change has to give equal rules and tasks, but as new rows.
TEST_F(FlowHooksTest, SavingAnActiveFlowAgainGeneratesItsRulesAgain) {
  Flow f = AddFlow("F", true, 1, {3});
  ASSERT_EQ(f.Id, 1);
  EXPECT_EQ(StoredDestinations(f.Id), (Ids{3}));
  // Two hops: the rule order is the hop's number in the flow.
  const Rows rules{"F_FINAL | 1 | 2 -> 3 | 2 | send", "F | 1 | 1 -> 2 | 1 | send"};
  EXPECT_EQ(RuleRows(), rules);
  const auto tasks = TaskRows();
  // Without tasks here, the comparison after the save would prove nothing.
  ASSERT_FALSE(tasks.empty());
  const Ids first = RuleIds();

  PM_ASSERT_OK(Save(f));
  EXPECT_EQ(RuleRows(), rules);
  EXPECT_EQ(TaskRows(), tasks);
  const Ids second = RuleIds();
  ASSERT_EQ(second.size(), first.size());
  // Both lists are sorted, so the lowest new id lying above the highest old one means that no old
  // row survived.
  EXPECT_GT(second.front(), first.back()) << "the rules are new rows";
  EXPECT_EQ(Count("SELECT count(*) FROM tasks WHERE rule_id NOT IN (SELECT id FROM rules)"), 0);
}

TEST_F(FlowHooksTest, AnUpdateKeepsTheDestinationsStillListed) {
  Flow f = AddFlow("F", true, 1, {3, 4});
  // xmin is PostgreSQL's id of the transaction that wrote this version of the row. An update, or a
  // delete followed by an insert, would change it even if the values stayed equal.
  const auto kept_row = [&] {
    return Texts("SELECT xmin::text FROM flow_dest WHERE flow_id = 1 AND partner_id = 4");
  };
  const auto before = kept_row();
  // Drops the statements so far, so that the next trace holds only those of the save.
  TakeTrace();

  f.Destinations = {4, 5};
  PM_ASSERT_OK(Save(f));
  EXPECT_EQ(StoredDestinations(f.Id), (Ids{4, 5}));
  EXPECT_EQ(kept_row(), before) << "the row of 4 is neither rewritten nor inserted again";
  const std::string trace = TakeTrace();
  // The arguments are the flow id 1, then the destinations to keep, 4 and 5; only the row of 3 is
  // deleted.
  EXPECT_NE(
      trace.find("DELETE FROM flow_dest WHERE flow_id=$1 AND partner_id NOT IN ($2, $3) [1 4 5]"),
      std::string::npos)
      << trace;
  // Tasks have to go first: their delete finds them through the flow's rules, and would match none
  // once those were gone.
  EXPECT_LT(trace.find(
                "DELETE FROM tasks WHERE rule_id IN (SELECT id from rules WHERE flow_id = $1) [1]"),
            trace.find("DELETE FROM rules WHERE flow_id = $1 [1]"));
  // Three rules for two destinations, since both share the hop from 1 to 2. The order counts on
  // through the flow: 1, then 2 and 3.
  EXPECT_EQ(RuleRows(), (Rows{"F_FINAL | 1 | 2 -> 5 | 3 | send", "F_FINAL | 1 | 2 -> 4 | 2 | send",
                              "F | 1 | 1 -> 2 | 1 | send"}));
}

TEST_F(FlowHooksTest, AnInactiveFlowKeepsItsDestinationsAndHasNoRules) {
  Flow f = AddFlow("F", true, 1, {3, 4});
  ASSERT_GT(RowCount("rules"), 0);

  f.Active = false;
  PM_ASSERT_OK(Save(f));
  EXPECT_EQ(StoredDestinations(f.Id), (Ids{3, 4}));
  EXPECT_EQ(RowCount("rules"), 0);
  EXPECT_EQ(RowCount("tasks"), 0);

  f.Active = true;
  PM_ASSERT_OK(Save(f));
  // The shared hop 1 to 2, plus 2 to 3 and 2 to 4: activating again brings back the whole set.
  EXPECT_EQ(RowCount("rules"), 3);

  Flow inactive = AddFlow("G", false, 1, {5});
  EXPECT_EQ(StoredDestinations(inactive.Id), (Ids{5}));
  EXPECT_EQ(Count("SELECT count(*) FROM rules WHERE flow_id = 2"), 0);
}

// Partner 9 belongs to a site with no link to site 1. The inactive flow is stored with it all the
// same; the missing route is refused when the flow is switched on.
TEST_F(FlowHooksTest, AnUnreachableDestinationRefusesOnlyAnActiveFlow) {
  Flow f = AddFlow("F", false, 1, {9});
  ASSERT_EQ(StoredDestinations(f.Id), (Ids{9}));
  f.Active = true;
  EXPECT_EQ(Refusal(Save(f)),
            (Messages{{"destination_9", {"Aucune route ne peut être trouvée de 1 a 9"}}}));
  Flow read;
  // Read from the table, because f itself still has Active set after the refused save.
  PM_ASSERT_OK(map_->Get(read, f.Id));
  EXPECT_FALSE(read.Active);
}

TEST_F(FlowHooksTest, ATemplateWithoutAMatchingRuleStoresNothing) {
  model::Template empty;
  empty.Name = "empty";
  PM_ASSERT_OK(map_->Insert(empty));
  const std::string text =
      "Template Execution error: An error occured while generation rules: No rule match";

  Flow f = MakeFlow("F", true, 1, {3});
  f.Template = empty.Id;
  {
    auto tx = Begin();
    const auto s = tx->Insert(f);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), text);
    // The error has its own type, so callers can tell a failed generation from refused input.
    ASSERT_TRUE(s.error().Is<model::TemplateExecutionError>());
    EXPECT_FALSE(s.error().Is<model::ValidationErrors>());
    // Ends the failed insert before the tables are counted from outside the transaction.
    PM_ASSERT_OK(tx->Rollback());
  }
  for (const char* table : {"flows", "flow_dest", "rules", "tasks"})
    EXPECT_EQ(RowCount(table), 0) << table;

  // An update that fails so leaves the stored flow, destinations and rules.
  Flow stored = AddFlow("G", true, 1, {3});
  const Rows rules = RuleRows();
  stored.Template = empty.Id;
  stored.Destinations = {4};
  const auto s = Save(stored);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), text);
  EXPECT_TRUE(s.error().Is<model::TemplateExecutionError>());
  // Destination 4 was asked for in the failed save, yet 3 is still stored: the destinations and
  // the rules are undone together with the flow.
  EXPECT_EQ(StoredDestinations(stored.Id), (Ids{3}));
  EXPECT_EQ(RuleRows(), rules);
}

// Validation lets the double entry pass for this inactive flow; the primary key of flow_dest stops
// it, so the error is the database's and not a ValidationErrors.
TEST_F(FlowHooksTest, ADestinationListedTwiceIsRefusedByTheTable) {
  Flow f = MakeFlow("F", false, 1, {3, 3});
  auto tx = Begin();
  const auto s = tx->Insert(f);
  ASSERT_FALSE(s.ok());
  EXPECT_FALSE(s.error().Is<model::ValidationErrors>());
  EXPECT_NE(s.error().message().find("flow_dest_pkey"), std::string::npos) << s.error().message();
}

TEST_F(FlowHooksTest, ReadsFillTheDestinations) {
  AddFlow("F", true, 1, {4, 3});
  AddFlow("G", false, 3, {5});

  Flow read;
  PM_ASSERT_OK(map_->Get(read, 1));
  // Sorted first, so the check does not rest on the order in which a read gives the destinations.
  std::sort(read.Destinations.begin(), read.Destinations.end());
  EXPECT_EQ(read.Destinations, (Ids{3, 4}));
  // A read fills in the destinations but computes neither routes nor graph; Validate does that
  // below for the routes.
  EXPECT_TRUE(read.routes().empty());
  EXPECT_EQ(read.network_graph(), nullptr);

  // A record validated, then read again, forgets its routes.
  PM_ASSERT_OK(read.Validate(*map_));
  ASSERT_FALSE(read.routes().empty());
  // The same record is reused on purpose: if the read left the routes alone, flow 2 would carry
  // those of flow 1.
  PM_ASSERT_OK(map_->Get(read, 2));
  EXPECT_EQ(read.Destinations, (Ids{5}));
  EXPECT_TRUE(read.routes().empty());

  std::vector<Flow> all;
  PM_ASSERT_OK(map_->Select(all, "SELECT * FROM flows ORDER BY id"));
  ASSERT_EQ(all.size(), 2u);
  // Reading many flows at once fills the destinations of each, as a single Get does.
  EXPECT_EQ(all[0].Destinations.size(), 2u);
  EXPECT_EQ(all[1].Destinations, (Ids{5}));
}

TEST_F(FlowHooksTest, StoresAndReadsEveryColumn) {
  Flow f = MakeFlow("F", true, 3, {4});
  f.Description = db::NullString("daily export");
  f.Params = db::Json{{"prio", "high"}};
  f.Filewatcher = true;
  f.FilewatcherParams = {"/data/in", true, true, R"(.*\.csv)", false};
  auto tx = Begin();
  PM_ASSERT_OK(tx->Insert(f));
  PM_ASSERT_OK(tx->Commit());

  // Compared as text, so the member order is pinned too. The regex has one backslash in memory and
  // two in JSON.
  EXPECT_EQ(
      Texts("SELECT filewatcher_params::text FROM flows"),
      (Rows{
          R"({"directory":"/data/in","tls":true,"recursive":true,"regex":".*\\.csv","async":false})"}));
  Flow read;
  PM_ASSERT_OK(map_->Get(read, f.Id));
  EXPECT_EQ(db::ToJson(read), db::ToJson(f));

  // A column of another kind cannot be read as the settings.
  Flow wrong;
  // The alias puts an integer under the name of the settings column. The index in the message
  // counts from zero, so 1 is the second column.
  const auto s = map_->SelectOne(wrong, "SELECT id, 1 AS filewatcher_params FROM flows");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(),
            "sql: Scan error on column index 1, name \"filewatcher_params\": Incompatible type for "
            "JsonText");
}

TEST_F(FlowHooksTest, CleanParamsKeepsTheValuesOfEnabledParameters) {
  model::FlowParam a;
  a.Name = "a";
  a.Label = "A";
  a.Type = "text";
  a.Order = 1;
  a.Enabled = true;
  PM_ASSERT_OK(map_->Insert(a));

  Flow f;
  f.Params = db::Json{{"a", "1"}, {"b", "2"}};
  // "b" has no parameter row and is dropped; "a" is enabled and keeps its value.
  PM_ASSERT_OK(f.CleanParams(*map_));
  EXPECT_EQ(f.Params, (db::Json{{"a", "1"}}));

  a.Enabled = false;
  PM_ASSERT_OK(map_->Update(a));
  // Both values are set again, since the first call already removed "b". With "a" disabled,
  // nothing is left.
  f.Params = db::Json{{"a", "1"}, {"b", "2"}};
  PM_ASSERT_OK(f.CleanParams(*map_));
  EXPECT_TRUE(f.Params.empty());
  EXPECT_EQ(RowCount("flows"), 0) << "nothing is written";
}

TEST_F(FlowHooksTest, ADeletedFlowLeavesNoRulesOrDestinations) {
  Flow f = AddFlow("F", true, 1, {3, 4});
  // A second flow that has to come through untouched, which shows that the delete is limited to
  // the rows of flow 1.
  Flow other = AddFlow("G", true, 1, {5});
  // Counted before the delete, to compare with afterwards.
  const auto other_rules = Count("SELECT count(*) FROM rules WHERE flow_id = 2");
  auto tx = Begin();
  auto n = tx->Delete(f);
  PM_ASSERT_OK(n);
  EXPECT_EQ(*n, 1);
  PM_ASSERT_OK(tx->Commit());

  EXPECT_EQ(RowCount("flows"), 1);
  EXPECT_EQ(StoredDestinations(f.Id), Ids{});
  EXPECT_EQ(Count("SELECT count(*) FROM rules WHERE flow_id = 1"), 0);
  // Looks for tasks whose rule is gone, which a count by flow id would miss.
  EXPECT_EQ(Count("SELECT count(*) FROM tasks WHERE rule_id NOT IN (SELECT id FROM rules)"), 0);
  EXPECT_EQ(StoredDestinations(other.Id), (Ids{5}));
  EXPECT_EQ(Count("SELECT count(*) FROM rules WHERE flow_id = 2"), other_rules);
}

}  // namespace
}  // namespace pm::flowstest
