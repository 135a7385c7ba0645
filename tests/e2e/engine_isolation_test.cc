// What a real run keeps apart: one resolved name per job, nothing of the caller's, no
// network, no file outside the document's folder, no untrusted profile, no macro.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "base/utf8.h"
#include "e2e/converter.h"
#include "e2e/engine_support.h"
#include "e2e/listener.h"
#include "engine/uno/pipe_names.h"
#include "posix/unique_fd.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace qjbconv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

// Each name is resolved once, the way the system resolves it, and the whole job uses that
// name: ".." after a link is the parent of the link's target, never text taken away.
TEST_F(EngineTest, OneResolvedNamePerJobThroughLinks) {
  const fs::path root = docs.path(), app = converter.program().parent_path();
  fs::create_directories(root / "real" / "sub");
  fs::create_directories(app / "sub");
  fs::create_directory_symlink(root / "real" / "sub", root / "link");
  fs::create_directory_symlink(root / "real", root / "linkdir");
  fs::create_directory_symlink(root / "real" / "sub", app / "away");
  fs::create_directory_symlink(app / "sub", root / "toapp");
  const auto heading = document("sources/heading.rtf");
  fs::copy_file(heading, root / "real" / "in.rtf");
  docs.write("victim.docx", "unrelated");
  docs.write("real/victim.docx", "stale");
  docs.write("c-target.docx", "the link's target");
  fs::create_symlink(root / "c-target.docx", root / "c.docx");
  const std::string program = testing::readAll(converter.program());
  const auto isDocx = [](const fs::path& file) {
    return fs::is_regular_file(fs::symlink_status(file)) &&
           testing::readAll(file).starts_with("PK");
  };
  struct Case {
    std::string name;
    fs::path input, output, written;  // `written`: where the output must be
    std::string told;                 // for a refused job
  } cases[] = {
      {"'..' after a link", heading, root / "link" / ".." / "victim.docx",
       root / "real" / "victim.docx", ""},
      {"a link as the output's folder", heading, root / "linkdir" / "b.docx",
       root / "real" / "b.docx", ""},
      {"a link as the output, replaced as a link", heading, root / "c.docx", root / "c.docx", ""},
      {"the program's name, but elsewhere", heading, app / "away" / ".." / "qjbconv",
       root / "real" / "qjbconv", ""},
      {"the program through a link", heading, root / "toapp" / ".." / "qjbconv", "",
       "cannot write " + (app / "qjbconv").string() + ": it is the converter's own program"},
      {"the job file through a link", heading, root / "toapp" / ".." / "WORK.QJB", "",
       "cannot write " + (app / "WORK.QJB").string() + ": it is the job file"},
      {"the input through a link", root / "link" / ".." / "in.rtf", root / "d.docx",
       root / "d.docx", ""},
  };
  for (const auto& c : cases) {
    const auto result = converter.convert(c.input, c.output, "16");
    if (c.told.empty()) {
      EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.standardError;
      EXPECT_TRUE(isDocx(c.written)) << c.name;
    } else {
      EXPECT_EQ(result.exitStatus, 2) << c.name;
      EXPECT_EQ(result.standardError, "qjbconv: " + c.told + "\n") << c.name;
    }
    EXPECT_TRUE(converter.jobFileGone()) << c.name;
  }
  EXPECT_EQ(testing::readAll(root / "victim.docx"), "unrelated");
  EXPECT_EQ(testing::readAll(root / "c-target.docx"), "the link's target");
  EXPECT_EQ(testing::readAll(converter.program()), program);
  converter.expectNothingLeft();
}

