/*
 * Checks CSV text byte for byte against literal expected strings, using the models TransferLog,
 * FlowLog and TraceEntry and small local record types that cover nesting, own headings and cells
 * without a CSV form. The writer tests come first and pin down header merging, cell formats,
 * quoting and error messages. The spool tests then take Marshal's output as the reference and
 * compare the streamed text with it at several read sizes. A last group limits the size of files
 * the process may write, to show that a failing temporary file ends in an error and not in a
 * shortened export.
 */
#include "csv/writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/column_types.h"
#include "model/trace.h"
#include "model/transfer_log.h"
#include "tests/support/assert_ok.h"

namespace pm {

// A type that names and writes its own two cells.
struct GeoPoint {
  double lat = 0, lon = 0;
};
template <>
struct db::FieldTraits<GeoPoint> {
  // The cells use "{}" and so come out in shortest form, 45.5 as "45.5" and 0 as "0", not with the
  // six decimals of a plain float field. MarshalCSV and CSVColumns must give the same number of
  // entries, here two, or cells and headings would drift apart.
  static constexpr std::string_view kName = "GeoPoint";
  static std::vector<std::string> MarshalCSV(const GeoPoint& p) {
    return {fmt::format("{}", p.lat), fmt::format("{}", p.lon)};
  }
  static std::vector<std::string> CSVColumns() { return {"Latitude", "Longitude"}; }
};

namespace csv {
namespace {

using model::TransferLog;
using utils::Civil;
using utils::Time;
using utils::Zone;

struct Inner {
  std::string Code;
  // Each key becomes its own column below the outer field, as in "Detail - Counts - x". The map is
  // sorted, so keys inserted as y, x still come out as x, y.
  std::map<std::string, std::int64_t> Counts;

  static const db::RecordDesc& Describe() {
    static const auto desc =
        db::RecordDesc::Of<Inner>("Inner", {PM_FIELD(Inner, Code), PM_FIELD(Inner, Counts)});
    return desc;
  }
};

struct Site {
  std::int64_t Id = 0;
  Inner Detail;
  GeoPoint Place;
  db::NullInt64 Parent;
  std::optional<std::string> Note;
  std::vector<std::int64_t> Members;  // no CSV form

  static const db::RecordDesc& Describe() {
    // Members is declared with NoCsv(), which lets Site be exported although a list has no cell
    // form. WithList below leaves that call out to provoke the error.
    static const auto desc = db::RecordDesc::Of<Site>(
        "Site", {PM_FIELD(Site, Id), PM_FIELD(Site, Detail), PM_FIELD(Site, Place),
                 PM_FIELD(Site, Parent), PM_FIELD(Site, Note), PM_FIELD(Site, Members).NoCsv()});
    return desc;
  }
};

// Detail.Counts stays empty, so a row made here brings no "Detail - Counts" column of its own.
// Several expected headers rely on that.
Site SiteWithId(std::int64_t id) {
  Site s;
  s.Id = id;
  return s;
}

struct WithList {
  std::int64_t Id = 0;
  std::vector<std::int64_t> Members;

