/*
 * Converts templates to and from YAML and stores them in or reads them from the database.
 * DecodeTemplates sends the parser's events to TemplateEvents, which builds one template's node at
 * a time and hands it to a callback that decodes it, checks its name and warns of unknown keys.
 * The first error stays in the handler's status and makes later events do nothing, so the status
 * has to be read once the parser returns. StoreTemplates inserts or updates the rows and returns
 * their ids, the form RegenerateFlows takes.
 */
#include "model/backup.h"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <streambuf>

#include "db/pq.h"
#include "logging/logging.h"
#include "model/flow.h"
#include "utils/utf8.h"

namespace pm::model {

namespace {

// Reads a text without copying it.
class ViewBuf final : public std::streambuf {
 public:
  // The text must outlive the buffer. The cast only satisfies setg: no put area is set, so nothing
  // is written through the pointer, and the inherited underflow reports the end of the text.
  explicit ViewBuf(std::string_view text) {
    char* p = const_cast<char*>(text.data());
    setg(p, p, p + text.size());
  }
};

// yaml-cpp counts lines and columns from 0.
std::string At(const YAML::Mark& mark) {
  return fmt::format("line {}, column {}", mark.line + 1, mark.column + 1);
}

// Builds the node of one template at a time from the parser's events and
// hands it on once whole, so that a file is never held as one node tree.
// Refuses a key written twice in one mapping, and a quoted text that the
// parser read on to the end of the file (yaml-cpp accepts one that is not
// closed when a line end follows it).
class TemplateEvents final : public YAML::EventHandler {
 public:
  // `done` gets each template's node and where it starts.
  using Done = std::function<utils::Status(const YAML::Node&, const YAML::Mark&)>;
  // The text must be the same bytes the parser reads, because positions from its marks are used as
  // indexes into it.
  TemplateEvents(std::string_view text, Done done) : text_(text), done_(std::move(done)) {}

  // kNone lasts until the first node arrives; kOther is a root that is a single scalar, null or
  // alias.
  enum class Root { kNone, kList, kMap, kOther };
  Root root() const { return root_; }
  const utils::Status& status() const { return status_; }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    Add(YAML::Node(YAML::NodeType::Null), mark, anchor);
  }
  // Copies of a YAML::Node share their content, so reusing the anchored node duplicates nothing.
  // The 0 passed on means no anchor, as an alias defines none.
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const auto it = anchors_.find(anchor);
    Add(it == anchors_.end() ? YAML::Node(YAML::NodeType::Null) : it->second, mark, 0);
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    if (!status_.ok()) return;
    if (!QuoteClosed(mark)) return Fail(mark, "the quoted text is not closed");
    // The database keeps UTF-8 only, and a quoted text would be written back
    // with U+FFFD in place of the bytes.
    if (!utils::IsValidUtf8(value)) return Fail(mark, "the text is not valid UTF-8");
    YAML::Node n(value);
    // yaml-cpp tags a quoted scalar "!" and a plain one "?"; keeping the tag keeps that difference
    // for the decoder.
    if (!tag.empty()) n.SetTag(tag);
    Add(n, mark, anchor);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    Open(YAML::Node(YAML::NodeType::Sequence), mark, anchor);
  }
  void OnSequenceEnd() override { Close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    Open(YAML::Node(YAML::NodeType::Map), mark, anchor);
  }
  void OnMapEnd() override { Close(); }

 private:
  // A list or mapping whose end has not been read yet. The keys set holds the scalar keys met so
  // far.
  struct Building {
    YAML::Node node;
    YAML::Mark mark;
    std::optional<YAML::Node> key;  // of a mapping, waiting for its value
    std::set<std::string> keys;
  };

  // Keeps the first error, which later ones must not replace.
  void Fail(const YAML::Mark& mark, std::string_view what) {
    if (status_.ok()) status_ = utils::Error(fmt::format("yaml: {}: {}", At(mark), what));
  }