// A caller's descriptor left open (an append-mode log) and a secret in its environment
// stay with the converter: the engine has neither.
TEST_F(EngineTest, TheEngineGetsNothingOfTheCallers) {
  const auto input = docs.write("big.rtf", bigRtf());
  const auto log = docs.write("caller.log", "");
  const int logFd = ::open(log.c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(::dup2(logFd, 7), 7);  // not closed at exec: the converter gets it
  ::close(logFd);
  converter.extraEnvironment.push_back("SECRET_TOKEN=hush");
  auto running = converter.start(input, docs.path() / "big.docx", "16");
  ::close(7);
  const auto engines = enginesOf(converter);
  ASSERT_FALSE(engines.empty());
  ASSERT_TRUE(waitUntilLoading(engines, input)) << "never loaded";
  for (const pid_t engine : engines) {
    const std::string proc = "/proc/" + std::to_string(engine);
    std::error_code error;
    for (fs::directory_iterator it(proc + "/fd", error), end; !error && it != end;
         it.increment(error)) {
      std::error_code gone;
      EXPECT_NE(fs::read_symlink(it->path(), gone), log) << it->path();
    }
    EXPECT_EQ(testing::readAll(proc + "/environ").find("SECRET_TOKEN"), std::string::npos);
  }
  EXPECT_EQ(running->wait().exitStatus, 0);
  converter.expectNothingLeft();
}

// The output's folder is held from the moment its name is resolved: swapped for a link
// while the engine converts, it still gets the output, and the link's target nothing.
TEST_F(EngineTest, AnOutputFolderSwappedForALinkWhileConvertingGetsTheOutput) {
  const auto input = docs.write("big.rtf", bigRtf());
  fs::create_directories(docs.path() / "real");
  fs::create_directories(docs.path() / "elsewhere");
  auto running = converter.start(input, docs.path() / "real" / "big.docx", "16");
  const auto engines = enginesOf(converter);
  ASSERT_FALSE(engines.empty());
  ASSERT_TRUE(waitUntilLoading(engines, input)) << "never loaded";
  fs::rename(docs.path() / "real", docs.path() / "moved");
  fs::create_directory_symlink(docs.path() / "elsewhere", docs.path() / "real");
  const auto result = running->wait();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_TRUE(testing::readAll(docs.path() / "moved" / "big.docx").starts_with("PK"));
  EXPECT_TRUE(fs::is_empty(docs.path() / "elsewhere"));
  converter.expectNothingLeft();
}

TEST_F(EngineTest, DocumentsReachNoNetwork) {
  Listener listener;
  ASSERT_TRUE(listener.countsAConnectionFromHere());
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port());
  std::string html = "<html><head><link rel=\"stylesheet\" href=\"" + url +
                     "/style.css\"></head><body background=\"" + url +
                     "/back.png\"><p>Linked words</p>";
  for (int i = 0; i < 20; ++i) html += "<img src=\"" + url + "/" + std::to_string(i) + ".png\">";
  const auto input = docs.write("linked.html", html + "</body></html>");
  for (const auto& [code, extension] : {std::pair{"2", "txt"}, std::pair{"16", "docx"}}) {
    const auto output = docs.path() / ("linked." + std::string(extension));
    const auto startedAt = std::chrono::steady_clock::now();
    const auto result = converter.convert(input, output, code);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");  // isolated: no warning either
    // Far within what a wait for the network (each of 20 pictures refused or timed out)
    // would take, and far above what a loaded machine needs.
    EXPECT_LT(std::chrono::steady_clock::now() - startedAt, 120s);
    EXPECT_TRUE(fs::exists(output)) << extension;
  }
  EXPECT_EQ(listener.connections(), 1);  // only the proof's own
  converter.expectNothingLeft();
}

TEST_F(EngineTest, OutputsThatMustNotBeWrittenAreNot) {
  const auto input = document("sources/heading.rtf");
  const auto readOnly = docs.write("kept.odt", "read-only");
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string program = testing::readAll(converter.program());
  struct Case {
    fs::path output;
    std::string told;
  } cases[] = {
      {readOnly, "cannot write " + readOnly.string() + ": permission denied"},
      {converter.program(),
       "cannot write " + converter.program().string() + ": it is the converter's own program"},
      {converter.jobFile(),
       "cannot write " + converter.jobFile().string() + ": it is the job file"},
  };
  for (const auto& c : cases) {
    const auto result = converter.convert(input, c.output, "23");
    EXPECT_EQ(result.exitStatus, 2) << c.output;
    EXPECT_EQ(result.standardError, "qjbconv: " + c.told + "\n");
    EXPECT_TRUE(converter.jobFileGone()) << c.output;
  }
  EXPECT_EQ(testing::readAll(readOnly), "read-only");
  EXPECT_EQ(testing::readAll(converter.program()), program);
  converter.expectNothingLeft();
}