  static const db::RecordDesc& Describe() {
    static const auto desc = db::RecordDesc::Of<WithList>(
        "WithList", {PM_FIELD(WithList, Id), PM_FIELD(WithList, Members)});
    return desc;
  }
};

// The time is on 6 July 2018 as read on a clock offset_seconds ahead of UTC: At(9, 49, 58,
// 500000000, 7200) prints as 09:49:58.5+02:00, which is the instant 07:49:58.5Z.
Time At(int hour, int minute, int second, int nanos, int offset_seconds = 0) {
  return Time::FromCivil({2018, 7, 6, hour, minute, second, nanos}, Zone::kFixed, offset_seconds);
}

TransferLog Transfer(std::int64_t id, db::Json info) {
  TransferLog t;
  t.Id = id;
  t.FileName = "f" + std::to_string(id) + ".txt";
  t.FileInfo = std::move(info);
  t.RuleName = "rule";
  t.TransferMode = q37::RuleMode::kSend;
  t.OriginHostId = "A";
  t.DestinationHostId = "B";
  t.StartTime = At(7, 49, 57, 0).UTC();
  t.EndTime = At(9, 49, 58, 500000000, 7200);
  t.Duration = 1500000000;
  t.Size = 42;
  t.Speed = 0.5;
  t.Status = q37::TransferStatus::kDone;
  t.Updated = true;
  t.Hidden = true;
  return t;
}

// The FileInfo columns fit only rows whose keys first appear as b, then a and c. A test with other
// keys needs its own header.
constexpr std::string_view kTransferHeader =
    "Id,FlowLogId,FlowId,FileName,FileInfo - b,FileInfo - a,FileInfo - c,RuleName,TransferMode,"
    "FlowName,Origin,OriginHostId,OriginApp,Destination,DestinationHostId,DestinationApp,StartTime,"
    "EndTime,Duration,Size,Speed,Status,StatusInfo,OriginTransferId,DestinationTransferId\n";

TEST(CsvWriterTest, TransferLogsMergeTheFileInfoKeysOfAllRows) {
  std::vector<TransferLog> rows = {Transfer(1, {{"b", "x"}}),
                                   Transfer(2, {{"a", "1"}, {"c", "3"}})};
  rows[1].FlowLogId = 7;
  rows[1].Origin = 12;
  rows[1].StatusInfo = "ok, fine";
  auto out = Marshal(rows);
  PM_ASSERT_OK(out);
  // In the first row "x,," fills b and leaves a and c empty; in the second ",1,3" does the
  // reverse. FlowLogId, FlowId and Origin are empty until set, while the two transfer ids print 0.
  EXPECT_EQ(*out, std::string(kTransferHeader) +
                      "1,,,f1.txt,x,,,rule,send,,,A,,,B,,2018-07-06T07:49:57Z,"
                      "2018-07-06T09:49:58.5+02:00,1500000000,42,0.500000,done,,0,0\n"
                      "2,7,,f2.txt,,1,3,rule,send,,12,A,,,B,,2018-07-06T07:49:57Z,"
                      "2018-07-06T09:49:58.5+02:00,1500000000,42,0.500000,done,\"ok, fine\",0,0\n");
}

TEST(CsvWriterTest, ReferencesToRecordsWriteAsTheRecords) {
  std::vector<TransferLog> rows = {Transfer(1, {{"b", "x"}}),
                                   Transfer(2, {{"a", "1"}, {"c", "3"}})};
  std::vector<std::shared_ptr<TransferLog>> shared;
  std::vector<std::optional<TransferLog>> optional;
  for (const auto& r : rows) {
    shared.push_back(std::make_shared<TransferLog>(r));
    optional.emplace_back(r);
  }
  auto plain = Marshal(rows);
  auto by_shared = Marshal(shared);
  auto by_optional = Marshal(optional);
  PM_ASSERT_OK(plain);
  PM_ASSERT_OK(by_shared);
  PM_ASSERT_OK(by_optional);
  EXPECT_EQ(*by_shared, *plain);
  EXPECT_EQ(*by_optional, *plain);
}

TEST(CsvWriterTest, ColumnsPlaceKeysOfLaterRowsBesideTheSharedOnes) {
  std::vector<TransferLog> rows = {Transfer(1, {{"b", "1"}}), Transfer(2, {{"a", "2"}, {"c", "3"}}),
                                   Transfer(3, {{"c", "4"}, {"d", "5"}}), Transfer(4, {})};
  auto out = Marshal(rows);
  PM_ASSERT_OK(out);
  const std::string header = out->substr(0, out->find('\n'));
  EXPECT_EQ(header.substr(0, header.find(",RuleName")),
            "Id,FlowLogId,FlowId,FileName,FileInfo - b,FileInfo - a,FileInfo - c,FileInfo - d");
  // The leading "\n4," ties the match to the start of a row. Row 4 has no keys, so the five commas
  // after f4.txt enclose four empty cells; row 3 has only c and d, so b and a are empty before 4
  // and 5.
  EXPECT_NE(out->find("\n4,,,f4.txt,,,,,rule,"), std::string::npos) << *out;
  EXPECT_NE(out->find("\n3,,,f3.txt,,,4,5,rule,"), std::string::npos) << *out;
}

TEST(CsvWriterTest, FlowLogsHaveNoDestinationsColumn) {
  model::FlowLog log;
  log.Id = 3;
  log.Filename = "data.bin";
  log.FlowId = 9;
  // The list is filled so that its absence from the expected text shows the field is left out, not
  // merely empty.
  log.Destinations = {4, 5};
  log.StartTime = At(7, 49, 57, 120000000).UTC();
  log.EndTime = log.StartTime;
  log.Status = q37::TransferStatus::kError;
  auto out = Marshal(std::vector<model::FlowLog>{log});
  PM_ASSERT_OK(out);
  EXPECT_EQ(*out,
            "Id,Filename,FlowId,FlowName,Origin,OriginHostId,DestinationHostId,StartTime,EndTime,"
            "Duration,Size,Status\n"
            "3,data.bin,9,,,,,2018-07-06T07:49:57.12Z,2018-07-06T07:49:57.12Z,0,0,error\n");
}

TEST(CsvWriterTest, AuditEntriesWriteActionAndTargetByName) {
  model::TraceEntry e;
  e.Id = 1;
  e.Action = model::AuditAction::kLogin;
  e.Target = model::AuditTarget::kAuthSource;
  e.UserId = 2;
  e.UserLogin = "admin";
  // All nine fraction digits are significant here, so none may be dropped or rounded.
  e.Date = At(7, 49, 57, 999999999).UTC();
  e.ObjectName = " padded";
  e.Details = "said \"no\"\nthen left";
  auto out = Marshal(std::vector<model::TraceEntry>{e});
  PM_ASSERT_OK(out);
  EXPECT_EQ(*out,
            "Id,Action,Target,ObjectId,UserId,UserLogin,Date,ObjectName,Details\n"
            "1,login,auth_source,0,2,admin,2018-07-06T07:49:57.999999999Z,\" padded\","
            "\"said \"\"no\"\"\nthen left\"\n");
}

TEST(CsvWriterTest, NestedRecordsMapsAndOwnHeadings) {
  Site a;
  a.Id = 1;
  a.Detail = {"north", {{"y", 2}, {"x", 1}}};
  a.Place = {45.5, 4.25};
  a.Parent = 7;
  a.Note = "n";
  a.Members = {1, 2};
  Site b;
  b.Id = 2;
  b.Detail.Code = "south";
  auto out = Marshal(std::vector<Site>{a, b});
  PM_ASSERT_OK(out);
  // Site b has no counts, so its x and y cells are empty, while its default GeoPoint still writes
  // 0,0. Parent has no headings of its own and goes under the field's name, whereas Latitude and
  // Longitude replace the name Place.
  EXPECT_EQ(
      *out,
      "Id,Detail - Code,Detail - Counts - x,Detail - Counts - y,Latitude,Longitude,Parent,Note\n"
      "1,north,1,2,45.5,4.25,7,n\n"
      "2,south,,,0,0,,\n");
}

TEST(CsvWriterTest, EmptyListWritesNothing) {
  Writer w;
  PM_ASSERT_OK(w.WriteAllStruct(std::vector<TransferLog>{}));
  EXPECT_EQ(w.str(), "");
}

TEST(CsvWriterTest, ColumnsAndHeaderRowAreWorkedOutOnce) {
  Writer w;
  // This first row fixes the columns while Counts is still empty. The key "new" written next
  // therefore gets no column and its value 5 does not appear, and no second header row follows.
  PM_ASSERT_OK(w.WriteStruct(SiteWithId(1)));
  Site keyed;
  keyed.Id = 2;
  keyed.Detail.Counts = {{"new", 5}};
  PM_ASSERT_OK(w.WriteAllStruct(std::vector<Site>{keyed}));
  EXPECT_EQ(w.str(),
            "Id,Detail - Code,Latitude,Longitude,Parent,Note\n"
            "1,,0,0,,\n"
            "2,,0,0,,\n");

  Writer no_headers(false);
  PM_ASSERT_OK(no_headers.WriteStruct(SiteWithId(3)));
  EXPECT_EQ(no_headers.str(), "3,,0,0,,\n");
}

TEST(CsvWriterTest, Errors) {
  using Shared = std::vector<std::shared_ptr<Site>>;
  // Each lambda calls the template with a type of its own, and std::function gives them one
  // signature so that they fit in a single table.
  const struct {
    const char* what;
    std::function<utils::Status(Writer&)> write;
    std::string_view message;
  } cases[] = {
      {"a record for a list", [](Writer& w) { return w.WriteAllStruct(Site{}); }, kNotAList},
      {"a list of numbers",
       [](Writer& w) { return w.WriteAllStruct(std::vector<std::int64_t>{1}); }, kNotAList},
      {"a null first element", [](Writer& w) { return w.WriteAllStruct(Shared{nullptr}); },
       kNotAList},
      {"a number for a record", [](Writer& w) { return w.WriteStruct(std::int64_t{1}); },
       kNotARecord},
      {"a null later element",
       [](Writer& w) {
         // The first element is a real record, so the columns can be worked out and the failure
         // comes only at the null element. That is why the message differs from the case with a
         // null in first place.
         return w.WriteAllStruct(Shared{std::make_shared<Site>(), nullptr});
       },
       kUnsupported},
      {"a list cell",
       [](Writer& w) {
         return w.WriteAllStruct(std::vector<WithList>{{1, {}}, {2, {3}}});
       },
       kUnsupported},
  };
  for (const auto& c : cases) {
    // A new Writer for each case, because the columns kept from one type's first write would
    // otherwise affect the next case.
    Writer w;
    auto s = c.write(w);
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_EQ(s.error().message(), c.message) << c.what;
  }
}

// The whole text of a spool fed `rows`, read `chunk` bytes at a time.
template <class R>
std::string Spooled(const std::vector<R>& rows, std::size_t chunk) {
  auto spool = Spool::Open<R>();
  PM_EXPECT_OK(spool);
  for (const R& r : rows) {
    auto added = (*spool)->Add(r);
    PM_EXPECT_OK(added);
  }
  EXPECT_EQ((*spool)->rows(), rows.size());
  std::string out;
  std::vector<char> buffer(chunk);
  // A read of 0 bytes means the end, so chunk must be at least 1. A failed read also leaves the
  // loop, after being reported, and the text gathered so far is returned.
  for (;;) {
    auto n = (*spool)->Read(buffer);
    PM_EXPECT_OK(n);
    if (!n.ok() || *n == 0) break;
    out.append(buffer.data(), *n);
  }
  return out;
}

TEST(CsvSpoolTest, GivesTheSameBytesAsTheWholeListAtOnce) {
  // File information keys that vary from row to row: new ones come late,
  // some rows share a key set, some have none, values need quoting.
  std::vector<TransferLog> transfers;
  const std::vector<db::Json> infos = {
      {{"b", "1"}}, {{"a", "2"}, {"c", "3"}},         {}, {{"c", "4"}, {"d", "x,y"}},
      {{"b", "5"}}, {{"z", "\"q\""}, {"a", " lead"}},
  };
  // Since 7 leaves a remainder of 1 when divided by 6, the index runs 0, 1, 2, 3, 4, 5 and starts
  // over, giving each of the six key sets 50 rows.
  for (int i = 0; i < 300; ++i) transfers.push_back(Transfer(i + 1, infos[(i * 7) % infos.size()]));
  transfers[3].StatusInfo = "line\nbreak";
  // This key first turns up in the 251st row, yet its column must already be in the header, which
  // is read first.
  transfers[250].FileInfo = db::Json({{"late", "key"}});
  Site a;
  a.Id = 1;
  a.Detail = {"north", {{"y", 2}, {"x", 1}}};
  a.Place = {45.5, 4.25};
  a.Note = "n";
  Site b = SiteWithId(2);
  b.Detail.Counts = {{"w", 3}};
  model::TraceEntry e;
  e.Id = 1;
  e.Details = "said \"no\"";
  // One byte at a time splits the text at every possible place, 7 bytes cut across cells and rows,
  // and 65536 bytes take large pieces in one call.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(Spooled(transfers, chunk), *Marshal(transfers));
    EXPECT_EQ(Spooled(std::vector<Site>{a, b, SiteWithId(3)}, chunk),
              *Marshal(std::vector<Site>{a, b, SiteWithId(3)}));
    EXPECT_EQ(Spooled(std::vector<model::TraceEntry>{e, e}, chunk),
              *Marshal(std::vector<model::TraceEntry>{e, e}));
    EXPECT_EQ(Spooled(std::vector<TransferLog>{}, chunk), "");
  }
}

TEST(CsvSpoolTest, ACellWithoutCsvFormFailsWhenAdded) {
  auto spool = Spool::Open<WithList>();
  PM_ASSERT_OK(spool);
  auto added = (*spool)->Add(WithList{2, {3}});
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().message(), kUnsupported);
}

// Files of this process limited to `bytes` while it lives: a write past
// the limit fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // The signal is ignored before the limit is lowered, and the destructor restores the two in
    // reverse order, so no write can meet the low limit while the default action, ending the
    // process, is in force.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit changes. An unprivileged process may raise it again up to the hard
    // limit, but could not undo a lowered hard limit.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST(CsvSpoolTest, ATemporaryFileThatCannotTakeTheRowsFailsTheExport) {
  // Rows that the file's buffer still holds when the reading starts, and
  // rows that fill it many times over: either way an add or the first read
  // fails, never a short text.
  const struct {
    rlim_t limit;
    int rows;
  } cases[] = {{1024, 10}, {64 * 1024, 2'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    auto spool = Spool::Open<TransferLog>();
    PM_ASSERT_OK(spool);
    utils::Status failed;
    {
      // The limit holds for the whole process, so it covers just the adds and the first read and
      // is lifted before the assertions print anything.
      const FileSizeLimit limit(c.limit);
      for (int i = 0; i < c.rows && failed.ok(); ++i) {
        failed = (*spool)->Add(Transfer(i + 1, {{"owner", "bench"}}));
      }
      // When every add succeeded, the rows may still sit in a buffer, and the first read has to
      // report the failed write.
      if (failed.ok()) {
        std::vector<char> buffer(4096);
        auto n = (*spool)->Read(buffer);
        if (!n.ok()) failed = std::move(n).error();
      }
    }
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "Cannot write the export's temporary file: File too large");
  }
}

