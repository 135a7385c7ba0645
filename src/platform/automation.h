#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/variant.h"

namespace qjbconv {

// An object reached by late binding: every member is named at the call. Each method
// raises a Failure when the member is unknown (438), when the server reports an error
// (440 or the server's own number), or when the server cannot be reached (440).
class AutomationObject {
 public:
  virtual ~AutomationObject() = default;

  virtual Variant get(const std::u16string& member) = 0;
  virtual void put(const std::u16string& member, const Variant& value) = 0;
  virtual Variant call(const std::u16string& member, const std::vector<Variant>& arguments) = 0;
};

class Automation {
 public:
  virtual ~Automation() = default;

  // Creates an object from its programmatic identifier on the local machine.
  // Failure 429 when no server provides it or it cannot be started.
  virtual std::shared_ptr<AutomationObject> createObject(const std::u16string& programId) = 0;
};

}  // namespace qjbconv