  // Scans the source again from the scalar's first character for its closing quote. In 'it''s' the
  // quote at index 3 is followed by another, so both are skipped, and the one at index 6 closes
  // the text.
  bool QuoteClosed(const YAML::Mark& mark) const {
    if (mark.pos < 0 || static_cast<std::size_t>(mark.pos) >= text_.size()) return true;
    const char quote = text_[static_cast<std::size_t>(mark.pos)];
    // A scalar that does not start with a quote has none to close.
    if (quote != '"' && quote != '\'') return true;
    for (std::size_t i = static_cast<std::size_t>(mark.pos) + 1; i < text_.size(); ++i) {
      // The character after a backslash is skipped, so an escaped quote does not end the text.
      if (quote == '"' && text_[i] == '\\') {
        ++i;
      } else if (text_[i] == quote) {
        if (quote == '\'' && i + 1 < text_.size() && text_[i + 1] == '\'') {
          ++i;  // '' is one quote
        } else {
          return true;
        }
      }
    }
    return false;
  }

  // Takes nodes that are complete in one event. One at the root is noted as kOther and never
  // reaches the callback.
  void Add(const YAML::Node& node, const YAML::Mark& mark, YAML::anchor_t anchor) {
    if (!status_.ok()) return;
    if (anchor != 0) anchors_[anchor] = node;
    if (stack_.empty()) {
      root_ = Root::kOther;
      return;
    }
    Insert(node, mark);
  }

  // Needs a non-empty stack: Add and Close both deal with the root before calling it.
  void Insert(const YAML::Node& node, const YAML::Mark& mark) {
    Building& top = stack_.back();
    // Directly below a root list the node is a whole template. It goes to the callback and is not
    // added to the list's own node, which stays empty however long the file is.
    if (root_ == Root::kList && stack_.size() == 1) {
      status_ = done_(node, mark);
      return;
    }
    if (top.node.IsSequence()) {
      top.node.push_back(node);
    } else if (!top.key) {
      // In a mapping, nodes arrive in turn as key and value: the first waits in key until the
      // second comes. Keys that are not scalars are not compared.
      const std::string text = node.IsScalar() ? node.Scalar() : std::string();
      if (node.IsScalar() && !top.keys.insert(text).second) {
        return Fail(mark, fmt::format("the key \"{}\" is written twice", text));
      }
      top.key = node;
    } else {
      // force_insert adds the pair without looking for an equal key, which is why the keys set is
      // needed.
      top.node.force_insert(*top.key, node);
      top.key.reset();
    }
  }

  void Open(const YAML::Node& node, const YAML::Mark& mark, YAML::anchor_t anchor) {
    if (!status_.ok()) return;
    // Stored while still empty; as copies share content, an alias read after the end sees the
    // children added meanwhile.
    if (anchor != 0) anchors_[anchor] = node;
    if (stack_.empty()) root_ = node.IsSequence() ? Root::kList : Root::kMap;
    stack_.push_back({node, mark, std::nullopt, {}});
  }

  void Close() {
    // Open pushes nothing after an error, so popping here would take the wrong entry or find an
    // empty stack.
    if (!status_.ok()) return;
    Building done = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty()) {
      // A root mapping is itself the single template. The templates of a root list were already
      // handed on one by one.
      if (root_ == Root::kMap) status_ = done_(done.node, done.mark);
      return;
    }
    Insert(done.node, done.mark);
  }

  std::string_view text_;
  Done done_;
  Root root_ = Root::kNone;
  utils::Status status_;
  std::vector<Building> stack_;
  // Kept beyond the end of a template, since a later one in the same file may refer to its
  // anchors.
  std::map<YAML::anchor_t, YAML::Node> anchors_;
};

