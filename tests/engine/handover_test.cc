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

TEST(HandoverTest, AFailureIsAnsweredAsItHappened) {
  EngineLimits limits;
  limits.time = std::chrono::seconds(7);
  limits.memoryMiB = 40;
  const Failure withEverything = Failure(failures::kPathFileAccess)
                                     .in(u"/out/r\u00e9sum\u00e9\nsecond line.docx")
                                     .because(u"Permission denied");
  for (const Failure& failure : {timeLimitFailure(limits), memoryLimitFailure(limits),
                                 engineEndedFailure(), withEverything}) {
    const auto read = decodeAnswer(encodeAnswer({failure}));
    ASSERT_TRUE(read.has_value() && read->failure.has_value()) << failure.what();
    EXPECT_EQ(read->failure->number(), failure.number());
    EXPECT_EQ(read->failure->description(), failure.description());
    EXPECT_EQ(read->failure->context(), failure.context());
    EXPECT_EQ(read->failure->cause(), failure.cause());
    EXPECT_EQ(read->failure->ending(), failure.ending());
    EXPECT_EQ(read->failure->explanation(), failure.explanation());
  }
  const auto done = decodeAnswer(encodeAnswer({}));
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(done->failure.has_value());
  const std::string failed = encodeAnswer({engineEndedFailure()});
  for (const std::string& text : {std::string(), std::string("answer=maybe\n"),
                                  std::string("answer=failed\n"),         // no number, no words
                                  failed.substr(0, failed.find("end=")),  // cut short
                                  std::string("answer=failed\nnumber=440\nend=no-such-kind\n"
                                              "description=61\ncontext=\ncause=\n"),
                                  std::string("answer=failed\nnumber=440\nend=other\n"
                                              "description=6g\ncontext=\ncause=\n")}) {
    EXPECT_FALSE(decodeAnswer(text).has_value()) << text;
  }
}

TEST(HandoverTest, RequestsReadBackAsTheyWere) {
  ServedRequest open;
  open.input = "/tmp/qjbconv-a/inbox/x/line\nbreak|and \xc3\xa9.rtf";
  open.password = u"p\u00e4ss word";
  open.original = "/home/user/docs/line\nbreak|and \xc3\xa9.rtf";
  const auto readOpen = decodeRequest(encodeRequest(open));
  ASSERT_TRUE(readOpen.has_value());
  EXPECT_EQ(readOpen->kind, ServedRequest::Kind::kOpen);
  EXPECT_EQ(readOpen->input, open.input);
  EXPECT_EQ(readOpen->password, open.password);
  EXPECT_EQ(readOpen->original, open.original);

  ServedRequest save;
  save.kind = ServedRequest::Kind::kSave;
  save.output = "/out/a.pdf";
  save.code = -17;
  const auto readSave = decodeRequest(encodeRequest(save));
  ASSERT_TRUE(readSave.has_value());
  EXPECT_EQ(readSave->kind, ServedRequest::Kind::kSave);
  EXPECT_EQ(readSave->output, save.output);
  EXPECT_EQ(readSave->code, -17);

  for (const char* text : {"", "request=close\n", "request=save\noutput=2f61\n",  // no code
                           "request=save\noutput=2f61\ncode=1x\n",
                           "request=save\noutput=61\ncode=1\n",  // not absolute
                           "request=open\ninput=2f61\noriginal=61\n",
                           "request=open\ninput=2f61\noriginal=2f61\npassword=ff\n"}) {
    EXPECT_FALSE(decodeRequest(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace qjbconv::engine
