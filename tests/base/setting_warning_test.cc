// A whole-number setting that cannot be read says so, with the value used instead; one
// past its largest says it is cut to that; a value that reads says nothing.
#include <gtest/gtest.h>

#include <string>

#include "base/time_limit.h"

namespace qjbconv {
namespace {

TEST(SettingWarningTest, NamesTheSettingItsValueAndWhatIsUsed) {
  const SettingWords seconds{"seconds", "300 is used"};
  const struct {
    const char* value;
    std::string warning;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"1", ""},
      {"86400", ""},
      {"0086400", ""},
      {"abc", "QJBCONV_TIMEOUT=abc is not a positive whole number of seconds; 300 is used"},
      {"0.5", "QJBCONV_TIMEOUT=0.5 is not a positive whole number of seconds; 300 is used"},
      {"5s", "QJBCONV_TIMEOUT=5s is not a positive whole number of seconds; 300 is used"},
      {"-5", "QJBCONV_TIMEOUT=-5 is not a positive whole number of seconds; 300 is used"},
      {" 5", "QJBCONV_TIMEOUT= 5 is not a positive whole number of seconds; 300 is used"},
      {"0", "QJBCONV_TIMEOUT=0 is not a positive whole number of seconds; 300 is used"},
      {"86401", "QJBCONV_TIMEOUT=86401 is more than 86400 seconds; 86400 is used"},
      {"99999999999999999999999999",
       "QJBCONV_TIMEOUT=99999999999999999999999999 is more than 86400 seconds; 86400 is used"},
      {"a\tb\n", "QJBCONV_TIMEOUT=a\\tb\\n is not a positive whole number of seconds; 300 is used"},
      {"\xFF", "QJBCONV_TIMEOUT=\xC3\xBF is not a positive whole number of seconds; 300 is used"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settingWarning("QJBCONV_TIMEOUT", c.value, 86400, seconds), c.warning)
        << (c.value ? c.value : "(unset)");
  }
}

TEST(SettingWarningTest, ALongValueIsCutSoThatTheWarningStaysALine) {
  const std::string value(100000, 'x');
  const std::string warning =
      settingWarning("QJBCONV_WARM", value.c_str(), 86400, {"seconds", "warm spares are off"});
  EXPECT_EQ(warning, "QJBCONV_WARM=" + std::string(64, 'x') +
                         "\u2026 is not a positive whole number of seconds; warm spares are off");
}

}  // namespace
}  // namespace qjbconv
