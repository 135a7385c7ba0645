// What a keeper tells the run that claims its spare, read back as values.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/shelf/handover.h"

namespace qjbconv::engine {
namespace {

// What a run compares with its own engine, and nothing of the engine's own: a locale and
// zone hold whatever bytes the environment may (line breaks, "=", a line that looks like
// another field).
TEST(HandoverTest, DetailsAreReadBackAsTheyWereWritten) {
  SpareDetails details;
  details.limits.time = std::chrono::seconds(15);
  details.limits.memoryMiB = 512;
  // Unlimited, none at all, and a soft limit under its hard one.
  details.limits.inherited = {
      posix::ResourceBound{}, {0, 0}, {24, 4096}, {2, 3}, {64, 64}, {1, posix::kUnlimited},
      {0, posix::kUnlimited}};
  details.localeAndZone = "LANG=de_DE.UTF-8\ntime=1\nTZ=Asia/Tokyo\n\xff";
  const std::string text = encodeDetails(details);
  EXPECT_EQ(text,
            "time=15\nmemory=512\ninherited=18446744073709551615:18446744073709551615,0:0,"
            "24:4096,2:3,64:64,1:18446744073709551615,0:18446744073709551615\nlocale=" +
                std::string("4c414e473d64655f44452e5554462d380a74696d653d310a545a3d41736961"
                            "2f546f6b796f0aff") +
                "\n");
  const auto read = decodeDetails(text);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->limits, details.limits);
  EXPECT_EQ(read->localeAndZone, details.localeAndZone);
}

TEST(HandoverTest, DetailsWithAFieldMissingOrNotOfItsKindAreRefused) {
  const std::string limits = "\ninherited=1:1,2:2,3:3,4:4,5:5,6:6,7:7\n";
  ASSERT_TRUE(decodeDetails("time=15\nmemory=512" + limits + "locale=\n").has_value());
  for (const std::string& inherited : std::vector<std::string>{
           "",                                                // none
           "1:1,2:2,3:3,4:4,5:5,6:6",                         // one missing
           "1:1,2:2,3:3,4:4,5:5,6:6,7:7,8:8",                 // one too many
           "1:1,2:2,3:3,4:4,5:5,6:6,7:",                      // half a pair
           "1:1,2:2,3:3,4,5:5,6:6,7:7",                       // not a pair
           "1:1,2:2,3:3,4:4,5:5,6:6,7:-7",                    // negative
           "1:1,2:2,3:3,4:4,5:5,6:6,7:18446744073709551616",  // past any limit
       }) {
    const std::string text = "time=15\nmemory=512\ninherited=" + inherited + "\nlocale=\n";
    EXPECT_FALSE(decodeDetails(text).has_value()) << text;
  }
  for (std::string text : std::vector<std::string>{
           "",
           "memory=512\nlocale=\n",                            // no time
           "time=15x\nmemory=512\nlocale=\n",                  // not a number
           "time=0\nmemory=512\nlocale=\n",                    // no time at all
           "time=9999999999\nmemory=512\nlocale=\n",           // past the longest
           "time=15\nlocale=\n",                               // no memory
           "time=15\nmemory=-1\nlocale=\n",                    // negative
           "time=15\nmemory=99999999999999999999\nlocale=\n",  // too large
           "time=15\nmemory=512\nlocale=4g\n",                 // not hex
           "time=15\nmemory=512\nlocale=4\n",                  // odd hex
       }) {
    text.insert(0, limits.substr(1));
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
  for (const Failure& failure :
       {timeLimitFailure(limits), memoryLimitFailure(limits), engineEndedFailure(),
        engineEndedFailure(128 + SIGXFSZ, std::chrono::milliseconds(1)), withEverything}) {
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

// A name is read back whatever it holds (the keeper judges it before it names a file so);
// paths, texts and codes as they were.
TEST(HandoverTest, RequestsReadBackAsTheyWere) {
  for (const std::string& name :
       {std::string("line\nbreak|and \xc3\xa9.rtf"), std::string("../a/b"), std::string()}) {
    ServedRequest open;
    open.name = name;
    open.password = u"p\u00e4ss word";
    open.original = "/home/user/docs/line\nbreak|and \xc3\xa9.rtf";
    const auto readOpen = decodeRequest(encodeRequest(open));
    ASSERT_TRUE(readOpen.has_value()) << name;
    EXPECT_EQ(readOpen->kind, ServedRequest::Kind::kOpen);
    EXPECT_EQ(readOpen->name, open.name);
    EXPECT_EQ(readOpen->password, open.password);
    EXPECT_EQ(readOpen->original, open.original);
  }

  ServedRequest save;
  save.kind = ServedRequest::Kind::kSave;
  save.output = "/out/a.pdf";
  save.code = -17;
  const auto readSave = decodeRequest(encodeRequest(save));
  ASSERT_TRUE(readSave.has_value());
  EXPECT_EQ(readSave->kind, ServedRequest::Kind::kSave);
  EXPECT_EQ(readSave->output, save.output);
  EXPECT_EQ(readSave->code, -17);
  EXPECT_EQ(readSave->pdf, "");
  save.pdf = "a=2;pages=1-3;\n=";
  EXPECT_EQ(decodeRequest(encodeRequest(save))->pdf, save.pdf);

  for (const char* text : {"", "request=close\n", "request=save\noutput=2f61\n",  // no code
                           "request=save\noutput=2f61\ncode=1x\n",
                           "request=save\noutput=61\ncode=1\n",           // not absolute
                           "request=save\noutput=2f61\ncode=1\npdf=6\n",  // odd hex
                           "request=open\nname=61\noriginal=61\n",
                           "request=open\nname=6\noriginal=2f61\n",  // odd hex
                           "request=open\nname=61\noriginal=2f61\npassword=ff\n"}) {
    EXPECT_FALSE(decodeRequest(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace qjbconv::engine
