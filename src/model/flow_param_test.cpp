/*
 * Checks the JSON form of a flow parameter and the list of types, without a database.
 */
#include "model/flow_param.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/assert_ok.h"

namespace pm::model {
namespace {

TEST(FlowParamJsonTest, AnEmptyDefaultIsDeclaredAndNullIsNot) {
  FlowParam p;
  auto s =
      db::FromJson(p, db::JsonValue::parse(R"({"name":"prio","type":"choice","defaultValue":"",)"
                                           R"("values":["a","b"],"order":2,"enabled":true})"));
  PM_ASSERT_OK(s);
  EXPECT_EQ(p.DefaultValue, db::NullString(""));
  EXPECT_EQ(p.Values, db::StringArray({"a", "b"}));
  // Members absent from the input, such as the label, are still written, with their defaults.
  EXPECT_EQ(db::ToJson(p).dump(),
            R"({"id":0,"name":"prio","label":"","type":"choice","defaultValue":"","enabled":true,)"
            R"("mandatory":false,"values":["a","b"],"order":2})");

  // Reuses p, whose default is still a valid empty string, so the test shows that null clears it.
  s = db::FromJson(p, db::JsonValue::parse(R"({"defaultValue":null})"));
  PM_ASSERT_OK(s);
  EXPECT_FALSE(p.DefaultValue.Valid);
  EXPECT_EQ(db::ToJson(p)["defaultValue"], nullptr);
}

TEST(FlowParamTypesTest, ListsTheThreeTypesInOrder) {
  EXPECT_EQ(FlowParamTypes(), (std::vector<std::string>{"text", "number", "choice"}));
}

}  // namespace
}  // namespace pm::model
