// The earlier and the later of two instants, as the jobs compare them.
#pragma once

#include "utils/time.h"

namespace pm::jobs::background {

// The earlier of the two; on equal instants the first.
inline const utils::Time& MinDate(const utils::Time& a, const utils::Time& b) {
  return b.Before(a) ? b : a;
}
// The later of the two; on equal instants the first.
inline const utils::Time& MaxDate(const utils::Time& a, const utils::Time& b) {
  return b.After(a) ? b : a;
}

}  // namespace pm::jobs::background