// The files under `folder`, as relative names.
std::set<std::string> filesUnder(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

TEST_F(EngineTest, AProfileCacheSomebodyElseCouldWriteIntoIsNotUsed) {
  const auto input = document("sources/heading.rtf");
  const std::string uid = std::to_string(::getuid());
  struct Case {
    std::string name;
    bool home;  // XDG_CACHE_HOME set, else neither it nor HOME
    fs::perms mode;
    bool otherOwner;
  } cases[] = {
      {"temp folder cache open to all", false, fs::perms::all, false},
      {"temp folder cache readable by others", false, fs::perms::owner_all | fs::perms::others_read,
       false},
      {"cache writable by the group", true, fs::perms::owner_all | fs::perms::group_all, false},
      {"temp folder cache of another user", false, fs::perms::owner_all, true},
  };
  for (const auto& c : cases) {
    if (c.otherOwner && ::getuid() != 0) continue;  // only root can make one to test with
    TempFolder temp;
    const fs::path root =
        c.home ? temp.path() / "xdg" / "qjbconv" : temp.path() / ("qjbconv-cache-" + uid);
    // A planted profile: an engine that used it would add to it or change it.
    const auto planted = root / "engine-planted" / "profile" / "user";
    fs::create_directories(planted);
    std::ofstream(planted / "registrymodifications.xcu") << "planted";
    fs::permissions(root, c.mode);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(root.c_str(), 12345, 12345), 0);
    }
    const auto before = filesUnder(root);
    std::vector<std::string> environment{"TMPDIR=" + temp.path().string(), "HOME"};
    environment.push_back(c.home ? "XDG_CACHE_HOME=" + (temp.path() / "xdg").string()
                                 : std::string("XDG_CACHE_HOME"));
    std::ofstream(converter.jobFile())
        << input.string() << "|" << (docs.path() / "out.odt").string() << "|23|0\r\n";
    const auto result = testing::runProgram(converter.program(), docs.path(), environment);
    EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.standardError;
    EXPECT_TRUE(fs::exists(docs.path() / "out.odt")) << c.name;
    EXPECT_EQ(filesUnder(root), before) << c.name;
    // Its own profile was made in the run's scratch folder, and went with it.
    for (const auto& entry : fs::directory_iterator(temp.path())) {
      const auto name = entry.path().filename().string();
      EXPECT_TRUE(name == "xdg" || name == root.filename()) << c.name << ": " << entry.path();
    }
    fs::remove(docs.path() / "out.odt");
  }
  // A cache whose folder above somebody else could write to, or owns: nothing is made
  // there, and the run converts with a profile of its own.
  for (const bool otherOwner : {false, true}) {
    if (otherOwner && ::getuid() != 0) continue;  // only root can make one to test with
    TempFolder temp;
    const fs::path xdg = temp.path() / "xdg";
    fs::create_directories(xdg);
    fs::permissions(xdg, otherOwner ? fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::others_read | fs::perms::others_exec
                                    : fs::perms::all);
    if (otherOwner) {
      ASSERT_EQ(::chown(xdg.c_str(), 12345, 12345), 0);
    }
    std::ofstream(converter.jobFile())
        << input.string() << "|" << (docs.path() / "out.odt").string() << "|23|0\r\n";
    const auto result = testing::runProgram(
        converter.program(), docs.path(),
        {"TMPDIR=" + temp.path().string(), "HOME", "XDG_CACHE_HOME=" + xdg.string()});
    EXPECT_EQ(result.exitStatus, 0) << otherOwner << ": " << result.standardError;
    EXPECT_TRUE(fs::exists(docs.path() / "out.odt")) << otherOwner;
    EXPECT_FALSE(fs::exists(xdg / "qjbconv")) << otherOwner;
    fs::remove(docs.path() / "out.odt");
  }
  // A cache folder of the user's own in the temp folder, as a run makes it, is used.
  TempFolder temp;
  std::ofstream(converter.jobFile())
      << input.string() << "|" << (docs.path() / "out.odt").string() << "|23|0\r\n";
  const auto result =
      testing::runProgram(converter.program(), docs.path(),
                          {"TMPDIR=" + temp.path().string(), "HOME", "XDG_CACHE_HOME"});
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  const fs::path own = temp.path() / ("qjbconv-cache-" + uid);
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::mask, fs::perms::owner_all);
  EXPECT_FALSE(filesUnder(own).empty());
}

