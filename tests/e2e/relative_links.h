#pragma once

// Documents with relative links, and the links their outputs lead out by: an output's
// links must lead from the output's folder to where the input's led, however the run
// converted it (its own engine or a spare, whose copy of the input lies elsewhere).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/converter.h"
#include "e2e/engine_support.h"
#include "support/temp_folder.h"

namespace qjbconv {

// An RTF with two relative links: one up from its folder, one down into it.
inline constexpr char kRelativeLinksRtf[] =
    "{\\rtf1\\ansi {\\field{\\*\\fldinst HYPERLINK \"../other.docx\"}{\\fldrslt other}} and "
    "{\\field{\\*\\fldinst HYPERLINK \"sub/x.odt\"}{\\fldrslt x}}\\par}";

// The values of `key` (text up to the next `end`) in `text`, in order.
inline std::vector<std::string> valuesAfter(const std::string& text, const std::string& key,
                                            char end) {
  std::vector<std::string> values;
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const auto from = at + key.size();
    values.push_back(text.substr(from, text.find(end, from) - from));
  }
  return values;
}

// The links to other files an output holds, as its format writes them, sorted (formats
// differ in the order they keep): a DOCX's external relationships, a DOC's HYPERLINK
// fields, an ODT's and an HTML page's hrefs, a PDF's URIs.
inline std::vector<std::string> outsideLinksOf(const std::filesystem::path& output) {
  const auto extension = output.extension().string();
  std::vector<std::string> links;
  if (extension == ".docx") {
    const std::string xml = partOf(output, "word/_rels/document.xml.rels");
    for (const auto& relationship : valuesAfter(xml, "<Relationship ", '>')) {
      if (relationship.find("TargetMode=\"External\"") != std::string::npos)
        links.push_back(valuesAfter(relationship, "Target=\"", '"').at(0));
    }
  } else if (extension == ".doc") {
    // The field codes, whether stored in 8-bit or 16-bit characters.
    std::string text = testing::readAll(output);
    std::erase(text, '\0');
    links = valuesAfter(text, "HYPERLINK \"", '"');
  } else if (extension == ".odt") {
    links = valuesAfter(partOf(output, "content.xml"), "xlink:href=\"", '"');
  } else if (extension == ".pdf") {
    links = valuesAfter(testing::readAll(output), "/URI(", ')');
  } else if (extension == ".html") {
    links = valuesAfter(testing::readAll(output), "<a href=\"", '"');
  }
  std::sort(links.begin(), links.end());
  return links;
}

// Outputs written three folders below the documents' folder (deeper than any folder the
// engine writes in of its own), with the links that lead from
// there to the inputs' targets, the documents' other.docx and in/sub/x.odt.
struct LinkedOutput {
  const char* name;
  const char* code;
  std::vector<std::string> links;
};
inline const std::vector<LinkedOutput>& linkedOutputs() {
  static const std::vector<LinkedOutput> outputs = {
      {"link.docx", "16", {"../../../in/sub/x.odt", "../../../other.docx"}},
      {"link.doc", "0", {"../../../in/sub/x.odt", "../../../other.docx"}},
      // An ODT's links count the package as a folder of its own.
      {"link.odt", "23", {"../../../../in/sub/x.odt", "../../../../other.docx"}},
      {"link.pdf", "17", {"../../../in/sub/x.odt", "../../../other.docx"}},
      {"link.html", "8", {"../../../in/sub/x.odt", "../../../other.docx"}},
  };
  return outputs;
}

// The same links in documents of each format the engine reads, in the folder `in` of
// `docs`: an RTF, the hand-written ODT, and the DOCX and DOC the converter makes of that
// there.
inline std::vector<std::filesystem::path> linkedInputs(Converter& converter,
                                                       const std::filesystem::path& docs) {
  namespace fs = std::filesystem;
  fs::create_directories(docs / "in");
  const auto rtf = docs / "in" / "link.rtf";
  std::ofstream(rtf) << kRelativeLinksRtf;
  const auto odt = docs / "in" / "links.odt";
  fs::copy_file(document("links.odt"), odt);
  std::vector<fs::path> inputs{rtf, odt};
  for (const auto& [name, code] : {std::pair{"links.docx", "16"}, std::pair{"links.doc", "0"}}) {
    const auto made = docs / "in" / name;
    if (converter.convert(odt, made, code).exitStatus == 0) inputs.push_back(made);
  }
  return inputs;
}

// Whether the engine exports an input's links to `output` at all: links read from an RTF
// are not written into a PDF by this engine version.
inline bool engineExportsLinks(const std::filesystem::path& input, const LinkedOutput& output) {
  return !(input.extension() == ".rtf" && std::string(output.code) == "17");
}

}  // namespace qjbconv
