#include "fakes/fake_automation.h"

#include "base/failure.h"
#include "platform/word_object_model.h"

namespace qjbconv::testing {
namespace {

std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

class FakeObject : public AutomationObject, public std::enable_shared_from_this<FakeObject> {
 public:
  FakeObject(FakeAutomation& server, std::string name) : server_(server), name_(std::move(name)) {
    ++server_.live_;
  }
  ~FakeObject() override { --server_.live_; }

  Variant get(const std::u16string& member) override {
    server_.record(name_ + "." + narrow(member));
    server_.throwIfScripted(member);
    if (name_ == "application" && member == u"Version") return server_.version;
    if (name_ == "application" && member == u"Documents") {
      return Variant::object(std::make_shared<FakeObject>(server_, "documents"));
    }
    throw Failure(failures::kMemberNotSupported);
  }

  void put(const std::u16string& member, const Variant& value) override {
    server_.record(name_ + "." + narrow(member) + " = " + describe(value));
    server_.throwIfScripted(member);
    if (name_ == "application" &&
        (member == u"Visible" || member == u"DisplayAlerts" || member == u"AutomationSecurity")) {
      return;
    }
    if (name_ == "document" && server_.beyondWord &&
        (member == kPdfAPartMember || member == kPdfImageResolutionMember ||
         member == kPdfImageQualityMember || member == kPdfLosslessImagesMember)) {
      return;
    }
    throw Failure(failures::kMemberNotSupported);
  }

  Variant call(const std::u16string& member, const std::vector<Variant>& arguments) override {
    std::string line = name_ + "." + narrow(member) + "(";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      line += (i ? ", " : "") + describe(arguments[i]);
    }
    server_.record(line + ")");
    server_.throwIfScripted(member);
    if (name_ == "documents" && member == u"Open") {
      return Variant::object(std::make_shared<FakeObject>(server_, "document"));
    }
    if (name_ == "document" && (member == u"SaveAs2" || member == u"ExportAsFixedFormat")) {
      if (server_.files()) server_.files()->addFile(arguments.at(0).asText(), u"converted");
      return {};
    }
    if ((name_ == "document" && member == u"Close") ||
        (name_ == "application" && member == u"Quit")) {
      return {};
    }
    throw Failure(failures::kMemberNotSupported);
  }

 private:
  FakeAutomation& server_;
  std::string name_;
};

}  // namespace

std::string describe(const Variant& value) {
  std::string out = kindName(value.kind());
  if (value.byReference()) out += "&";
  if (value.kind() == Variant::Kind::kObject || value.kind() == Variant::Kind::kMissing) return out;
  return out + " " + narrow(value.toText());
}

void FakeAutomation::failAt(const std::u16string& member, int number, int times,
                            std::u16string description) {
  failures_[member] = {number, times};
  descriptions_[member] = std::move(description);
}

void FakeAutomation::throwIfScripted(const std::u16string& member) {
  auto it = failures_.find(member);
  if (it == failures_.end() || it->second.second == 0) return;
  if (it->second.second > 0) --it->second.second;
  const auto& description = descriptions_[member];
  if (description.empty()) throw Failure(it->second.first);
  throw Failure(it->second.first, description);
}

std::shared_ptr<AutomationObject> FakeAutomation::createObject(const std::u16string& programId) {
  record("create " + narrow(programId));
  throwIfScripted(programId);
  if (programId != u"Word.Application") throw Failure(failures::kCannotCreateObject);
  return std::make_shared<FakeObject>(*this, "application");
}

}  // namespace qjbconv::testing
