// Template and task-type endpoints.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

Result templatesList(Context& c);
Result createTemplate(Context& c);
Result getTemplate(Context& c);
Result updateTemplate(Context& c);
Result deleteTemplate(Context& c);
Result regenFlows(Context& c);
Result templatesTasksList(Context& c);

}  // namespace pm::handlers
