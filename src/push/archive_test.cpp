#include "push/archive.h"

#include <gtest/gtest.h>

#include "tests/support/assert_ok.h"
#include "tests/support/zip_reader.h"

namespace pm::push {
namespace {

TEST(ArchiveTest, EveryFileIsADeflatedRootMember) {
  ConfPackage p{7, "A", {}};
  p.addFile("authent.xml", "<authent></authent>");
  p.addFile("A.rules.xml", std::string(10000, 'r'));
  p.addFile("gwftp_authent.xml", "first");
  p.addFile("gwftp_authent.xml", "<authent>\n  <entry></entry>\n</authent>");  // replaces the first
  auto bytes = p.Write();
  PM_ASSERT_OK(bytes);
  auto zip = testing::ReadZip(*bytes);
  ASSERT_EQ(zip.error, "");
  auto& members = zip.members;
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(zip.comment, "");
  for (const auto& [name, content] : p.files) {
    ASSERT_TRUE(members.contains(name)) << name;
    EXPECT_EQ(members[name].content, content) << name;
    EXPECT_EQ(members[name].method, ZIP_CM_DEFLATE) << name;
  }
  EXPECT_LT(bytes->size(), 2000u);  // the 10,000 r's were compressed
}

TEST(ArchiveTest, OnePackageGivesTheSameBytes) {
  ConfPackage p{1, "B", {}};
  p.addFile("authent.xml", "<authent></authent>");
  p.addFile("B.rules.xml", "<rules></rules>");
  auto first = p.Write();
  auto second = p.Write();
  PM_ASSERT_OK(first);
  PM_ASSERT_OK(second);
  EXPECT_EQ(*first, *second);
  // No time: the first local header's DOS time and date (offsets 10 to 13)
  // hold the DOS epoch, and it has no extra field (offsets 28, 29).
  ASSERT_GT(first->size(), 30u);
  EXPECT_EQ(first->substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_EQ(first->substr(10, 4), std::string("\0\0\x21\0", 4));
  EXPECT_EQ(first->substr(28, 2), std::string(2, '\0'));
}

}  // namespace
}  // namespace pm::push
