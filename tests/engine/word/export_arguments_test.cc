// "ExportAsFixedFormat"'s arguments as the engine's object model reads them, and the PDF
// settings as a save request carries them to a spare.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "engine/uno/pdf_export.h"
#include "engine/word/export_arguments.h"
#include "platform/word_object_model.h"

namespace qjbconv::engine {
namespace {

// Word's fourteen arguments: the output and PDF, the rest missing but for `given`.
std::vector<Variant> arguments(std::vector<std::pair<std::size_t, Variant>> given) {
  std::vector<Variant> all(14, Variant::missing());
  all[0] = Variant::text(u"/out/a.pdf");
  all[1] = Variant::integer32(kExportFormatPdf);
  for (auto& [at, value] : given) all[at] = std::move(value);
  return all;
}

int failureOf(const std::vector<Variant>& all, const PdfExport& beyond = {}) {
  try {
    (void)pdfExportFrom(all, beyond);
  } catch (const Failure& failure) {
    return failure.number();
  }
  return 0;
}

TEST(ExportArguments, WordsArgumentsAndTheMembersBeyondThemMakeThePdfExport) {
  PdfExport beyond;
  EXPECT_TRUE(setBeyondWords(beyond, kPdfAPartMember, Variant::integer32(3)));
  EXPECT_TRUE(setBeyondWords(beyond, kPdfImageResolutionMember, Variant::integer32(150)));
  EXPECT_FALSE(setBeyondWords(beyond, u"Saved", Variant::boolean(true)));
  const auto pdf = pdfExportFrom(arguments({{4, Variant::integer32(3)},
                                            {5, Variant::integer32(2)},
                                            {6, Variant::integer32(4)},
                                            {10, Variant::integer32(1)},
                                            {11, Variant::boolean(true)},
                                            {13, Variant::boolean(true)}}),
                                 beyond);
  EXPECT_EQ(encodePdfExport(pdf), "a=3;tagged=1;pages=2-4;bookmarks=1;dpi=150;");
  // A part beyond Word's applies only with Word's own PDF/A switch; nothing given, nothing set.
  EXPECT_EQ(encodePdfExport(pdfExportFrom(arguments({}), beyond)), "dpi=150;");
  EXPECT_EQ(encodePdfExport(pdfExportFrom(arguments({{13, Variant::boolean(true)}}), {})), "a=1;");
}

TEST(ExportArguments, WhatTheEngineCannotDoAsAskedFails) {
  const struct {
    std::vector<std::pair<std::size_t, Variant>> given;
    int number;
  } cases[] = {
      {{{1, Variant::integer32(18)}}, failures::kInvalidCall},  // XPS
      {{{4, Variant::integer32(1)}}, failures::kInvalidCall},   // a selection
      {{{4, Variant::integer32(3)}, {5, Variant::integer32(4)}, {6, Variant::integer32(2)}},
       failures::kInvalidCall},
      {{{4, Variant::integer32(3)}, {5, Variant::integer32(0)}}, failures::kInvalidCall},
      {{{10, Variant::integer32(2)}}, failures::kInvalidCall},  // Word's own bookmarks
      {{{11, Variant::text(u"yes")}}, failures::kTypeMismatch},
      {{{2, Variant::text(u"no")}}, failures::kTypeMismatch},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf(arguments(c.given)), c.number);
  EXPECT_EQ(failureOf({Variant::text(u"/out/a.pdf")}), failures::kInvalidCall);
  PdfExport beyond;
  for (const auto& [member, value] :
       {std::pair{kPdfAPartMember, 4}, std::pair{kPdfImageResolutionMember, 9},
        std::pair{kPdfImageQualityMember, 101}}) {
    try {
      (void)setBeyondWords(beyond, member, Variant::integer32(value));
      ADD_FAILURE() << "took " << value;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), failures::kInvalidCall);
    }
  }
}

// A keeper reads what a run sends it as hostile: only what encodePdfExport writes.
TEST(PdfExportText, IsReadBackAsWrittenAndNothingElseIsRead) {
  PdfExport all;
  all.pdfAPart = 2;
  all.tagged = false;
  all.firstPage = 1;
  all.lastPage = 999999;
  all.headingBookmarks = true;
  all.maxImageResolution = 4800;
  all.imageQuality = 1;
  all.losslessImages = true;
  for (const PdfExport& pdf : {PdfExport{}, all})
    EXPECT_EQ(decodePdfExport(encodePdfExport(pdf)), pdf);
  for (const char* text :
       {"a=4;", "a=2", "a=2;a=2;", "tagged=1;a=2;", "pages=3-2;", "pages=1;", "pages=0-1;",
        "dpi=9;", "dpi=-10;", "quality=0;", "lossless=2;", "unknown=1;", "a=02;", ";", "a=;"}) {
    EXPECT_FALSE(decodePdfExport(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace qjbconv::engine
