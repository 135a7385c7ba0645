#pragma once

#include <map>
#include <string>
#include <vector>

#include "fakes/fake_file_system.h"
#include "platform/automation.h"

namespace qjbconv::testing {

// A scripted "Word.Application" server. It records every member call with its
// arguments ("application.Visible = boolean false", "documents.Open(text& C:\in.rtf)"),
// fails at any member on request, reports any "Version", and on "SaveAs2" writes the
// output file into the fake file system, as on "ExportAsFixedFormat". A document takes the
// engine's PDF members beyond Word's (kPdfAPartMember, ...) only when `beyondWord` is set;
// otherwise they are unknown to it (438), as to Word.
class FakeAutomation : public Automation {
 public:
  explicit FakeAutomation(FakeFileSystem* files = nullptr) : files_(files) {}

  // The next `times` uses of `member` fail with `number` (-1: every use), with the
  // standard description or `description`. The member "Word.Application" is the
  // creation itself.
  void failAt(const std::u16string& member, int number, int times = -1,
              std::u16string description = u"");

  Variant version = Variant::text(u"16.0");
  bool beyondWord = false;
  std::vector<std::string> calls;
  int liveObjects() const { return live_; }

  std::shared_ptr<AutomationObject> createObject(const std::u16string& programId) override;

  // Used by the server's objects.
  void record(const std::string& line) { calls.push_back(line); }
  void throwIfScripted(const std::u16string& member);
  FakeFileSystem* files() const { return files_; }
  int live_ = 0;

 private:
  FakeFileSystem* files_;
  std::map<std::u16string, std::pair<int, int>> failures_;
  std::map<std::u16string, std::u16string> descriptions_;
};

// "kind value", with "&" behind the kind for a value passed by reference.
std::string describe(const Variant& value);

}  // namespace qjbconv::testing
