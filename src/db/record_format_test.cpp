/*
 * Compares both text forms of one sample account with complete expected lines, so a change in
 * order, separators, quoting or masking shows up as a failure. The sample fills most fields and
 * leaves some at their defaults, and the second test alters a copy to reach the cases the first
 * one leaves out.
 */
#include "db/record_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utils/time.h"

namespace pm::db {
namespace {

struct Address {
  std::string Street;
  std::int32_t Number = 0;
  static const RecordDesc& Describe() {
    // A function-local static is built once at the first call, so the returned reference stays
    // valid for the whole run.
    static const auto desc = RecordDesc::Of<Address>("Address", {
                                                                    PM_FIELD(Address, Street),
                                                                    PM_FIELD(Address, Number),
                                                                });
    return desc;
  }
};

// Mixes scalars, containers, a pointer, a time and a nested record, so that the branches for these
// shapes in Value are reached.
struct Account {
  std::int64_t Id = 0;
  std::string Login;
  std::string Hash;
  std::string Token;
  bool Active = false;
  double Ratio = 0;
  std::vector<std::int64_t> Groups;
  std::map<std::string, std::string> Labels;
  std::shared_ptr<std::int64_t> Parent;
  utils::Time Created;
  Address Home;
  static const RecordDesc& Describe() {
    static const auto desc =
        RecordDesc::Of<Account>("Account", {
                                               PM_FIELD(Account, Id),
                                               PM_FIELD(Account, Login),
                                               PM_FIELD(Account, Hash).Secret(),
                                               PM_FIELD(Account, Token).Secret(),
                                               PM_FIELD(Account, Active),
                                               PM_FIELD(Account, Ratio),
                                               PM_FIELD(Account, Groups).NotStored(),
                                               PM_FIELD(Account, Labels).NotStored(),
                                               PM_FIELD(Account, Parent),
                                               PM_FIELD(Account, Created),
                                               PM_FIELD(Account, Home).NotStored(),
                                           });
    return desc;
  }
};

// Token and Parent are left unset on purpose: they show an empty secret without a mask and a null
// pointer as nil.
Account Sample() {
  Account a;
  a.Id = 5;
  // The comma and the quote tell the two forms apart: escaped in the typed one, bare in the other.
  a.Login = "a,\"b";
  a.Hash = "$2b$10$secret";
  a.Active = true;
  a.Ratio = 0.25;
  a.Groups = {1, 2};
  a.Labels = {{"k", "v w"}};
  // The half second checks that trailing zeros of the nanoseconds are dropped: 500000000 prints as
  // .5.
  a.Created = utils::Time::UnixUTC(1700000000, 500000000);
  a.Home = {"Main", 3};
  return a;
}

TEST(RecordFormat, TypedFormNamesEveryFieldInOrderAndMasksSecrets) {
  EXPECT_EQ(
      FormatRecord(Sample()),
      "Account{Id:5, Login:\"a,\\\"b\", Hash:\"********\", Token:\"\", Active:true, Ratio:0.25, "
      "Groups:[]int64{1, 2}, Labels:map[string]string{\"k\":\"v w\"}, Parent:nil, "
      "Created:\"2023-11-14T22:13:20.5Z\", Home:Address{Street:\"Main\", Number:3}}");
}

TEST(RecordFormat, ValuesFormShowsValuesOnly) {
  Account a = Sample();
  a.Parent = std::make_shared<std::int64_t>(9);
  // An emptied list must still print its brackets.
  a.Groups.clear();
  // The two spaces before true are the separators on both sides of the empty Token.
  EXPECT_EQ(FormatRecordValues(a),
            "{5 a,\"b ********  true 0.25 [] map[k:v w] 9 2023-11-14T22:13:20.5Z {Main 3}}");
}

}  // namespace
}  // namespace pm::db
