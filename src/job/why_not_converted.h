#pragma once

#include <string>

#include "base/failure.h"

namespace qjbconv::job {

// How far a conversion got.
enum class Stage { kProbe, kStart, kVersion, kOpen, kSave, kFinish };

// One line for the caller on why a job was not converted: "cannot convert <input>:
// <reason>", or "cannot write <output>: <reason>" when saving failed for a reason of the
// file system. `failure` is what stopped it, when something failed.
[[nodiscard]] std::u16string whyNotConverted(Stage stage, const std::u16string& input,
                                             const std::u16string& output, const Failure* failure);

// The line for a job whose input names a folder.
[[nodiscard]] std::u16string notADocument(const std::u16string& input);

// A name as a line shows it: one of more than 300 characters (code points) is cut to its
// first 200 and last 100, with "…" between, so that a report stays a line, and a control
// character is shown as its escape ("\t", "\x01"; see escapedForALine).
[[nodiscard]] std::u16string shownInALine(const std::u16string& name);

// The line for a job whose line names no document at all.
[[nodiscard]] std::u16string nothingToConvert();

}  // namespace qjbconv::job
