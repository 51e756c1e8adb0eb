// The model's one-byte enumerations, stored and sent by name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "db/enum.h"

namespace pm::model {

// The numbers count up from 0 and are the keys of the table in AuditActionSpec: kLogout is 9,
// listed there as "logout". An enumerator put in the middle shifts those after it away from their
// names, so add at the end and extend the table.
enum class AuditAction : std::uint8_t {
  kOther = 0,
  kCreate,
  kRead,
  kUpdate,
  kDelete,
  kInstall,
  kSynchronize,
  kExecute,
  kLogin,
  kLogout,
};
enum class AuditTarget : std::uint8_t {
  kOther = 0,
  kFlow,
  kSite,
  kPartner,
  kRoute,
  kBatch,
  kGroup,
  kUser,
  kTransfer,
  kTemplate,
  kFlowParam,
  kAuthSource,
};
// UpperPartnerTypes repeats these numbers besides the table of names; keep all three in step.
enum class PartnerType : std::uint8_t { kUnknown = 0, kQ37, kGwftp, kFtp, kGwsftp, kSftp };
enum class TaskWhen : std::uint8_t { kUnknown = 0, kPreTask, kPostTask, kErrorTask };
enum class TaskWhere : std::uint8_t { kUnknown = 0, kSender, kReceiver };
// Here 0 is a usable mode and not an "unknown" marker.
enum class FtpMode : std::uint8_t { kAuto = 0, kActive, kPassive };
// A name without a match also gives kNo, so the result of FtpSecureByName alone does not show
// whether the text was "no" or something else.
enum class FtpSecure : std::uint8_t { kNo = 0, kImplicit, kExplicit };
enum class AuthentMode : std::uint8_t { kNo = 0, kPassword, kCertificate, kPasswordCertificate };

// Each returns a reference to one static table that lives until the program ends.
const db::EnumSpec& AuditActionSpec();
const db::EnumSpec& AuditTargetSpec();
const db::EnumSpec& PartnerTypeSpec();
const db::EnumSpec& TaskWhenSpec();
const db::EnumSpec& TaskWhereSpec();
const db::EnumSpec& FtpModeSpec();
const db::EnumSpec& FtpSecureSpec();
const db::EnumSpec& AuthentModeSpec();

// Any byte value is accepted: one without an entry gives the type's fallback name, such as "no"
// for FtpSecure 9.
std::string_view String(AuditAction v);
std::string_view String(AuditTarget v);
std::string_view String(PartnerType v);
std::string_view String(TaskWhen v);
std::string_view String(TaskWhere v);
std::string_view String(FtpMode v);
std::string_view String(FtpSecure v);
std::string_view String(AuthentMode v);

// Exact, case-sensitive; no match gives 0.
AuditAction ActionByName(std::string_view name);
AuditTarget TargetByName(std::string_view name);
PartnerType PartnerTypeByName(std::string_view name);
TaskWhen TaskWhenByName(std::string_view name);
FtpSecure FtpSecureByName(std::string_view name);

// Upper-case kind names to partner types, as template conditions see them
// ("types.FTP").
const std::map<std::string, std::int64_t>& UpperPartnerTypes();

}  // namespace pm::model

// Ties each type to its table for db::TypeOf. They name the functions declared above and so stand
// after them.
PM_DB_ENUM(pm::model::AuditAction, pm::model::AuditActionSpec)
PM_DB_ENUM(pm::model::AuditTarget, pm::model::AuditTargetSpec)
PM_DB_ENUM(pm::model::PartnerType, pm::model::PartnerTypeSpec)
PM_DB_ENUM(pm::model::TaskWhen, pm::model::TaskWhenSpec)
PM_DB_ENUM(pm::model::TaskWhere, pm::model::TaskWhereSpec)
PM_DB_ENUM(pm::model::FtpMode, pm::model::FtpModeSpec)
PM_DB_ENUM(pm::model::FtpSecure, pm::model::FtpSecureSpec)
PM_DB_ENUM(pm::model::AuthentMode, pm::model::AuthentModeSpec)
