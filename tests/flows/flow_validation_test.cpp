// Validation of flows against the network, with the exact keys and
// messages, and what it does when a read fails.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "model/flow.h"
#include "model/flow_param.h"
#include "tests/flows/fixture.h"
#include "tests/support/assert_ok.h"

namespace pm::flowstest {
namespace {

using model::Flow;
using Routes = std::vector<std::vector<std::int64_t>>;

constexpr const char* kNoPartner = "Ce partenaire n'existe pas";
constexpr const char* kNoAddress = "L'addresse IP ou le nom d'hôte de ce partenaire est inconnue";
constexpr const char* kNotNumeric = "La valeur doit être numérique";

class FlowValidationTest : public FlowsDbTest {
 protected:
  // Adds the partners, sites and routes after the base setup, so that the tests can name partners
  // by fixed ids such as 1, 3 or 9.
  void SetUp() override {
    FlowsDbTest::SetUp();
    AddNetwork();
  }
};

// Changes its own copy of the flow and returns it, so that a table entry can set fields MakeFlow
// takes no argument for. The callable has to take Flow& as its parameter: one taking the flow by
// value would change a copy that is then lost.
Flow With(Flow f, auto change) {
  change(f);
  return f;
}

TEST_F(FlowValidationTest, ChecksTheFlowAgainstTheNetwork) {
  // Gives the case "name of another flow" its duplicate.
  AddFlow("taken", false, 3, {4});
  // The arguments are the name, whether the flow is active, the origin's id and the destinations'
  // ids. Active matters in the table, since routes are searched for active flows only: 1 to 9 is
  // accepted when inactive and refused when active.
  const auto flow = MakeFlow;
  const struct {
    const char* name;
    Flow flow;
    // Empty for an accepted flow. Messages about a destination are filed under its id, so for {99,
    // 3, 98} the two unknown partners each get their own key and the valid 3 gets none.
    Messages want;
  } cases[] = {
      {"valid", flow("F", true, 1, {3}), {}},
      {"empty name", flow("", true, 1, {3}), {{"name", {"Le nom ne peut pas être vide"}}}},
      {"blank in the name",
       flow("a b", true, 1, {3}),
       {{"name", {"Le nom d'un flux ne peut pas contenir d'espace"}}}},
      {"tab in the name",
       flow("a\tb", true, 1, {3}),
       {{"name", {"Le nom d'un flux ne peut pas contenir d'espace"}}}},
      {"name of another flow",
       flow("taken", true, 1, {3}),
       {{"name", {"Ce nom est déjà utilisé"}}}},
      {"nothing chosen",
       With(flow("F", false, 0, {}), [](Flow& f) { f.Template = 0; }),
       {{"destination", {"Veuillez ajouter au moins un partenaire destinataire"}},
        {"origin", {"Veuillez choisir un partenaire d'origine"}},
        {"template", {"Veuillez choisir un modèle de flux"}}}},
      {"unknown template",
       With(flow("F", true, 1, {3}), [](Flow& f) { f.Template = 99; }),
       {{"template", {"Veuillez choisir un modèle de flux"}}}},

      {"unknown origin", flow("F", false, 99, {3}), {{"origin", {kNoPartner}}}},
      // Routes are then searched from the id 0.
      {"unknown origin, active",
       flow("F", true, 99, {3}),
       {{"origin", {kNoPartner}},
        {"destination_3", {"Aucune route ne peut être trouvée de 0 a 3"}}}},
      {"server origin without address", flow("F", true, 10, {3}), {{"origin", {kNoAddress}}}},
      {"FTP gateway origin without address", flow("F", false, 13, {3}), {{"origin", {kNoAddress}}}},
      {"FTP client origin", flow("F", false, 7, {3}), {}},
      {"FTP server origin",
       flow("F", false, 14, {3}),
       {{"origin",
         {"Ce partenaire FTP n'est pas un client. Il ne peut pas envoyer de fichier à la Gateway "
          "FTP."}}}},

      {"destination is the origin",
       flow("F", true, 3, {3}),
       {{"destination_3", {"Ce partenaire est déjà source du flux"}}}},
      {"unknown destinations",
       flow("F", true, 1, {99, 3, 98}),
       {{"destination_98", {kNoPartner}}, {"destination_99", {kNoPartner}}}},
      {"server destination without address",
       flow("F", true, 1, {10}),
       {{"destination_10", {kNoAddress}}}},
      {"FTP server destination without address",
       flow("F", false, 1, {11}),
       {{"destination_11", {kNoAddress}}}},
      {"FTP client destination without address", flow("F", true, 1, {12}), {}},
      {"unreachable, inactive", flow("F", false, 1, {9}), {}},
      {"unreachable, active",
       flow("F", true, 1, {4, 9}),
       {{"destination_9", {"Aucune route ne peut être trouvée de 1 a 9"}}}},

      {"file watcher on a client",
       With(flow("F", true, 1, {3}), [](Flow& f) { f.Filewatcher = true; }),
       {{"filewatcher",
         {"Le filewatcher ne peut pas être activé si le partenaire d'origine est un client"}}}},
      {"file watcher on an FTP client",
       With(flow("F", false, 7, {3}), [](Flow& f) { f.Filewatcher = true; }),
       {{"filewatcher",
         {"Le filewatcher ne peut pas être activé si le partenaire d'origine est un client"}}}},
      {"file watcher without directory",
       With(flow("F", true, 3, {4}), [](Flow& f) { f.Filewatcher = true; }),
       {{"fwparams_directory", {"Ce champ est obligatoire"}}}},
      {"file watcher without origin",
       With(flow("F", false, 0, {4}), [](Flow& f) { f.Filewatcher = true; }),
       {{"fwparams_directory", {"Ce champ est obligatoire"}},
        {"origin", {"Veuillez choisir un partenaire d'origine"}}}},
      {"file watcher",
       With(flow("F", true, 3, {4}),
            [](Flow& f) {
              // The switch alone is not enough: with the same origin 3 and no directory the flow
              // is refused under fwparams_directory. With the watcher off, an empty directory is
              // accepted.
              f.Filewatcher = true;
              f.FilewatcherParams.Directory = "/in";
            }),
       {}},
      {"file watcher off",
       With(flow("F", true, 1, {4}), [](Flow& f) { f.FilewatcherParams.Directory = ""; }),
       {}},
  };
  for (const auto& c : cases) {
    // A copy, because validating stores routes in the flow and the case itself is const.
    Flow f = c.flow;
    EXPECT_EQ(Refusal(f.Validate(*map_)), c.want) << c.name;
    // This transaction is not committed, so an accepted flow leaves no row. Most cases share the
    // name "F", and a stored one would have the later ones refused as duplicates.
    auto tx = Begin();
    ASSERT_TRUE(tx);
    EXPECT_EQ(Refusal(tx->Insert(f)), c.want) << c.name;
  }
  // Only "taken" is there, which confirms that neither the accepted nor the refused cases left a
  // flow behind.
  EXPECT_EQ(Count("SELECT count(*) FROM flows"), 1);
}

TEST_F(FlowValidationTest, ChecksTheValuesOfEnabledParameters) {
  // Declares one parameter, using its name as label too. The insert runs the parameter's own
  // validation, so the declarations have to be valid themselves.
  auto add = [&](std::string name, std::string type, bool mandatory, bool enabled,
                 std::vector<std::string> values = {}) {
    model::FlowParam p;
    p.Name = std::move(name);
    p.Label = p.Name;
    p.Type = std::move(type);
    p.Mandatory = mandatory;
    p.Enabled = enabled;
    p.Values = db::StringArray(std::move(values));
    p.Order = 1;
    auto s = map_->Insert(p);
    PM_ASSERT_OK(s);
  };
  add("prio", "choice", false, true, {"low", "high"});
  // The one parameter that is both mandatory and enabled, so every accepted case below has to give
  // it a value.
  add("size", "number", true, true);
  add("owner", "text", false, true);
  // Mandatory but disabled, so it must have no effect: leaving it out brings no message, and
  // neither does the value "x", which is not a number.
  add("legacy", "number", true, false);

  const struct {
    const char* name;
    // Values by parameter name; a message comes back under "params_" and that name. An empty value
    // counts as not given: it is refused for the mandatory size and accepted for the optional
    // prio.
    db::Json params;
    Messages want;
  } cases[] = {
      {"all given", {{"size", "1"}, {"prio", "low"}, {"owner", "me"}}, {}},
      {"mandatory missing", {}, {{"params_size", {"Ce paramètre est obligatoire"}}}},
      {"mandatory empty",
       {{"size", ""}, {"prio", ""}},
       {{"params_size", {"Ce paramètre est obligatoire"}}}},
      {"not a choice",
       {{"size", "1"}, {"prio", "mid"}},
       {{"params_prio", {"La valeur saisie n'est pas dans la liste de choix disponibles"}}}},
      {"choice, exactly",
       {{"size", "1"}, {"prio", "Low"}},
       {{"params_prio", {"La valeur saisie n'est pas dans la liste de choix disponibles"}}}},
      {"number 12", {{"size", "12"}}, {}},
      {"number 1.5", {{"size", "1.5"}}, {}},
      {"number with a backslash", {{"size", "1\\5"}}, {}},
      {"number 1,5", {{"size", "1,5"}}, {{"params_size", {kNotNumeric}}}},
      {"number -1", {{"size", "-1"}}, {{"params_size", {kNotNumeric}}}},
      {"number 1e3", {{"size", "1e3"}}, {{"params_size", {kNotNumeric}}}},
      {"undeclared and disabled values", {{"size", "1"}, {"legacy", "x"}, {"other", "y"}}, {}},
  };
  for (const auto& c : cases) {
    // Inactive and otherwise valid, so no route is searched and the messages can come from the
    // parameters alone.
    Flow f = MakeFlow("F", false, 3, {4});
    f.Params = c.params;
    EXPECT_EQ(Refusal(f.Validate(*map_)), c.want) << c.name;
  }
}

TEST_F(FlowValidationTest, FindsOneRoutePerDestinationAtEachValidation) {
  Flow f = MakeFlow("F", true, 1, {3, 12});
  // The second round validates the same object again. Its routes have to be replaced: if they were
  // appended, four would be found instead of two.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Refusal(f.Validate(*map_)), Messages{});
    // A route lists the partners from the origin to the destination, both included, in the order
    // of the destinations. Here 3 is reached through 2, and 12 through 2 and then 6.
    EXPECT_EQ(f.routes(), (Routes{{1, 2, 3}, {1, 2, 6, 12}}));
    ASSERT_NE(f.network_graph(), nullptr);
    // The edge from 2 to 6 is part of the second route, so the graph kept with the flow is the one
    // the routes were found in.
    PM_EXPECT_OK(f.network_graph()->GetEdge(2, 6));
  }
  // An inactive flow searches nothing; a refused one keeps no route.
  f.Active = false;
  ASSERT_EQ(Refusal(f.Validate(*map_)), Messages{});
  // The same object held two routes and a graph just before, so this shows that validating clears
  // old results and does not merely skip the search.
  EXPECT_TRUE(f.routes().empty());
  EXPECT_EQ(f.network_graph(), nullptr);
}

TEST_F(FlowValidationTest, SeesTheNetworkOfTheWriteTransaction) {
  auto tx = Begin();
  ASSERT_TRUE(tx);
  // Partner 9's site gets linked to site 1 in the transaction only.
  PM_ASSERT_OK(tx->Exec(
      "UPDATE sites SET ext_ptp = false, ext_gateway = 9, int_ptp = false, int_gateway = 9 "
      "WHERE id = 2"));
  // Together with gateway 9 set on site 2 above, this row opens the way from 1 to 9 through 2.
  PM_ASSERT_OK(tx->Exec("INSERT INTO routes (site1, site2, connection) VALUES (1, 2, 0)"));
  // Active, since an inactive flow would pass without a route and show nothing.
  Flow f = MakeFlow("F", true, 1, {9});
  // Validating through the transaction reads its uncommitted rows. The same flow validated through
  // the table map below sees the committed network, where 9 is still out of reach.
  EXPECT_EQ(Refusal(f.Validate(*tx)), Messages{});
  EXPECT_EQ(f.routes(), (Routes{{1, 2, 9}}));
  EXPECT_EQ(Refusal(f.Validate(*map_)),
            (Messages{{"destination_9", {"Aucune route ne peut être trouvée de 1 a 9"}}}));
}

// Two flows of one name saved at the same time: the second waits for the
// first one's transaction and gets the validation message, not the
// database's constraint text.
TEST_F(FlowValidationTest, ConcurrentFlowsOfOneNameAreRefusedByValidation) {
  // Kept open until the second flow is seen waiting, so that the name is taken but not yet visible
  // to others.
  auto first = Begin();
  ASSERT_TRUE(first);
  Flow a = MakeFlow("twin", false, 3, {4});
  PM_ASSERT_OK(first->Insert(a));
  auto second = std::async(std::launch::async, [&] {
    // The destination differs from the first flow's, which leaves the name as the thing the two
    // collide on.
    Flow b = MakeFlow("twin", false, 3, {5});
    return map_->Insert(b);
  });
  ASSERT_TRUE(testing::WaitsForALock(*map_, second)) << "the second flow did not wait";
  // Ends the second flow's wait. It has to come before get(), which would block for as long as
  // this transaction stays open.
  PM_ASSERT_OK(first->Commit());
  EXPECT_EQ(Refusal(second.get()), (Messages{{"name", {"Ce nom est déjà utilisé"}}}));
  EXPECT_EQ(Count("SELECT count(*) FROM flows WHERE name = 'twin'"), 1);
}

// A read that fails refuses the write with the database's error, never
// with field messages and never by letting it through.
TEST_F(FlowValidationTest, AFailedReadRefusesTheWriteWithTheDatabaseError) {
  const struct {
    const char* name;
    const char* breakage;
    // Only the network graph case needs an active flow: an inactive one searches no route, so it
    // would not read the renamed table and would pass.
    bool active;
    const char* error;
  } cases[] = {
      {"enabled parameters", "ALTER TABLE flow_params RENAME TO flow_params_gone", false,
       "relation \"flow_params\" does not exist"},
      {"network graph", "ALTER TABLE routes RENAME TO routes_gone", true,
       "relation \"routes\" does not exist"},
      {"partner", "ALTER TABLE partners RENAME COLUMN ip TO address", false,
       "column \"ip\" does not exist"},
  };
  // Each case runs in two transactions, one for the validation and one for the insert. After a
  // failed statement PostgreSQL refuses all further ones until the rollback, so a second attempt
  // in the same transaction would report that state and not the missing table or column.
  for (const auto& c : cases) {
    auto tx = Begin();
    ASSERT_TRUE(tx);
    PM_ASSERT_OK(tx->Exec(c.breakage)) << c.name;
    Flow f = MakeFlow("F", c.active, 3, {4});
    // The database's text comes under the single key "error", with no field's key beside it.
    EXPECT_EQ(Refusal(f.Validate(*tx)), (Messages{{"error", {c.error}}})) << c.name;
    // Undoes the rename too, since PostgreSQL's schema changes belong to the transaction. The next
    // attempt and the next case start from the intact tables.
    PM_ASSERT_OK(tx->Rollback());

    tx = Begin();
    PM_ASSERT_OK(tx->Exec(c.breakage)) << c.name;
    // Built anew so that the insert does not start from a flow the failed validation has already
    // worked on.
    f = MakeFlow("F", c.active, 3, {4});
    EXPECT_EQ(Refusal(tx->Insert(f)), (Messages{{"error", {c.error}}})) << c.name;
    PM_ASSERT_OK(tx->Rollback());
  }
  EXPECT_EQ(Count("SELECT count(*) FROM flows"), 0);
  // Checked apart from the flows because destinations are rows of their own.
  EXPECT_EQ(Count("SELECT count(*) FROM flow_dest"), 0);
}

}  // namespace
}  // namespace pm::flowstest
