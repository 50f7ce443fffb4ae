/*
 * Checks the scheduled task definition in its two stages: task_xml builds the text, escaping the
 * values it inserts, and utf16le_with_bom turns that text into the bytes of the file. The whole
 * chain is compared with a stored file, and the smaller tests pin down single rules of escaping
 * and encoding, so a mismatch with the stored file can be traced to one stage.
 */
#include "desktop/autostart/task_xml.h"

#include <gtest/gtest.h>

#include "tests/support/lib/files.h"
#include "tests/support/lib/test_paths.h"

namespace orvane {
namespace {

// logon_task.xml was written by hand in UTF-8 and converted with
// (printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE text.xml) > logon_task.xml
std::string golden_bytes() {
  return *orvane_test::read_text(orvane_test::test_data_dir() / "desktop" / "autostart" / "logon_task.xml");
}

// Chosen to put markup characters, Cyrillic letters and a character outside the basic plane
// through both stages. The stored file holds the same values, so the two must change together.
const TaskXmlValues kGoldenValues{
    .user = "ДОМЕН\\O'Neil & Пётр",
    .command = "C:\\Program Files\\Tom & Jerry's\\Orvane 🚀\\orvane.exe",
    .working_directory = "C:\\Program Files\\Tom & Jerry's\\Orvane 🚀",
    .run_level = TaskRunLevel::HighestAvailable,
};

TEST(TaskXml, FileBytesMatchTheGoldenDefinition) {
  const std::string bytes = utf16le_with_bom(task_xml(kGoldenValues));
  const std::string golden = golden_bytes();
  ASSERT_TRUE(bytes.starts_with("\xFF\xFE"));
  // The length is given because the literal contains a zero byte, at which the string would
  // otherwise end. Lines must end with a bare line feed, without a carriage return.
  EXPECT_EQ(bytes.find(std::string("\r\0", 2)), std::string::npos);
  EXPECT_TRUE(bytes.ends_with(std::string(">\0\n\0", 4)));  // the closing tag's line ends with a line feed too
  EXPECT_EQ(bytes.size(), golden.size());
  EXPECT_TRUE(bytes == golden) << "the encoded definition differs from logon_task.xml";
}

TEST(TaskXml, LeastPrivilegeChangesOnlyTheRunLevel) {
  TaskXmlValues values = kGoldenValues;
  values.run_level = TaskRunLevel::LeastPrivilege;
  // Takes the other definition and swaps a single element, so a further difference between the two
  // levels would fail the comparison.
  std::string expected = task_xml(kGoldenValues);
  const std::string highest = "<RunLevel>HighestAvailable</RunLevel>";
  expected.replace(expected.find(highest), highest.size(), "<RunLevel>LeastPrivilege</RunLevel>");
  EXPECT_EQ(task_xml(values), expected);
}

TEST(TaskXml, MarkupInTheValuesStaysText) {
  const std::string xml =
      task_xml({.user = "a<b>\"c\"", .command = "</Command><Arguments>--evil", .working_directory = ""});
  // The values try to close their element and add an argument; escaped, they remain the content of
  // UserId and Command, and the real Arguments element is unchanged.
  EXPECT_NE(xml.find("<UserId>a&lt;b&gt;&quot;c&quot;</UserId>"), std::string::npos);
  EXPECT_NE(xml.find("<Command>&lt;/Command&gt;&lt;Arguments&gt;--evil</Command>"), std::string::npos);
  EXPECT_NE(xml.find("<Arguments>--autostart</Arguments>"), std::string::npos);
  EXPECT_NE(xml.find("<WorkingDirectory></WorkingDirectory>"), std::string::npos);
}

TEST(XmlEscape, ReplacesTheFiveReservedCharactersAndNothingElse) {
  const struct {
    std::string_view text;
    std::string_view escaped;
  } cases[] = {
      {"", ""},
      {"plain C:\\path", "plain C:\\path"},
      {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
      {"&amp;", "&amp;amp;"},  // already escaped text is escaped again
      {"Пётр & Ёлка", "Пётр &amp; Ёлка"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_escape(c.text), c.escaped) << c.text;
}

TEST(Utf16WithBom, EncodesEveryPlaneAndRepairsIllFormedText) {
  EXPECT_EQ(utf16le_with_bom(""), "\xFF\xFE");
  // Each character here takes one two-byte unit, low byte first: U+0416 gives 16 04 and U+2014
  // gives 14 20, which makes 8 bytes with the mark. The literal is split after FE because the A
  // would otherwise be read as another digit of that hexadecimal escape.
  EXPECT_EQ(utf16le_with_bom("A\xD0\x96\xE2\x80\x94"), std::string("\xFF\xFE"
                                                                   "A\0\x16\x04\x14\x20",
                                                                   8));                         // A Ж —
  // Above U+FFFF a pair is needed: 1F680 less 10000 is F680, whose upper ten bits (3D) give D83D
  // and lower ten (280) give DE80, each stored low byte first.
  EXPECT_EQ(utf16le_with_bom("\xF0\x9F\x9A\x80"), std::string("\xFF\xFE\x3D\xD8\x80\xDE", 6));  // U+1F680
  EXPECT_EQ(utf16le_with_bom("a\xFF"), std::string("\xFF\xFE"
                                                   "a\0\xFD\xFF",
                                                   6));  // U+FFFD
}

}  // namespace
}  // namespace orvane
