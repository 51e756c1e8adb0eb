#include "model/backup.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <set>

#include "db/pq.h"
#include "model/flow.h"

namespace pm::model {

namespace {

// Empty lists read "pre: []" rather than a "[]" on a line of its own.
void InlineEmptyLists(YAML::Node node) {
  if (node.IsSequence() && node.size() == 0) node.SetStyle(YAML::EmitterStyle::Flow);
  if (node.IsSequence()) {
    for (auto item : node) InlineEmptyLists(item);
  } else if (node.IsMap()) {
    for (auto item : node) InlineEmptyLists(item.second);
  }
}

}  // namespace

std::string EncodeTemplates(std::span<const Template> templates) {
  YAML::Node list(YAML::NodeType::Sequence);
  for (const auto& t : templates) {
    YAML::Node item;
    db::ToYaml(Template::Describe(), &t, item);
    list.push_back(item);
  }
  InlineEmptyLists(list);
  YAML::Emitter out;
  out.SetNullFormat(YAML::LowerNull);
  out << list;
  return std::string(out.c_str()) + "\n";
}

utils::Result<TemplateFile> DecodeTemplates(std::string_view text) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return utils::Error(std::string("yaml: ") + e.what());
  }
  TemplateFile file;
  if (root.IsSequence()) {
    file.list = true;
    std::set<std::string> names;
    for (const auto& item : root) {
      Template& t = file.templates.emplace_back();
      PM_TRY(db::FromYaml(Template::Describe(), &t, item));
      if (!names.insert(t.Name).second) {
        return utils::Error(fmt::format("The file holds the template \"{}\" more than once", t.Name));
      }
    }
    return file;
  }
  // An empty file would otherwise import (or overwrite with) a template
  // without any rule.
  if (!root.IsMap()) return utils::Error("yaml: the file holds no template, nor a list of templates");
  PM_TRY(db::FromYaml(Template::Describe(), &file.templates.emplace_back(), root));
  return file;
}

std::string TemplateNameOf(std::string_view path) {
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  for (std::string_view suffix : {".yml", ".yaml"}) {
    if (path.ends_with(suffix)) {
      path.remove_suffix(suffix.size());
      break;
    }
  }
  return std::string(path);
}

utils::Result<std::vector<std::int64_t>> StoreTemplates(db::Executor& ex, std::vector<Template>& templates,
                                                        ConflictPolicy policy) {
  std::vector<std::int64_t> stored_ids;
  for (auto& t : templates) {
    Template stored;
    auto found = ex.SelectOne(stored, "Select * from templates Where templates.name = $1", t.Name);
    if (!found.ok() && !db::IsNoRow(found.error())) return found.error();
    if (!found.ok()) {
      t.Id = 0;
      PM_TRY(ex.Insert(t));
    } else if (policy == ConflictPolicy::kError) {
      return utils::Error(templates.size() == 1
                              ? std::string("Conflict error: The template already exists")
                              : fmt::format("Conflict error: The template already exists: {}", t.Name));
    } else if (policy == ConflictPolicy::kIgnore) {
      continue;
    } else {
      t.Id = stored.Id;
      PM_TRY(ex.Update(t));
    }
    stored_ids.push_back(t.Id);
  }
  return stored_ids;
}

utils::Status RegenerateFlows(db::Executor& ex, std::span<const std::int64_t> template_ids) {
  for (const std::int64_t id : template_ids) {
    std::vector<Flow> flows;
    PM_TRY(ex.Select(flows, "Select * from flows Where flows.template = $1", id));
    for (auto& f : flows) PM_TRY(ex.Update(f));
  }
  return {};
}

utils::Result<std::vector<Template>> ReadTemplates(db::Executor& ex) {
  std::vector<Template> templates;
  PM_TRY(ex.Select(templates, "SELECT * FROM templates ORDER BY id"));
  return templates;
}

}  // namespace pm::model
