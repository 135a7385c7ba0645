// What a keeper tells the run that claims its spare, read back as values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/shelf/handover.h"

namespace qjbconv::engine {
namespace {

// Paths and texts hold whatever bytes a folder's name may: line breaks, "=", bytes that
// are not UTF-8, a name that looks like another field.
TEST(HandoverTest, DetailsAreReadBackAsTheyWereWritten) {
  SpareDetails details;
  details.pipeName = "qjbconv-abc123";
  details.pipeFolder = "/tmp/qjbconv-scratch-x y\npid=1\nscratch=/etc";
  details.enginePid = 4321;
  details.scratch = std::string("/home/a=b/\r\n\xff\xfe/qjbconv-scratch-\x01");
  details.limits.time = std::chrono::seconds(15);
  details.limits.memoryMiB = 512;
  details.localeAndZone = "LANG=de_DE.UTF-8\nTZ=Asia/Tokyo\n";
  const std::string text = encodeDetails(details);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << text;
  const auto read = decodeDetails(text);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->pipeName, details.pipeName);
  EXPECT_EQ(read->pipeFolder, details.pipeFolder);
  EXPECT_EQ(read->enginePid, details.enginePid);
  EXPECT_EQ(read->scratch, details.scratch);
  EXPECT_EQ(read->limits, details.limits);
  EXPECT_EQ(read->localeAndZone, details.localeAndZone);
}

TEST(HandoverTest, DetailsWithAFieldMissingOrNotOfItsKindAreRefused) {
  // "/tmp/s" and "p" in hex.
  const std::string folder = "2f746d702f73", name = "70";
  const std::string pipe = "pipe=" + name + "\npipefolder=" + folder + "\npid=77\n";
  const std::string scratch = "scratch=" + folder + "\n";
  const std::string rest = "time=15\nmemory=512\nlocale=\n";
  ASSERT_TRUE(decodeDetails(pipe + scratch + rest).has_value());
  for (const std::string& text : std::vector<std::string>{
           "",
           "pipefolder=" + folder + "\npid=77\n" + scratch + rest,             // no pipe
           "pipe=" + name + "\npid=77\n" + scratch + rest,                     // no folder
           "pipe=" + name + "\npipefolder=73\npid=77\n" + scratch + rest,      // relative
           "pipe=" + name + "\npipefolder=/tmp/s\npid=77\n" + scratch + rest,  // not hex
           "pipe=p\npipefolder=" + folder + "\npid=77\n" + scratch + rest,     // odd hex
           "pipe=" + name + "\npipefolder=" + folder + "\n" + scratch + rest,  // no process
           "pipe=" + name + "\npipefolder=" + folder + "\npid=99999999999\n" + scratch + rest,
           pipe + rest,                                                         // no scratch
           pipe + "scratch=/tmp/s\n" + rest,                                    // not hex
           pipe + scratch + "memory=512\nlocale=\n",                            // no time
           pipe + scratch + "time=15x\nmemory=512\nlocale=\n",                  // not a number
           pipe + scratch + "time=0\nmemory=512\nlocale=\n",                    // no time at all
           pipe + scratch + "time=9999999999\nmemory=512\nlocale=\n",           // past the longest
           pipe + scratch + "time=15\nmemory=-1\nlocale=\n",                    // negative
           pipe + scratch + "time=15\nmemory=99999999999999999999\nlocale=\n",  // too large
           pipe + scratch + "time=15\nmemory=512\nlocale=4g\n",                 // not hex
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
  // A reason of more than one line stays whole, and the line stays one.
  const Failure twoLines(failures::kAutomationError, u"first\nsecond \u00e9");
  const std::string told = encodeEnd(twoLines);
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  EXPECT_EQ(decodeEnd(encodeEnd(twoLines))->description(), twoLines.description());
  for (const char* line : {"", "time-limit", "time-limit \n", "no-such-kind reason\n"}) {
    EXPECT_FALSE(decodeEnd(line).has_value()) << line;
  }
}

}  // namespace
}  // namespace qjbconv::engine
