// Word 97-2003 documents put together for the judge's tests: a header, pieces of text in
// either encoding, drawing records, a Data stream and formatting, in a compound file
// written with libgsf, so that each case holds exactly what it is about.
#pragma once

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qjbconv::engine::testing_word97 {

inline void put16(std::string& to, std::size_t at, std::uint16_t value) {
  to[at] = static_cast<char>(value & 0xFF);
  to[at + 1] = static_cast<char>(value >> 8);
}
inline void put32(std::string& to, std::size_t at, std::uint32_t value) {
  put16(to, at, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(to, at + 2, static_cast<std::uint16_t>(value >> 16));
}
inline std::string le16(std::uint16_t value) {
  std::string bytes(2, '\0');
  put16(bytes, 0, value);
  return bytes;
}
inline std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  put32(bytes, 0, value);
  return bytes;
}

// An entry of a compound file: a stream of these bytes, or a storage of these entries.
struct Entry {
  std::string name, bytes;
  std::vector<Entry> storage = {};
  bool isStorage = false;
};
inline Entry storage(std::string name, std::vector<Entry> entries) {
  return {std::move(name), "", std::move(entries), true};
}

inline void write(GsfOutfile* into, const std::vector<Entry>& entries) {
  for (const auto& entry : entries) {
    GsfOutput* child = gsf_outfile_new_child(into, entry.name.c_str(), entry.isStorage);
    if (entry.isStorage) {
      write(GSF_OUTFILE(child), entry.storage);
    } else {
      gsf_output_write(child, entry.bytes.size(),
                       reinterpret_cast<const guint8*>(entry.bytes.data()));
    }
    gsf_output_close(child);
    g_object_unref(child);
  }
}

// A compound file holding `entries` at its top level.
inline std::string compoundFile(const std::vector<Entry>& entries) {
  gsf_init();
  GsfOutput* memory = gsf_output_memory_new();
  GsfOutfile* file = gsf_outfile_msole_new(memory);
  write(file, entries);
  gsf_output_close(GSF_OUTPUT(file));
  g_object_unref(file);
  const auto* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
  std::string result(reinterpret_cast<const char*>(bytes),
                     static_cast<std::size_t>(gsf_output_size(memory)));
  gsf_output_close(memory);
  g_object_unref(memory);
  return result;
}

struct Piece {
  std::u16string text;
  bool eightBit;
  bool sameBytesAsTheOneBefore = false;  // a piece may point at text another one holds
};

// What a Word 97 document holds besides its text and drawings.
struct Besides {
  std::optional<std::string> data;  // its Data stream
  std::string dataName = "Data";
  std::string paragraphProperties;  // of its one paragraph, on a formatting page of its own
  std::uint32_t pageNamed = 1;      // times the formatting's table names that page
  std::vector<Entry> more;          // further streams and storages
};

// A Word 97 document of these pieces of text and drawing records, with `flags` in its
// header (the table in stream 1 by default).
inline std::string word97(const std::vector<Piece>& pieces, const std::string& drawings = "",
                          std::uint16_t flags = 0x0200, std::uint16_t mark = 0xA5EC,
                          const Besides& besides = {}) {
  constexpr std::size_t kPairs = 93, kTextAt = 1024, kPage = 512;
  std::string word(kTextAt, '\0');
  put16(word, 0, mark);
  put16(word, 2, 0xC1);
  put16(word, 10, flags);
  std::size_t at = 32;
  put16(word, at, 14);
  at += 2 + 28;
  put16(word, at, 22);
  at += 2 + 88;
  put16(word, at, kPairs);
  const std::size_t pairsAt = at + 2;
  std::string cps = le32(0), descriptors;
  std::uint32_t cp = 0, offset = 0;
  for (const auto& piece : pieces) {
    if (piece.sameBytesAsTheOneBefore) {
      cp += static_cast<std::uint32_t>(piece.text.size());
      cps += le32(cp);
      descriptors += descriptors.substr(descriptors.size() - 8);
      continue;
    }
    offset = static_cast<std::uint32_t>(word.size());
    for (char16_t c : piece.text)
      word += piece.eightBit ? std::string(1, static_cast<char>(c)) : le16(c);
    cp += static_cast<std::uint32_t>(piece.text.size());
    cps += le32(cp);
    descriptors += le16(0) + le32(piece.eightBit ? (offset * 2) | 0x40000000u : offset) + le16(0);
  }
  const std::string clx = "\x02" +
                          le32(static_cast<std::uint32_t>(cps.size() + descriptors.size())) + cps +
                          descriptors;
  put32(word, pairsAt + 8 * 33, 0);
  put32(word, pairsAt + 8 * 33 + 4, static_cast<std::uint32_t>(clx.size()));
  put32(word, pairsAt + 8 * 50, static_cast<std::uint32_t>(clx.size()));
  put32(word, pairsAt + 8 * 50 + 4, static_cast<std::uint32_t>(drawings.size()));
  std::string table = clx + drawings;
  if (!besides.paragraphProperties.empty()) {
    // One page (PapxFkp): a paragraph, its properties at 0x100 (a size in 16-bit words,
    // a style, the properties), its offset in words after the text positions.
    word.resize((word.size() + kPage - 1) / kPage * kPage, '\0');
    std::string page(kPage, '\0');
    put32(page, 0, 0);
    put32(page, 4, 1);
    page[8] = static_cast<char>(0x80);
    const std::string properties = le16(0) + besides.paragraphProperties;
    page[0x100] = static_cast<char>((properties.size() + 2) / 2);
    page.replace(0x101, properties.size(), properties);
    page[kPage - 1] = 1;
    const auto pageNumber = static_cast<std::uint32_t>(word.size() / kPage);
    word += page;
    put32(word, pairsAt + 8 * 13, static_cast<std::uint32_t>(table.size()));
    put32(word, pairsAt + 8 * 13 + 4, 4 + 8 * besides.pageNamed);
    for (std::uint32_t i = 0; i <= besides.pageNamed; ++i) table += le32(i);
    for (std::uint32_t i = 0; i < besides.pageNamed; ++i) table += le32(pageNumber);
  }
  std::vector<Entry> entries{{"WordDocument", word}, {"1Table", table}};
  if (besides.data) entries.push_back({besides.dataName, *besides.data});
  entries.insert(entries.end(), besides.more.begin(), besides.more.end());
  return compoundFile(entries);
}

// A document whose Data stream (of this name) holds these blocks, with these properties
// for its one paragraph.
inline std::string withData(const std::string& data, const std::string& properties = "",
                            const std::string& name = "Data") {
  Besides besides;
  besides.data = data;
  besides.dataName = name;
  besides.paragraphProperties = properties;
  return word97({{u"x", true}}, "", 0x0200, 0xA5EC, besides);
}

// An inline picture: its header (the mapping mode at offset 6), then what it holds.
inline std::string inlinePicture(std::uint16_t mapping, const std::string& held) {
  std::string header(0x44, '\0');
  put32(header, 0, static_cast<std::uint32_t>(header.size() + held.size()));
  put16(header, 4, 0x44);
  put16(header, 6, mapping);
  return header + held;
}

// Drawing records: a container of others, and a table of properties (id, value).
inline std::string record(std::uint16_t versionAndInstance, std::uint16_t type,
                          const std::string& body) {
  return le16(versionAndInstance) + le16(type) + le32(static_cast<std::uint32_t>(body.size())) +
         body;
}
inline std::string container(const std::string& children) {
  return record(0xF, 0xF004, children);
}
inline std::string properties(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& values) {
  std::string body;
  for (const auto& [id, value] : values) body += le16(id) + le32(value);
  return record(static_cast<std::uint16_t>(values.size() << 4 | 3), 0xF00B, body);
}

inline constexpr char16_t kStart = 0x13, kSeparator = 0x14, kEnd = 0x15;
inline std::u16string field(const std::u16string& instruction,
                            const std::u16string& result = u"1") {
  return kStart + instruction + kSeparator + result + kEnd;
}

}  // namespace qjbconv::engine::testing_word97
