/*
 * Checks the stored and JSON forms of flows and file watcher settings, and the SQL that creates
 * the tables. Values are converted in memory and no database is contacted, so the validation and
 * write hooks are not exercised here.
 */
#include "model/flow.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "model/flow_param.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg.h"

namespace pm::model {
namespace {

// Goes through the same type lookup as the table map, so the tests cover the FieldTraits
// specialisation and not just the describing function.
const db::FieldType& FwType() { return db::TypeOf<FilewatcherParams>(); }

TEST(FilewatcherParamsTest, StoresCompactJsonInDeclarationOrder) {
  // The regex holds a backslash, which JSON must escape: \. is stored as \\. in the expected text.
  FilewatcherParams fw{"/data/in", true, false, R"(.*\.csv)", true};
  const auto sql = FwType().ToSql(&fw);
  ASSERT_TRUE(sql.has_value());
  EXPECT_EQ(
      *sql,
      R"({"directory":"/data/in","tls":true,"recursive":false,"regex":".*\\.csv","async":true})");

  // A default object is written with all its members, not as the "{}" of the column's default;
  // both read back as equal objects.
  const FilewatcherParams zero;
  EXPECT_EQ(*FwType().ToSql(&zero),
            R"({"directory":"","tls":false,"recursive":false,"regex":"","async":false})");
}

TEST(FilewatcherParamsTest, ReadsTextOrBytesHoldingTheJson) {
  const std::string text = R"({"directory":"/in","recursive":true,"regex":"a+","unknown":1})";
  for (auto kind : {db::CellKind::kText, db::CellKind::kBytes}) {
    // Each member starts with a value different from the expected one, so a leftover from the old
    // object would show. The input also holds an unknown member, which must not make the read
    // fail.
    FilewatcherParams fw{"old", true, false, "old", true};
    const auto s = FwType().FromSql(&fw, db::Cell{false, kind, text});
    PM_ASSERT_OK(s);
    // Members absent from the stored object read as their zero values.
    EXPECT_EQ(fw, (FilewatcherParams{"/in", false, true, "a+", false}));
  }
  // The column's default.
  FilewatcherParams fw{"old", true, true, "old", true};
  // With an empty object, all old values must give way to the defaults.
  PM_ASSERT_OK(FwType().FromSql(&fw, db::Cell{false, db::CellKind::kBytes, "{}"}));
  EXPECT_EQ(fw, FilewatcherParams{});
}

TEST(FilewatcherParamsTest, RefusesEveryOtherKindOfValue) {
  // The last cell has an accepted kind but is null, so it tests the null check on its own.
  const db::Cell cells[] = {
      {false, db::CellKind::kInt, "1"},     {false, db::CellKind::kBool, "t"},
      {false, db::CellKind::kFloat, "1.5"}, {false, db::CellKind::kTime, "2020-01-01 00:00:00+00"},
      {true, db::CellKind::kBytes, ""},
  };
  for (const auto& cell : cells) {
    FilewatcherParams fw{"kept", false, false, "", false};
    const auto s = FwType().FromSql(&fw, cell);
    ASSERT_FALSE(s.ok()) << cell.text;
    EXPECT_EQ(s.error().message(), "Incompatible type for JsonText");
    EXPECT_EQ(fw.Directory, "kept");
  }
  // Text that does not hold the object is refused too, and changes nothing.
  for (const char* text : {"{", R"({"tls":"yes"})", "[]"}) {
    // The three texts fail at different points: the first is not JSON, the second gives a boolean
    // member a string, the third is valid JSON but an array. Their messages are not compared, only
    // the refusal and the untouched directory.
    FilewatcherParams fw{"kept", false, false, "", false};
    EXPECT_FALSE(FwType().FromSql(&fw, db::Cell{false, db::CellKind::kBytes, text}).ok()) << text;
    EXPECT_EQ(fw.Directory, "kept") << text;
  }
}

TEST(FlowJsonTest, WritesTheMembersOfTheRecordOnly) {
  Flow f;
  f.Id = 3;
  f.Active = true;
  f.Name = "F";
  f.OriginId = 1;
  // Deliberately not in ascending order, so the expected output shows that the list is written as
  // given.
  f.Destinations = {4, 2};
  f.Template = 9;
  f.Params = db::Json{{"prio", "high"}};
  f.Filewatcher = true;
  f.FilewatcherParams.Directory = "/in";
  // The exact text pins the member order and the names that differ from the fields, such as
  // "origin". Routes and graph must not appear, and the unset description is written as null.
  EXPECT_EQ(
      db::ToJson(f).dump(),
      R"({"id":3,"active":true,"name":"F","origin":1,"destinations":[4,2],"description":null,)"
      R"("template":9,"params":{"prio":"high"},"filewatcher":true,)"
      R"("filewatcherParams":{"directory":"/in","tls":false,"recursive":false,"regex":"","async":false}})");

  Flow read;
  const auto s = db::FromJson(
      read, db::JsonValue::parse(R"({"name":"G","origin":5,"destinations":[7],"description":"d",)"
                                 R"("filewatcherParams":{"directory":"/w","async":true}})"));
  PM_ASSERT_OK(s);
  EXPECT_EQ(read.Name, "G");
  EXPECT_EQ(read.OriginId, 5);
  EXPECT_EQ(read.Destinations, (std::vector<std::int64_t>{7}));
  EXPECT_EQ(read.Description, db::NullString("d"));
  EXPECT_EQ(read.FilewatcherParams, (FilewatcherParams{"/w", false, false, "", true}));
  // Routes come from a validation, so decoding a flow leaves it without them.
  EXPECT_TRUE(read.routes().empty());
  EXPECT_EQ(read.network_graph(), nullptr);
}

TEST(FlowTablesTest, DeclareTheirColumns) {
  // The pool's server cannot be reached, which is enough because the statements are built from the
  // registered descriptions alone.
  db::TableMap map(std::make_unique<db::Pool>(testing::UnreachableParams()), false);
  Flow::Register(map);
  FlowDest::Register(map);
  FlowParam::Register(map);
  auto statements = map.CreateStatements();
  // There is no destinations column, and the name column takes its SQL type from the default for
  // strings, as its field declares none.
  EXPECT_EQ(statements["flows"],
            "create table \"flows\" (\n"
            "    \"id\" bigserial not null primary key ,\n"
            "    \"active\" boolean NOT NULL DEFAULT TRUE,\n"
            "    \"name\" varchar(255) unique,\n"
            "    \"origin_id\" bigint,\n"
            "    \"description\" text,\n"
            "    \"template\" bigint NOT NULL DEFAULT 0,\n"
            "    \"params\" json NOT NULL DEFAULT '{}',\n"
            "    \"filewatcher\" boolean NOT NULL DEFAULT FALSE,\n"
            "    \"filewatcher_params\" json NOT NULL DEFAULT '{}'::json);");
  // The primary key spans both columns, and neither is generated.
  EXPECT_EQ(statements["flow_dest"],
            "create table \"flow_dest\" (\n"
            "    \"flow_id\" bigint not null,\n"
            "    \"partner_id\" bigint not null, primary key (\"flow_id\", \"partner_id\"));");
  // The name width of 100 here is the limit that the parameter's validation enforces.
  EXPECT_EQ(statements["flow_params"],
            "create table \"flow_params\" (\n"
            "    \"id\" bigserial not null primary key ,\n"
            "    \"name\" character varying(100) NOT NULL,\n"
            "    \"label\" text NOT NULL,\n"
            "    \"type\" character varying(100) NOT NULL,\n"
            "    \"default_value\" text,\n"
            "    \"enabled\" boolean NOT NULL DEFAULT true,\n"
            "    \"mandatory\" boolean NOT NULL DEFAULT false,\n"
            "    \"values\" json NOT NULL DEFAULT '[]'::json,\n"
            "    \"order\" integer NOT NULL);");
}

}  // namespace
}  // namespace pm::model