// Logs every key of `node` that names no field of `desc`, through the
// records and lists of records below it.
void WarnUnknownKeys(const db::RecordDesc& desc, const YAML::Node& node, const std::string& where,
                     const std::string& template_name) {
  if (!node.IsMap()) return;
  for (const auto& entry : node) {
    const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : std::string("?");
    const db::Field* field = nullptr;
    for (const auto& f : desc.flat_fields()) {
      // A field named "-" has no key in the file, so a key written that way still counts as
      // unknown.
      if (f.yaml != "-" && f.yaml == key) field = &f;
    }
    // The path grows with each level: key "b" in the second element of list "a" is reported as
    // "a[1].b".
    const std::string path = where.empty() ? key : where + "." + key;
    if (field == nullptr) {
      logging::GetLogger("default").Warning(fmt::format(
          "The template \"{}\" holds the unknown key \"{}\": it is ignored", template_name, path));
      continue;
    }
    const db::FieldType& type = *field->type;
    // Only records and lists of records are followed; keys inside a field of another type are not
    // checked.
    if (type.record) {
      WarnUnknownKeys(*type.record(), entry.second, path, template_name);
    } else if (type.list && type.list->elem()->record && entry.second.IsSequence()) {
      for (std::size_t i = 0; i < entry.second.size(); ++i) {
        WarnUnknownKeys(*type.list->elem()->record(), entry.second[i],
                        fmt::format("{}[{}]", path, i), template_name);
      }
    }
  }
}

}  // namespace

void EncodeTemplates(std::span<const Template> templates, std::ostream& out) {
  YAML::Emitter emitter(out);
  emitter.SetNullFormat(YAML::LowerNull);
  // Flow style writes an empty list as [].
  if (templates.empty()) emitter << YAML::Flow;
  emitter << YAML::BeginSeq;
  for (const auto& t : templates) db::EmitYaml(Template::Describe(), &t, emitter);
  emitter << YAML::EndSeq;
  // The emitter ends without a newline.
  out << "\n";
}

std::string EncodeTemplates(std::span<const Template> templates) {
  std::ostringstream out;
  EncodeTemplates(templates, out);
  return out.str();
}

utils::Result<TemplateFile> DecodeTemplates(std::string_view text) {
  TemplateFile file;
  std::set<std::string> names;
  // The callback uses events, the object it is being passed to. That works because it first runs
  // during parsing, when events is fully built.
  TemplateEvents events(text, [&](const YAML::Node& node, const YAML::Mark& mark) -> utils::Status {
    // The root's kind is known from its first event, before any template.
    const bool list = events.root() == TemplateEvents::Root::kList;
    // Decoded in place; the reference holds until the next emplace_back, which belongs to the next
    // call.
    Template& t = file.templates.emplace_back();
    auto decoded = db::FromYaml(Template::Describe(), &t, node);
    // A template of a list is named in its errors.
    const std::string which =
        !list ? std::string()
        : node.IsMap() && node["name"].IsScalar()
            ? fmt::format("template \"{}\" ({}): ", node["name"].Scalar(), At(mark))
            : fmt::format("template at {}: ", At(mark));
    if (!decoded.ok()) return decoded.error().WithMessage(which + decoded.error().message());
    if (list && !names.insert(t.Name).second) {
      return utils::Error(fmt::format("The file holds the template \"{}\" more than once", t.Name));
    }
    // Comes after the checks, so a refused template logs no warnings.
    WarnUnknownKeys(Template::Describe(), node, "",
                    list ? t.Name : std::string("(named after its file)"));
    return {};
  });
  try {
    ViewBuf buf(text);
    std::istream in(&buf);
    YAML::Parser parser(in);
    const bool any = parser.HandleNextDocument(events);
    // The handler cannot stop the parser, which runs on to the end of the document after an error.
    // Reading the status here also reports that error ahead of a second document.
    PM_TRY(events.status());
    if (any) {
      // Takes the events of a second document without building nodes, as only its existence
      // matters.
      struct Ignore final : YAML::EventHandler {
        void OnDocumentStart(const YAML::Mark&) override {}
        void OnDocumentEnd() override {}
        void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
        void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
        void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                      const std::string&) override {}
        void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                             YAML::EmitterStyle::value) override {}
        void OnSequenceEnd() override {}
        void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                        YAML::EmitterStyle::value) override {}
        void OnMapEnd() override {}
      } ignore;
      if (parser.HandleNextDocument(ignore))
        return utils::Error("yaml: the file holds more than one document");
    }
  } catch (const YAML::Exception& e) {
    return utils::Error(std::string("yaml: ") + e.what());
  }
  // An empty file would otherwise import (or overwrite with) a template
  // without any rule.
  if (events.root() != TemplateEvents::Root::kList && events.root() != TemplateEvents::Root::kMap) {
    return utils::Error("yaml: the file holds no template, nor a list of templates");
  }
  file.list = events.root() == TemplateEvents::Root::kList;
  return file;
}

