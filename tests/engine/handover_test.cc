// What a keeper tells the run that claims its spare, read back as values.
#include <gtest/gtest.h>

#include <string>

#include "engine/warm/handover.h"

namespace qjbconv::engine {
namespace {

TEST(HandoverTest, DetailsAreReadBackAsTheyWereWritten) {
  SpareDetails details;
  details.pipeName = "qjbconv-abc123";
  details.scratch = "/tmp/qjbconv-scratch-x y";
  details.limits.time = std::chrono::seconds(15);
  details.limits.memoryMiB = 512;
  const auto read = decodeDetails(encodeDetails(details));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->pipeName, details.pipeName);
  EXPECT_EQ(read->scratch, details.scratch);
  EXPECT_EQ(read->limits, details.limits);
}

TEST(HandoverTest, DetailsWithAFieldMissingOrNotOfItsKindAreRefused) {
  for (const std::string text : {
           "",
           "scratch=/tmp/s\ntime=15\nmemory=512\n",                           // no pipe
           "pipe=p\ntime=15\nmemory=512\n",                                   // no folder
           "pipe=p\nscratch=/tmp/s\nmemory=512\n",                            // no time
           "pipe=p\nscratch=/tmp/s\ntime=15x\nmemory=512\n",                  // not a number
           "pipe=p\nscratch=/tmp/s\ntime=0\nmemory=512\n",                    // no time at all
           "pipe=p\nscratch=/tmp/s\ntime=15\nmemory=-1\n",                    // negative
           "pipe=p\nscratch=/tmp/s\ntime=15\nmemory=99999999999999999999\n",  // too large
       }) {
    EXPECT_FALSE(decodeDetails(text).has_value()) << text;
  }
}

TEST(HandoverTest, AnEndIsToldWithItsKind) {
  EngineLimits limits;
  limits.time = std::chrono::seconds(7);
  limits.memoryMiB = 40;
  for (const Failure& end :
       {timeLimitFailure(limits), memoryLimitFailure(limits), engineEndedFailure()}) {
    const auto read = decodeEnd(encodeEnd(end));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->number(), failures::kAutomationError);
    EXPECT_EQ(read->description(), end.description());
    EXPECT_EQ(read->ending(), end.ending());
  }
  EXPECT_EQ(decodeEnd(encodeEnd(timeLimitFailure(limits)))->description(),
            u"time limit of 7 s reached");
  for (const char* line : {"", "time-limit", "time-limit \n", "no-such-kind reason\n"}) {
    EXPECT_FALSE(decodeEnd(line).has_value()) << line;
  }
}

}  // namespace
}  // namespace qjbconv::engine
