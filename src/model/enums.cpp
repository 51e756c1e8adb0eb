/*
 * Holds one table per enumeration, pairing each number with its name and setting how values pass
 * through JSON, CSV and lookups. The String overloads go from value to name through these tables,
 * and the by-name functions go back through the ByName template. The PM_DB_ENUM lines of the
 * header hand the same tables to the database layer, so a change here affects both uses. The
 * numbers have to agree with the enumerators' order in the header.
 */
#include "model/enums.h"

namespace pm::model {
namespace {

// Casts whatever number the table gives. A name without a match gives 0, which is the first
// enumerator of each type used here.
template <class E>
E ByName(const db::EnumSpec& spec, std::string_view name) {
  return static_cast<E>(spec.ByName(name));
}

}  // namespace

// The tables are made on first use and only read afterwards.
const db::EnumSpec& AuditActionSpec() {
  // Values are written as names but not read from JSON: with json_readable off, a JSON read leaves
  // the field as it was.
  static const db::EnumSpec s{
      .type_name = "AuditAction",
      .names = {{0, "other"},
                {1, "create"},
                {2, "read"},
                {3, "update"},
                {4, "delete"},
                {5, "install"},
                {6, "synchronize"},
                {7, "execute"},
                {8, "login"},
                {9, "logout"}},
      .unknown_name = "other",
      .json_readable = false,
      .csv_by_name = true,
  };
  return s;
}

const db::EnumSpec& AuditTargetSpec() {
  // With csv_by_name the CSV output holds "auth_source" and not 11.
  static const db::EnumSpec s{
      .type_name = "AuditTarget",
      .names = {{0, "other"},
                {1, "flow"},
                {2, "site"},
                {3, "partner"},
                {4, "route"},
                {5, "batch"},
                {6, "group"},
                {7, "user"},
                {8, "transfer"},
                {9, "template"},
                {10, "flow_param"},
                {11, "auth_source"}},
      .unknown_name = "other",
      .json_readable = false,
      .csv_by_name = true,
  };
  return s;
}

const db::EnumSpec& PartnerTypeSpec() {
  // Can be read from JSON, as json_readable is not switched off. An unmatched name, a null or a
  // number gives kUnknown without an error.
  static const db::EnumSpec s{
      .type_name = "PartnerType",
      .names = {{0, "unknown"}, {1, "q37"}, {2, "gwftp"}, {3, "ftp"}, {4, "gwsftp"}, {5, "sftp"}},
      .unknown_name = "unknown",
      .csv_by_name = true,
  };
  return s;
}

const db::EnumSpec& TaskWhenSpec() {
  // The fallback is the empty text, not "unknown": String of the value 7 gives "".
  static const db::EnumSpec s{
      .type_name = "TaskWhen",
      .names = {{0, "unknown"}, {1, "pretask"}, {2, "posttask"}, {3, "errortask"}},
      .unknown_name = "",
      .json_by_name = false,
      .json_readable = false,
  };
  return s;
}

const db::EnumSpec& TaskWhereSpec() {
  static const db::EnumSpec s{
      .type_name = "TaskWhere",
      .names = {{0, "unknown"}, {1, "sender"}, {2, "receiver"}},
      .unknown_name = "",
      .json_by_name = false,
      .json_readable = false,
  };
  return s;
}

const db::EnumSpec& FtpModeSpec() {
  // The fallback is a real mode, so a number outside the table is shown as "auto".
  static const db::EnumSpec s{
      .type_name = "FtpMode",
      .names = {{0, "auto"}, {1, "active"}, {2, "passive"}},
      .unknown_name = "auto",
      .null_scan_fails = false,
  };
  return s;
}

const db::EnumSpec& FtpSecureSpec() {
  // lookup_by_name makes lookups see the text, such as "explicit" for 2. A number outside the
  // table, such as 3, gives a lookup no value, although String shows it as "no".
  static const db::EnumSpec s{
      .type_name = "FtpSecure",
      .names = {{0, "no"}, {1, "implicit"}, {2, "explicit"}},
      .unknown_name = "no",
      .null_scan_fails = false,
      .lookup_by_name = true,
  };
  return s;
}

const db::EnumSpec& AuthentModeSpec() {
  // Without lookup_by_name this type offers no lookup form of its own, and its scalar is the
  // number: kPassword gives 1.
  static const db::EnumSpec s{
      .type_name = "AuthentMode",
      .names = {{0, "no"}, {1, "password"}, {2, "certificate"}, {3, "password-certificate"}},
      .unknown_name = "no",
      .null_scan_fails = false,
  };
  return s;
}

std::string_view String(AuditAction v) {
  return AuditActionSpec().Name(static_cast<std::uint8_t>(v));
}
std::string_view String(AuditTarget v) {
  return AuditTargetSpec().Name(static_cast<std::uint8_t>(v));
}
std::string_view String(PartnerType v) {
  return PartnerTypeSpec().Name(static_cast<std::uint8_t>(v));
}
std::string_view String(TaskWhen v) { return TaskWhenSpec().Name(static_cast<std::uint8_t>(v)); }
std::string_view String(TaskWhere v) { return TaskWhereSpec().Name(static_cast<std::uint8_t>(v)); }
std::string_view String(FtpMode v) { return FtpModeSpec().Name(static_cast<std::uint8_t>(v)); }
std::string_view String(FtpSecure v) { return FtpSecureSpec().Name(static_cast<std::uint8_t>(v)); }
std::string_view String(AuthentMode v) {
  return AuthentModeSpec().Name(static_cast<std::uint8_t>(v));
}

AuditAction ActionByName(std::string_view n) { return ByName<AuditAction>(AuditActionSpec(), n); }
AuditTarget TargetByName(std::string_view n) { return ByName<AuditTarget>(AuditTargetSpec(), n); }
PartnerType PartnerTypeByName(std::string_view n) {
  return ByName<PartnerType>(PartnerTypeSpec(), n);
}
TaskWhen TaskWhenByName(std::string_view n) { return ByName<TaskWhen>(TaskWhenSpec(), n); }
FtpSecure FtpSecureByName(std::string_view n) { return ByName<FtpSecure>(FtpSecureSpec(), n); }

const std::map<std::string, std::int64_t>& UpperPartnerTypes() {
  // Repeats the numbers of PartnerType by hand, so a new partner type has to be added here too.
  // The unknown type is left out, and looking up "UNKNOWN" finds nothing.
  static const std::map<std::string, std::int64_t> types{
      {"Q37", 1}, {"GWFTP", 2}, {"FTP", 3}, {"GWSFTP", 4}, {"SFTP", 5}};
  return types;
}

}  // namespace pm::model
