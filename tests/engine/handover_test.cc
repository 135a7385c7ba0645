// What a keeper tells the run that claims its spare, read back as values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/warm/handover.h"

namespace qjbconv::engine {
namespace {

TEST(HandoverTest, DetailsAreReadBackAsTheyWereWritten) {
  SpareDetails details;
  details.pipeName = "qjbconv-abc123";
  details.pipeFolder = "/tmp/qjbconv-scratch-x y";
  details.enginePid = 4321;
  details.scratch = "/tmp/qjbconv-scratch-x y";
  details.limits.time = std::chrono::seconds(15);
  details.limits.memoryMiB = 512;
  details.localeAndZone = "LANG=de_DE.UTF-8\nTZ=Asia/Tokyo\n";
  const auto read = decodeDetails(encodeDetails(details));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->pipeName, details.pipeName);
  EXPECT_EQ(read->pipeFolder, details.pipeFolder);
  EXPECT_EQ(read->enginePid, details.enginePid);
  EXPECT_EQ(read->scratch, details.scratch);
  EXPECT_EQ(read->limits, details.limits);
  EXPECT_EQ(read->localeAndZone, details.localeAndZone);
}

TEST(HandoverTest, DetailsWithAFieldMissingOrNotOfItsKindAreRefused) {
  const std::string pipe = "pipe=p\npipefolder=/tmp/s\npid=77\n";
  for (const std::string& text : std::vector<std::string>{
           "",
           "pipefolder=/tmp/s\npid=77\nscratch=/tmp/s\ntime=15\nmemory=512\n",  // no pipe
           "pipe=p\npid=77\nscratch=/tmp/s\ntime=15\nmemory=512\n",             // no pipe's folder
           "pipe=p\npipefolder=s\npid=77\nscratch=/tmp/s\ntime=15\nmemory=512\n",  // relative
           "pipe=p\npipefolder=/tmp/s\nscratch=/tmp/s\ntime=15\nmemory=512\n",     // no process
           "pipe=p\npipefolder=/tmp/s\npid=99999999999\nscratch=/tmp/s\ntime=15\nmemory=512\n",
           pipe + "time=15\nmemory=512\n",                                   // no folder
           pipe + "scratch=/tmp/s\nmemory=512\n",                            // no time
           pipe + "scratch=/tmp/s\ntime=15x\nmemory=512\n",                  // not a number
           pipe + "scratch=/tmp/s\ntime=0\nmemory=512\n",                    // no time at all
           pipe + "scratch=/tmp/s\ntime=15\nmemory=-1\n",                    // negative
           pipe + "scratch=/tmp/s\ntime=15\nmemory=99999999999999999999\n",  // too large
           pipe + "scratch=/tmp/s\ntime=15\nmemory=512\nlocale=4g\n",        // not hex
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
