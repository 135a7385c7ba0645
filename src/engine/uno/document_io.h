#pragma once

#include <com/sun/star/lang/XComponent.hpp>

#include <filesystem>
#include <string>

#include "engine/uno/engine_session.h"
#include "engine/uno/save_formats.h"
#include "platform/word_object_model.h"

namespace qjbconv::engine {

// Why a document did not load, when the engine itself is fine.
inline constexpr char16_t kUnreadableDocument[] = u"not a document the engine can read";

// The absolute native path of a Windows-style name, relative names against the current
// working folder.
[[nodiscard]] std::filesystem::path absolutePath(const std::u16string& name);

// Fails with the file system's number when `input` is not a file we can read.
void checkReadable(const std::filesystem::path& input);

// Loads `input` read-only, with macros never run and links not updated, through the
// import filter that type detection picks, with `password` where one is given. Relative
// links are read as relative to `original`: the document's own place, where `input` is
// a copy of it elsewhere. Failure 440 for a document of no known type, or one whose
// password is not `password`.
[[nodiscard]] com::sun::star::uno::Reference<com::sun::star::lang::XComponent> loadDocument(
    EngineSession& engine, const std::filesystem::path& input, const std::u16string& password,
    const std::filesystem::path& original);

// Writes `document` with `filter` into an unnamed file of the output's folder (where the
// file system has none, a hidden name of ours) and names that `output`: the output appears
// whole or not at all, and nothing of the engine's own is ever written beside it. Relative
// links are written relative to `output`'s folder, where they are followed from.
void storeDocument(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document,
                   const std::filesystem::path& output, const ExportFilter& filter);
// The writing of storeDocument, into `staged` (a file of `output`'s folder, held, not
// owned), which the caller names `output` once this returns.
void writeDocument(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document,
                   int staged, const std::filesystem::path& output, const ExportFilter& filter);

// A conversion's two steps as the object model takes them, on `engine`: what the engine
// did not do is told as the engine's failure (EngineSession::failure), a document it
// cannot read as kUnreadableDocument. Open closes what is done first; save gives a
// document a hidden view where its export needs one (PDF).
[[nodiscard]] com::sun::star::uno::Reference<com::sun::star::lang::XComponent> openDocument(
    EngineSession& engine, const std::filesystem::path& input, const std::u16string& password,
    const std::filesystem::path& original);
void saveDocument(EngineSession& engine,
                  const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document,
                  int staged, const std::filesystem::path& output, const ExportFilter& filter);

}  // namespace qjbconv::engine