// Drops the folders and at most one suffix: "dir/web.yml" gives "web". Without the break,
// "web.yaml.yml" would lose both suffixes instead of becoming "web.yaml".
std::string TemplateNameOf(std::string_view path) {
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos)
    path.remove_prefix(slash + 1);
  for (std::string_view suffix : {".yml", ".yaml"}) {
    if (path.ends_with(suffix)) {
      path.remove_suffix(suffix.size());
      break;
    }
  }
  return std::string(path);
}

// Works in order and returns at the first error. Templates before it have already been written
// through ex, so undoing them is up to the caller's transaction.
utils::Result<std::vector<std::int64_t>> StoreTemplates(db::Executor& ex,
                                                        std::vector<Template>& templates,
                                                        ConflictPolicy policy) {
  std::vector<std::int64_t> stored_ids;
  const bool several = templates.size() > 1;
  for (auto& t : templates) {
    // With several templates, each error names its own.
    auto named = [&](const utils::Error& e) {
      return several ? e.Wrap(fmt::format("template \"{}\"", t.Name)) : e;
    };
    Template stored;
    auto found = ex.SelectOne(stored, "Select * from templates Where templates.name = $1", t.Name);
    // A failed query must not pass for a missing row, or the template would be inserted on the
    // strength of an error.
    if (!found.ok() && !db::IsNoRow(found.error())) return named(found.error());
    if (!found.ok()) {
      // An id brought along from elsewhere means nothing for a new row.
      t.Id = 0;
      if (auto s = ex.Insert(t); !s.ok()) return named(s.error());
    } else if (policy == ConflictPolicy::kError) {
      return utils::Error(
          templates.size() == 1
              ? std::string("Conflict error: The template already exists")
              : fmt::format("Conflict error: The template already exists: {}", t.Name));
    } else if (policy == ConflictPolicy::kIgnore) {
      // Skips the push below, so the result lists only rows that were written.
      continue;
    } else {
      // Overwriting keeps the row's id, by which flows refer to their template.
      t.Id = stored.Id;
      if (auto s = ex.Update(t); !s.ok()) return named(s.error());
    }
    stored_ids.push_back(t.Id);
  }
  return stored_ids;
}

utils::Status RegenerateFlows(db::Executor& ex, std::span<const std::int64_t> template_ids) {
  for (const std::int64_t id : template_ids) {
    std::vector<Flow> flows;
    // The flows go back to Update with no field changed here, so the call matters only for what
    // Update does with a Flow. An empty id list does nothing.
    PM_TRY(ex.Select(flows, "Select * from flows Where flows.template = $1", id));
    for (auto& f : flows) PM_TRY(ex.Update(f));
  }
  return {};
}

utils::Result<std::vector<Template>> ReadTemplates(db::Executor& ex) {
  std::vector<Template> templates;
  // Without ORDER BY the database promises no order, and two exports of the same rows could
  // differ.
  PM_TRY(ex.Select(templates, "SELECT * FROM templates ORDER BY id"));
  return templates;
}

}  // namespace pm::model