TEST_F(EngineTest, ADocumentReadsNoFileOutsideItsFolder) {
  TempFolder elsewhere;
  const auto secret = elsewhere.write("secret.png", kPng);
  const auto picture = docs.write("picture.png", kPng);
  const auto field = [](const std::string& target) {
    return "{\\field{\\*\\fldinst INCLUDEPICTURE \"" + target + "\" \\\\d}{\\fldrslt }}";
  };
  const auto rtf = [&](const std::string& target) {
    return "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\pard Before " + field(target) + " after\\par}";
  };
  const auto leaking = docs.write("leaking.rtf", rtf(secret.string()));
  const auto beside = docs.write("beside.rtf", rtf(picture.string()));
  // HTML that links a local file by its URL.
  const auto html = [](const fs::path& target) {
    return "<html><body><p>Linked</p><img src=\"file://" + target.string() + "\"></body></html>";
  };
  const auto leakingHtml = docs.write("leaking.html", html(secret));
  const auto besideHtml = docs.write("beside.html", html(picture));
  {
    // HTML pictures stay links in DOCX and ODT; a PDF draws them.
    const auto leaked = docs.path() / "leaking-html.pdf";
    const auto kept = docs.path() / "beside-html.pdf";
    EXPECT_EQ(converter.convert(leakingHtml, leaked, "17").exitStatus, 0);
    EXPECT_EQ(converter.convert(besideHtml, kept, "17").exitStatus, 0);
    EXPECT_EQ(picturesIn(leaked), 0) << "HTML";
    EXPECT_GE(picturesIn(kept), 1) << "HTML";
  }
  for (const auto& [code, extension] :
       {std::pair{"16", "docx"}, std::pair{"23", "odt"}, std::pair{"17", "pdf"}}) {
    const auto leaked = docs.path() / ("leaking." + std::string(extension));
    const auto kept = docs.path() / ("beside." + std::string(extension));
    EXPECT_EQ(converter.convert(leaking, leaked, code).exitStatus, 0) << extension;
    EXPECT_EQ(converter.convert(beside, kept, code).exitStatus, 0) << extension;
    EXPECT_EQ(picturesIn(leaked), 0) << extension;
    // The fixture: a picture can be included (a PDF holds its transparency as a second image).
    EXPECT_GE(picturesIn(kept), 1) << extension;
  }
  converter.expectNothingLeft();
}

