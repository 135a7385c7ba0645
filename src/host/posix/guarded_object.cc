#include "host/posix/guarded_object.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "base/failure.h"
#include "base/utf8.h"
#include "posix/encoding.h"
#include "posix/posix_error.h"

namespace qjbconv::posix {
namespace {

int numberFor(const std::error_code& code) {
  return code.category() == std::generic_category() || code.category() == std::system_category()
             ? failureForErrno(code.value())
             : failures::kAutomationError;
}

template <typename Action>
auto translated(Action action) -> decltype(action()) {
  try {
    return action();
  } catch (const Failure&) {
    throw;
  } catch (const std::filesystem::filesystem_error& error) {
    // The path it concerns and the system's text stay with the failure.
    Failure failure(numberFor(error.code()));
    if (!error.path1().empty()) failure.in(fromAnsi(error.path1().string()));
    throw std::move(failure.because(fromAnsi(error.code().message())));
  } catch (const std::system_error& error) {
    throw Failure(numberFor(error.code())).because(fromAnsi(error.code().message()));
  } catch (const std::bad_alloc&) {
    throw Failure(failures::kOutOfMemory);
  } catch (const std::exception& error) {
    throw Failure(failures::kAutomationError, standardDescription(failures::kAutomationError) +
                                                  u": " + fromUtf8(error.what()).value_or(u""));
  } catch (...) {
    throw Failure(failures::kAutomationError);
  }
}

Variant guardedResult(Variant value) {
  if (value.kind() != Variant::Kind::kObject) return value;
  return Variant::object(guarded(value.asObject()));
}

class GuardedObject : public AutomationObject {
 public:
  explicit GuardedObject(std::shared_ptr<AutomationObject> inner) : inner_(std::move(inner)) {}

  Variant get(const std::u16string& member) override {
    return translated([&] { return guardedResult(inner_->get(member)); });
  }
  void put(const std::u16string& member, const Variant& value) override {
    translated([&] { inner_->put(member, value); });
  }
  Variant call(const std::u16string& member, const std::vector<Variant>& arguments) override {
    return translated([&] { return guardedResult(inner_->call(member, arguments)); });
  }

 private:
  std::shared_ptr<AutomationObject> inner_;
};

}  // namespace

std::shared_ptr<AutomationObject> guarded(std::shared_ptr<AutomationObject> inner) {
  return std::make_shared<GuardedObject>(std::move(inner));
}

}  // namespace qjbconv::posix
