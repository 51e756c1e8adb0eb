// The template backup: rule templates as YAML files, and their import into
// the database with a policy for templates whose name is already stored.
//
// A file holds either a list of templates (what an export writes), each
// stored under its own name, or one template as a mapping, stored under
// the name of the file. Identifiers, orders, sides and phases are not in
// the file: they follow from the place of each item.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/table_map.h"
#include "model/template.h"
#include "utils/result.h"

namespace pm::model {

// The YAML list of `templates`, keys in the records' order ("name",
// "rules"; "mode", "name", "when", "tasks"; "type", "delay", "path",
// "when"), absent texts as null; "[]" for none. Written through the
// emitter as it goes, without a node tree; texts that other readers would
// take for another value, or that hold control characters, are quoted.
void EncodeTemplates(std::span<const Template> templates, std::ostream& out);
std::string EncodeTemplates(std::span<const Template> templates);

struct TemplateFile {
  std::vector<Template> templates;
  bool list = false;  // false: one mapping, to be named after its file
};

// Decodes a file's text, one template's nodes at a time. Refuses what is
// neither a list of templates nor one template (an empty document
// included), a list that names one template twice, several documents, a
// key written twice in one mapping, and a quoted text left open. An error
// of a list's template names it. A key that names no field is logged as a
// WARNING on the logger "default", naming it and its template, and is
// otherwise ignored (files of other versions may carry more keys).
utils::Result<TemplateFile> DecodeTemplates(std::string_view text);

// The name a template held as a mapping takes: the file's base name less
// one trailing ".yml" or ".yaml" ("backups/daily.yml" gives "daily").
std::string TemplateNameOf(std::string_view path);

enum class ConflictPolicy { kOverwrite, kError, kIgnore };

// Stores `templates` through `ex` (the import's transaction), one after the
// other. A template whose name is stored already is replaced under the
// stored id (kOverwrite), skipped (kIgnore), or refuses the import with
// "Conflict error: The template already exists", followed by ": " and its
// name when there are several templates (kError; the caller rolls back, so
// nothing is imported). With several templates every other error begins
// with template "<name>": too. Returns the ids of the templates stored
// or replaced, in file order; the ignored ones are not among them.
utils::Result<std::vector<std::int64_t>> StoreTemplates(db::Executor& ex,
                                                        std::vector<Template>& templates,
                                                        ConflictPolicy policy);

// Saves again every flow built on one of `template_ids`, which generates
// its rules and tasks anew from the template as stored now.
utils::Status RegenerateFlows(db::Executor& ex, std::span<const std::int64_t> template_ids);

// Every stored template with its rules and tasks, in id order.
utils::Result<std::vector<Template>> ReadTemplates(db::Executor& ex);

}  // namespace pm::model
