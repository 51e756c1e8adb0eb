/*
 * Checks Resolve on model records, and the printed forms of Value. The look-up tests compare a
 * single string made by Show from the type name and the plain form, so a wrong type fails a case
 * just as a wrong value does.
 */
#include "rtpl/expr/resolve.h"

#include <gtest/gtest.h>

#include "tests/support/hop_fixture.h"

namespace pm::rtpl::expr {
namespace {

// A missing value has no type name in front, so it differs from a text reading "not found", which
// shows as "string not found".
std::string Show(const std::optional<Value>& v) {
  return v ? v->TypeName() + " " + v->Plain() : "not found";
}

TEST(ResolveTest, FtpSecureResolvesByNameAndAnUnknownValueIsNotFound) {
  model::Partner p;
  const Context context(p);
  EXPECT_EQ(Show(Resolve(context, "FtpServerSecure")), "string no");
  p.FtpServerSecure = model::FtpSecure::kImplicit;
  EXPECT_EQ(Show(Resolve(context, "FtpServerSecure")), "string implicit");
  // 7 has no FtpSecure name, so the look-up gives nothing rather than the number.
  p.FtpServerSecure = static_cast<model::FtpSecure>(7);
  EXPECT_EQ(Show(Resolve(context, "FtpServerSecure")), "not found");
  // Other enumerations are their numbers, known or not.
  p.SftpAuthent = static_cast<model::AuthentMode>(9);
  EXPECT_EQ(Show(Resolve(context, "SftpAuthent")), "int64 9");
}

TEST(ResolveTest, FollowsReferencesToTheContextAndThroughHops) {
  auto hop = std::make_shared<model::TemplateData>(testing::SampleHop());
  const struct {
    std::string name;
    std::string want;
  } cases[] = {
      {"route_index", "int64 3"},
      {"origin.HostId", "string HOST3"},
      {"next.destination.SftpUsername", "string transfer"},
      {"next_segments.next_segments.name", "[][]string [[]]"},
      {"next_segments.destination.Ip", "[]string [10.0.0.5]"},
      {"next_segments.origin.Ip", "not found"},  // the next hop's origin is not set
      {"_destinations.SftpServerPort", "[]int64 [22]"},
      {"params.priority", "string high"},
  };
  // The first context is a shared_ptr, which ResolveIn follows; the second is the record itself.
  // Both must give the same answers.
  for (const Context& context : {Context(hop), Context(*hop)}) {
    for (const auto& c : cases) EXPECT_EQ(Show(Resolve(context, c.name)), c.want) << c.name;
  }
  // With an empty pointer as context, the look-up stops at its first Deref.
  hop.reset();
  EXPECT_EQ(Show(Resolve(Context(hop), "route_index")), "not found");
}

TEST(ResolveTest, ValuesPrintInTheirPlainForm) {
  EXPECT_EQ(Value(Value::IntList{3, 7}).Plain(), "[3 7]");
  EXPECT_EQ(Value(Value::IntList{}).Plain(), "[]");
  EXPECT_EQ(Value(Value::IntList{-1, 2}).AsText(), "[%!s(int64=-1) %!s(int64=2)]");
  EXPECT_EQ(Value(false).AsText(), "%!s(bool=false)");
  EXPECT_EQ(Value(std::int64_t{5}).AsText(), "%!s(int64=5)");
  EXPECT_EQ(Value("x").AsText(), "x");
  // The type text is taken as given, not worked out from the items.
  const Value nested(Value::List{"[][]int64", {Value(Value::IntList{1}), Value(Value::IntList{})}});
  EXPECT_EQ(nested.Plain(), "[[1] []]");
  EXPECT_EQ(nested.TypeName(), "[][]int64");
}

}  // namespace
}  // namespace pm::rtpl::expr