TEST(CsvWriterTest, QuotesCellsThatNeedIt) {
  // White space forces quotes only at the start of a cell, and multi-byte UTF-8 spaces count as
  // well as a blank or a tab. "\." is quoted only as the whole cell, so "\.x" stays bare, and a
  // byte that is not valid UTF-8 passes through unchanged.
  const struct {
    std::string_view cell, written;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"trailing ", "trailing "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {" lead", "\" lead\""},
      {"\tlead", "\"\tlead\""},
      {"\xC2\xA0nbsp", "\"\xC2\xA0nbsp\""},
      {"\xE3\x80\x80wide", "\"\xE3\x80\x80wide\""},
      {"\\.", "\"\\.\""},
      {"\\.x", "\\.x"},
      {"\xFF bad", "\xFF bad"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteCell(c.cell), c.written) << c.cell;

  Writer w;
  w.Write({"", "a,b", ""});
  EXPECT_EQ(w.str(), ",\"a,b\",\n");
}

TEST(CsvWriterTest, AttachmentNamesTheLocalTime) {
  const Time t = Time::FromCivil({2018, 7, 6, 9, 49, 57, 0}, Zone::kLocal);
  EXPECT_EQ(Attachment(t, "_audit.csv"), "attachment; filename=\"20180706094957_audit.csv\"");
  // The same instant in UTC must give the same file name, since the name follows the local clock.
  // Starting from a local time keeps the test independent of the machine's zone.
  EXPECT_EQ(Attachment(t.UTC(), "_audit.csv"), "attachment; filename=\"20180706094957_audit.csv\"");
}

}  // namespace
}  // namespace csv
}  // namespace pm
