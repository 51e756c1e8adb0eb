/*
 * Gives configuration error codes their names and texts, and packs a code with its added message
 * into a utils::Error that carries both the text and the typed detail.
 */
#include "conf/error.h"

namespace pm::conf {

std::string_view Name(ErrorCode code) {
  switch (code) {
    case ErrorCode::E_CONF_UNAVAILABLE:
      return "E_CONF_UNAVAILABLE";
    case ErrorCode::E_CONF_INVALID:
      return "E_CONF_INVALID";
  }
  return "";
}

std::string_view Message(ErrorCode code) {
  switch (code) {
    case ErrorCode::E_CONF_UNAVAILABLE:
      return "The configuration file cannot be read";
    case ErrorCode::E_CONF_INVALID:
      return "The configuration file is invalid";
  }
  return "";
}

std::string ErrorType::Error() const {
  std::string text(Message(Code));
  if (!AddMsg.empty()) text += "(" + AddMsg + ")";
  return text;
}

utils::Error ConfError(ErrorCode code, std::string add_msg) {
  ErrorType detail;
  detail.Code = code;
  detail.AddMsg = std::move(add_msg);
  // The text is built before `detail` is moved from; afterwards AddMsg could be empty and the
  // cause lost.
  std::string text = detail.Error();
  return utils::Error(std::move(text), std::move(detail));
}

}  // namespace pm::conf
