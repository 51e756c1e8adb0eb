// Template and task-type endpoints.
#pragma once

#include <vector>

#include "handlers/context.h"
#include "model/template.h"
#include "utils/result.h"

namespace pm::handlers {

Result templatesList(Context& c);
Result createTemplate(Context& c);
Result getTemplate(Context& c);
Result updateTemplate(Context& c);
Result deleteTemplate(Context& c);
Result regenFlows(Context& c);
Result templatesTasksList(Context& c);

// Every template with its rules and tasks, read in the request's
// transaction; an empty list when there is none.
utils::Result<std::vector<model::Template>> getTemplatesList(Context& c);

// The answer to a refused flow write: 412 with the text of a
// TemplateExecutionError as plain text, 400 {"errors"} for ValidationErrors,
// 500 with the text of anything else. Rolls nothing back.
Result FlowWriteRefused(const utils::Error& e);

}  // namespace pm::handlers
