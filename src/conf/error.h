// The configuration error codes, which are also the process exit statuses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace pm::conf {

enum class ErrorCode : std::uint8_t {
  E_CONF_UNAVAILABLE = 10,  // the file cannot be opened, read or written back
  E_CONF_INVALID = 11,      // a line, key or value of the file is refused
};

std::string_view Name(ErrorCode code);     // "E_CONF_UNAVAILABLE"
std::string_view Message(ErrorCode code);  // "The configuration file cannot be read"

// The typed detail of a configuration-file failure: read it back with
// err.As<ErrorType>() to get the exit status.
struct ErrorType : utils::ErrorDetail {
  ErrorCode Code = ErrorCode::E_CONF_UNAVAILABLE;
  std::string AddMsg;  // the cause

  // The code's message, then "(" AddMsg ")" when there is a cause.
  std::string Error() const;
};

// An Error whose text is ErrorType::Error() and which carries the detail.
utils::Error ConfError(ErrorCode code, std::string add_msg);

}  // namespace pm::conf
