/*
 * Takes templates through EncodeTemplates and DecodeTemplates in memory, and pins the exact
 * quoting, error messages and warnings of the backup format along with TemplateNameOf. The round
 * trip tests encode, decode, compare fields and encode again: equal texts show that nothing the
 * format carries was lost on the way. The refusal and warning tests start from handwritten YAML
 * instead. No database is used, so storing templates and regenerating flows are not covered here.
 */
#include "model/backup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/seed_templates.h"
#include "tests/support/assert_ok.h"
#include "tests/support/buffer_sink.h"

namespace pm::model {
namespace {

// Compares the two texts rather than the records, because identifiers and orders are not in the
// file. What counts is that the decoded templates encode to the same bytes.
TEST(BackupTest, TheSeedTemplatesReadBackFromTheirExport) {
  const auto seeds = SeedTemplates();
  const std::string text = EncodeTemplates(seeds);
  auto file = DecodeTemplates(text);
  PM_ASSERT_OK(file);
  EXPECT_TRUE(file->list);
  EXPECT_EQ(EncodeTemplates(file->templates), text);
  // Fatal on purpose: the next lines index the list and would read past its end if a template were
  // missing.
  ASSERT_EQ(file->templates.size(), 2u);
  EXPECT_EQ(file->templates[1].Name, "déploiement_config");
  // Reaches the sixth receiver post task of the fourth rule, so the order of the nested lists is
  // checked as well as their presence.
  EXPECT_EQ(file->templates[0].Rules[3].Tasks.Receiver.Post[5].TaskPath.String,
            seeds[0].Rules[3].Tasks.Receiver.Post[5].TaskPath.String);
  // No templates still make a list. An empty text would not do, since DecodeTemplates refuses an
  // empty document but accepts "[]".
  EXPECT_EQ(EncodeTemplates({}), "[]\n");
}

// Sends each awkward text through five fields at once (rule name, mode and when, task type and
// path), so that each of them has to quote it. Unquoted, "123" could come back as a number and "-
// x" as a list.
TEST(BackupTest, TextsThatLookLikeOtherValuesStayTexts) {
  Template t;
  t.Name = "true";
  const std::vector<std::string> texts = {"",
                                          "~",
                                          "123",
                                          "yes",
                                          "- x",
                                          "a: b",
                                          "#hash",
                                          "{{x}}",
                                          "  pad ",
                                          "two\nlines",
                                          "quote \" and ' both",
                                          "tab\there",
                                          "é ü",
                                          "R1\r",
                                          "no",
                                          "On",
                                          "OFF",
                                          "y",
                                          "False",
                                          "bell\x07",
                                          "null",
                                          "Null"};
  for (const auto& text : texts) {
    TemplateRule r;
    r.Name = text;
    r.RuleMode = text;
    // Built from a text, so it is present even for "". It must not be confused with the absent
    // texts of the rule added after the loop.
    r.RuleWhen = db::NullString(text);
    TemplateTask k;
    k.Type = text;
    k.TaskDelay = 7;
    k.TaskPath = db::NullString(text);
    r.Tasks.Receiver.Error.push_back(k);
    t.Rules.push_back(r);
  }
  // One rule more than there are texts, with its when, and its task's path, left unset. These have
  // to be written as null and read back as absent.
  t.Rules.emplace_back().Name = "absent texts";
  t.Rules.back().Tasks.Sender.Pre.emplace_back().Type = "DELETE";
  const std::string text = EncodeTemplates(std::vector<Template>{t});
  auto file = DecodeTemplates(text);
  PM_ASSERT_OK(file);
  ASSERT_EQ(file->templates.size(), 1u);
  const Template& back = file->templates[0];
  EXPECT_EQ(back.Name, "true");
  // Guards the indexing below. The extra one is the "absent texts" rule, which is checked on its
  // own after the loop.
  ASSERT_EQ(back.Rules.size(), texts.size() + 1);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto& r = back.Rules[i];
    EXPECT_EQ(r.Name, texts[i]);
    EXPECT_EQ(r.RuleMode, texts[i]);
    // Valid is checked apart from String because for the text "" the String alone could not tell
    // an empty text from an absent one.
    EXPECT_TRUE(r.RuleWhen.Valid) << texts[i];
    EXPECT_EQ(r.RuleWhen.String, texts[i]);
    ASSERT_EQ(r.Tasks.Receiver.Error.size(), 1u);
    EXPECT_EQ(r.Tasks.Receiver.Error[0].Type, texts[i]);
    EXPECT_EQ(r.Tasks.Receiver.Error[0].TaskDelay, 7);
    EXPECT_EQ(r.Tasks.Receiver.Error[0].TaskPath.String, texts[i]);
    // The condition was never set, so it stays absent although the path beside it is a text.
    EXPECT_FALSE(r.Tasks.Receiver.Error[0].TaskCondition.Valid);
  }
  const auto& absent = back.Rules.back();
  EXPECT_FALSE(absent.RuleWhen.Valid);
  EXPECT_FALSE(absent.Tasks.Sender.Pre.at(0).TaskPath.Valid);
  // An absent text is a bare null, whereas the text "null" is written in quotes. That difference
  // lets the decoder tell them apart.
  EXPECT_NE(text.find("      when: null\n"), std::string::npos) << text;
  EXPECT_EQ(EncodeTemplates(file->templates), text);
}

TEST(BackupTest, TextsThatOtherReadersTakeForOtherValuesAreQuoted) {
  // Each pair is a name and its expected form in the file. YAML 1.1 readers take yes, no, on and
  // off for booleans in several spellings, so these are quoted although YAML 1.2 reads them as
  // texts. "trueish" and "R1" show that a mere resemblance brings no quotes, and control
  // characters become escapes.
  const std::pair<const char*, const char*> cases[] = {
      {"true", "\"true\""},    {"yes", "\"yes\""},     {"No", "\"No\""}, {"on", "\"on\""},
      {"OFF", "\"OFF\""},      {"null", "\"null\""},   {"~", "\"~\""},   {"R1\r", "\"R1\\r\""},
      {"a\x01", "\"a\\x01\""}, {"trueish", "trueish"}, {"R1", "R1"},
  };
  for (const auto& [name, written] : cases) {
    Template t;
    t.Name = name;
    EXPECT_EQ(EncodeTemplates(std::vector<Template>{t}),
              std::string("- name: ") + written + "\n  rules: []\n")
        << name;
  }
}

// The mapping form: list is false, which tells the caller to name the template after its file,
// whatever name the mapping holds.
TEST(BackupTest, OneMappingIsOneTemplateToNameAfterItsFile) {
  auto file = DecodeTemplates(
      "name: ignored\n"
      "rules:\n"
      "  - mode: send\n"
      "    name: r\n"
      "    when: null\n"
      "    tasks:\n"
      "      receiver:\n"
      "        post:\n"
      "          - {type: COPY, delay: 5, path: /x, when: ~}\n");
  PM_ASSERT_OK(file);
  EXPECT_FALSE(file->list);
  ASSERT_EQ(file->templates.size(), 1u);
  const auto& rule = file->templates[0].Rules.at(0);
  EXPECT_EQ(rule.RuleMode, "send");
  // Both spellings of null, "null" here and "~" in the task below, give an absent text.
  EXPECT_FALSE(rule.RuleWhen.Valid);
  // The file has no sender key at all; a missing side reads as empty lists and is no error.
  EXPECT_TRUE(rule.Tasks.Sender.Post.empty());
  ASSERT_EQ(rule.Tasks.Receiver.Post.size(), 1u);
  EXPECT_EQ(rule.Tasks.Receiver.Post[0].TaskDelay, 5);
  EXPECT_EQ(rule.Tasks.Receiver.Post[0].TaskPath.String, "/x");
  EXPECT_FALSE(rule.Tasks.Receiver.Post[0].TaskCondition.Valid);
}

TEST(BackupTest, RefusesWhatHoldsNoTemplate) {
  struct Case {
    const char* text;
    // The whole expected message, or null where the test asks only for a refusal and leaves the
    // wording open.
    const char* error;
  };
  const Case cases[] = {
      {"", "yaml: the file holds no template, nor a list of templates"},
      {"# only a comment\n", "yaml: the file holds no template, nor a list of templates"},
      {"just text\n", "yaml: the file holds no template, nor a list of templates"},
      {"- name: a\n- name: b\n- name: a\n", "The file holds the template \"a\" more than once"},
      {"name: a\nrules: {}\n", "yaml: cannot unmarshal into []TemplateRule"},
      {"- [1, 2]\n", "template at line 1, column 3: yaml: cannot unmarshal into Template"},
      {"- name: a\n- name: b\n  rules: {}\n",
       "template \"b\" (line 2, column 3): yaml: cannot unmarshal into []TemplateRule"},
      {"name: a\n---\nname: b\n", "yaml: the file holds more than one document"},
      {"- name: a\n---\n", "yaml: the file holds more than one document"},
      {"name: a\nname: b\n", "yaml: line 2, column 1: the key \"name\" is written twice"},
      {"- name: a\n  rules:\n    - name: r\n      mode: auto\n      name: s\n",
       "yaml: line 5, column 7: the key \"name\" is written twice"},
      {"name: \"abc\nrules: []\n", "yaml: line 1, column 7: the quoted text is not closed"},
      {"name: 'it''s\n", "yaml: line 1, column 7: the quoted text is not closed"},
      {"- name: a\xd3\x19"
       "b\n",
       "yaml: line 1, column 9: the text is not valid UTF-8"},
      {"- name: \"a\xff\"\n", "yaml: line 1, column 9: the text is not valid UTF-8"},
      {"name: a\nrules:\n  - name: \xc3\n", "yaml: line 3, column 11: the text is not valid UTF-8"},
      {"name: a\nrules:\n  - tasks:\n      sender:\n        pre:\n          - delay: soon\n",
       nullptr},
      {"name: [unclosed\n", nullptr},
  };
  for (const auto& c : cases) {
    auto file = DecodeTemplates(c.text);
    // Has to stop the test on success, as error() is read next.
    ASSERT_FALSE(file.ok()) << c.text;
    if (c.error) {
      EXPECT_EQ(file.error().message(), c.error) << c.text;
    }
  }
  // An empty list is a valid backup of no templates, unlike the empty document refused above.
  PM_EXPECT_OK(DecodeTemplates("[]\n"));
  EXPECT_TRUE(DecodeTemplates("[]\n")->templates.empty());
  // Closed quotes, over lines and with escaped quotes, are read.
  auto quoted = DecodeTemplates("name: \"a \\\" b\n  c\"\nrules: []\n");
  PM_ASSERT_OK(quoted);
  // In double quotes YAML folds a line break and the indentation after it into one space, so "b\n
  // c" reads as "b c".
  EXPECT_EQ(quoted->templates.at(0).Name, "a \" b c");
  // A doubled quote inside single quotes stands for one quote and does not close the text, which
  // is why 'it''s without a last quote is refused above.
  EXPECT_EQ(DecodeTemplates("name: 'it''s'\n")->templates.at(0).Name, "it's");
}

TEST(BackupTest, UnknownKeysAreLoggedWithTheirTemplate) {
  // Has to be in place before decoding, since the warnings are logged while the text is read.
  auto log = testing::CaptureLogger("default");
  auto file = DecodeTemplates(
      "- name: a\n  colour: red\n  rules:\n    - name: r\n      tasks:\n        sender:\n"
      "          pre:\n            - type: COPY\n              retries: 3\n");
  PM_ASSERT_OK(file);
  const std::string text = log->Take();
  EXPECT_NE(text.find("[WARNING ] default: The template \"a\" holds the unknown key \"colour\": it "
                      "is ignored\n"),
            std::string::npos)
      << text;
  // A nested key is named by its path from the template, with list positions counted from 0.
  EXPECT_NE(
      text.find(
          "The template \"a\" holds the unknown key \"rules[0].tasks.sender.pre[0].retries\""),
      std::string::npos)
      << text;
  EXPECT_EQ(file->templates.at(0).Rules.at(0).Tasks.Sender.Pre.at(0).Type, "COPY");
  PM_ASSERT_OK(DecodeTemplates("name: a\n"));
  // Known keys log nothing. The Take above has already removed the earlier warnings, so what is
  // left could only come from this decode.
  EXPECT_EQ(log->Take(), "");
}

TEST(BackupTest, TemplateNameOfRemovesOneYamlSuffix) {
  // Only a whole suffix goes, and only once: "./x.yml.yml" keeps "x.yml". Trimming the characters
  // of ".yml" instead would turn "daily.yml" into "dai" and "my.yml" into nothing. The match is
  // case-sensitive, and a dot in a directory name does not count.
  const std::pair<const char*, const char*> cases[] = {
      {"daily.yml", "daily"},
      {"layout.yml", "layout"},
      {"templates.yml", "templates"},
      {"my.yml", "my"},
      {"dir/sub/weekly.yaml", "weekly"},
      {"./x.yml.yml", "x.yml"},
      {"plain", "plain"},
      {"daily.YML", "daily.YML"},
      {"archive.yaml.bak", "archive.yaml.bak"},
      {".yml", ""},
      {"my.dir/file", "file"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(TemplateNameOf(path), name) << path;
}

}  // namespace
}  // namespace pm::model
