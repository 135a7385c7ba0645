// Which documents a warm spare converts as a run's own engine would.
#include <gtest/gtest.h>

#include <string>

#include "engine/uno/spare_suitability.h"

namespace qjbconv::engine {
namespace {

TEST(SpareSuitabilityTest, OnlyRtfThatDrawsNothingFromOtherFilesSuitsASpare) {
  const struct {
    const char* name;
    std::string document;
    bool suits;
  } cases[] = {
      {"plain RTF", "{\\rtf1\\ansi Hello\\par}", true},
      {"after a byte-order mark and blanks", "\xEF\xBB\xBF \r\n{\\RTF1 Hello}", true},
      {"a field of its own", "{\\rtf1{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}}", true},
      {"an included picture",
       "{\\rtf1{\\field{\\*\\fldinst INCLUDEPICTURE \"pic.png\" \\\\d}{\\fldrslt }}}", false},
      {"included text", "{\\rtf1{\\field{\\*\\fldinst  IncludeText other.doc}}}", false},
      {"a linked object", "{\\rtf1{\\object\\objautlink{\\*\\objdata 0102}}}", false},
      {"a DDE link", "{\\rtf1{\\field{\\*\\fldinst {DDEAUTO Excel a b}}}}", false},
      {"an attached template", "{\\rtf1{\\*\\template C:\\\\t.dot}}", false},
      {"a linked shape picture", "{\\rtf1{\\sp{\\sn pibName}{\\sv pic.png}}}", false},
      {"a ZIP package named anything", std::string("PK\x03\x04word/document.xml", 20), false},
      {"HTML", "<html><body>{\\rtf1}</body></html>", false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(suitsASpare(c.document), c.suits) << c.name;
}

}  // namespace
}  // namespace qjbconv::engine