TEST_F(EngineTest, AUserWithoutAnEntryInTheUserDatabaseConverts) {
  // A user namespace gives this process a user id that the user database does not know,
  // as containers often do; the engine then names its pipe without the id.
  const std::string uid = "54321";
  ASSERT_NE(std::system(("getent passwd " + uid + " >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("unshare --user --map-user=" + uid + " true").c_str()), 0)
      << "this test needs unshare (util-linux) and user namespaces";
  const auto wrapper = converter.program().parent_path() / "as-unknown-user.sh";
  std::ofstream(wrapper) << "#!/bin/sh\nexec unshare --user --map-user=" << uid
                         << " --map-group=" << uid << " '" << converter.program().string() << "'\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  const auto output = docs.path() / "unknown.odt";
  // Pipes named without an id, of this run or of another run of this test beside it.
  const auto pipesWithoutId = [] {
    std::set<fs::path> pipes;
    for (const auto& entry : fs::directory_iterator("/tmp")) {
      if (entry.path().filename().string().starts_with(std::string("OSL_PIPE_") +
                                                       engine::kConnectionPipePrefix))
        pipes.insert(entry.path());
    }
    return pipes;
  };
  const auto before = pipesWithoutId();
  std::ofstream(converter.jobFile())
      << document("sources/heading.rtf").string() << "|" << output.string() << "|23|0\r\n";
  const auto startedAt = std::chrono::steady_clock::now();
  const auto result = testing::runProgram(wrapper, docs.path(), converter.environment());
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_LT(std::chrono::steady_clock::now() - startedAt, 120s);  // no wait for a pipe
  EXPECT_TRUE(fs::exists(output));
  EXPECT_TRUE(converter.jobFileGone());
  // The run's own pipe is gone; one that another run made meanwhile goes with its run.
  std::set<fs::path> left;
  EXPECT_TRUE(testing::eventually(
      [&] {
        left.clear();
        for (const auto& pipe : pipesWithoutId()) {
          if (!before.count(pipe)) left.insert(pipe);
        }
        return left.empty();
      },
      10s))
      << *left.begin();
}

TEST_F(EngineTest, ADocumentsMacrosDoNotRun) {
  // A copy, since an engine that opens a document for editing leaves a lock file beside it.
  const fs::path macroDocument = docs.path() / "macro_marker.odt";
  fs::copy_file(document("macro_marker.odt"), macroDocument);
  const fs::path marker = docs.path() / "macro-ran.marker";  // the macro writes it there

  // Prove the fixture: an engine allowed to run macros runs this one when it opens it.
  TempFolder lowSecurity;
  ASSERT_EQ(
      converter.convert(document("sources/heading.rtf"), docs.path() / "warm.odt", "23").exitStatus,
      0);
  fs::copy(converter.cache(), lowSecurity.path(), fs::copy_options::recursive);
  fs::path templateSettings;
  for (const auto& entry : fs::recursive_directory_iterator(lowSecurity.path())) {
    if (entry.path().filename() == "registrymodifications.xcu" &&
        entry.path().parent_path().parent_path().filename() == "template") {
      templateSettings = entry.path();
    }
  }
  ASSERT_FALSE(templateSettings.empty());
  const auto allowMacros = [](const fs::path& settings) {
    std::string xml = testing::readAll(settings);
    xml.insert(xml.rfind("</oor:items>"),
               "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
               "oor:name=\"MacroSecurityLevel\" oor:op=\"fuse\"><value>0</value></prop></item>\n");
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << xml;
  };
  allowMacros(templateSettings);
  const auto profile = templateSettings.parent_path().parent_path();
  // A profile in a new place makes the engine ask once for a restart (status 81). The
  // killed engine's single-instance pipe, named after its profile, is removed after it.
  const auto script = docs.path() / "allowed.sh";
  std::ofstream(script)
      << "profile='" << profile.string() << "'\n"
      << "setsid bash -c 'for t in 1 2 3; do " QJBCONV_ENGINE_PROGRAM_DIR "/soffice.bin "
      << "--headless --nolockcheck -env:UserInstallation=file://$0 \"$1\" >/dev/null 2>&1; "
      << "[ $? -eq 81 ] || break; done' \"$profile\" '" << macroDocument.string() << "' &\n"
      << "group=$!\n"
      << "for i in $(seq 200); do [ -e '" << marker.string() << "' ] && break; sleep 0.1; done\n"
      << "kill -9 -- -$group; wait\n";
  const std::string command = "bash " + script.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const auto& pipe : engine::pipeFiles("/tmp", engine::instancePipeName(profile)))
    fs::remove(pipe);
  ASSERT_TRUE(fs::exists(marker)) << "the fixture's macro did not run where macros are allowed";
  fs::remove(marker);

  // The converter, on a profile that would allow them too, never runs them.
  for (const auto& entry : fs::recursive_directory_iterator(converter.cache())) {
    if (entry.path().filename() == "registrymodifications.xcu") allowMacros(entry.path());
  }
  const auto output = docs.path() / "macro.docx";
  EXPECT_EQ(converter.convert(macroDocument, output, "16").exitStatus, 0);
  EXPECT_TRUE(fs::exists(output));
  // Once no engine of the run is left, nothing can write the marker any more.
  converter.expectNothingLeft();
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace qjbconv
