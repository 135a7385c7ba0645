// The password file through the built program and the real engine: what it opens, where
// the password goes, and the files and passwords a run refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "e2e/converter.h"
#include "e2e/pdf_support.h"

namespace qjbconv {
namespace {

// The fixtures' password is "secret" (tests/data/make_documents.sh).
TEST_F(PdfOptions, ThePasswordFileOpensEachKindOfProtectedDocument) {
  const auto right = passwordFile(docs.path(), "right", "secret");
  for (const char* name : {"password.doc", "password.docx", "password.odt"}) {
    SCOPED_TRACE(name);
    const auto result =
        convertWith(document(name), pdf, {"QJBCONV_PASSWORD_FILE=" + right.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_NE(converter.textOf(pdf).find("Heading 2"), std::string::npos);
  }
}

// The password travels to the engine over its pipe only: no engine of the run is ever seen
// with it in its arguments or environment, for as long as the run lasts.
TEST_F(PdfOptions, ThePasswordIsInNoEnginesArgumentsOrEnvironment) {
  const auto right = passwordFile(docs.path(), "right", "secret");
  converter.extraEnvironment = {"QJBCONV_PASSWORD_FILE=" + right.string()};
  auto run = converter.start(document("password.odt"), pdf, "17");
  const auto runs = [&] {
    const std::string stat = testing::readAll("/proc/" + std::to_string(run->pid()) + "/stat");
    const auto afterName = stat.rfind(") ");
    return afterName != std::string::npos && stat[afterName + 2] != 'Z';
  };
  std::set<pid_t> seen;
  while (runs()) {
    for (pid_t pid : testing::processesMentioning(converter.cache().string())) {
      const std::string proc = "/proc/" + std::to_string(pid);
      const std::string arguments = testing::readAll(proc + "/cmdline");
      if (arguments.find("--accept=") == std::string::npos) continue;
      seen.insert(pid);
      EXPECT_EQ(arguments.find("secret"), std::string::npos) << arguments;
      EXPECT_EQ(testing::readAll(proc + "/environ").find("secret"), std::string::npos);
    }
  }
  const auto result = run->wait();
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_FALSE(seen.empty()) << "no engine of the run was seen";
}

TEST_F(PdfOptions, APasswordThatCannotBeUsedFailsTheJobInOneLine) {
  const auto wrong = passwordFile(docs.path(), "wrong", "Secret");
  const auto shared = passwordFile(docs.path(), "shared", "secret", 0640);
  const auto othersOwn = passwordFile(docs.path(), "others", "secret");
  ASSERT_EQ(::chown(othersOwn.c_str(), 4242, 4242), 0);
  const auto link = docs.path() / "link";
  fs::create_symlink(passwordFile(docs.path(), "target", "secret"), link);
  const auto input = document("password.odt");
  const std::string cannot = "qjbconv: cannot convert " + input.string() + ": ";
  const struct {
    fs::path file;
    std::string said;
  } cases[] = {
      {wrong, "the password does not open the document"},
      {shared, "cannot use the password file " + shared.string() +
                   ": its group or others may use it (mode 0640); it must be the user's alone "
                   "(mode 600)"},
      {othersOwn, "cannot use the password file " + othersOwn.string() +
                      ": it belongs to user 4242, not to this one"},
      {link, "cannot use the password file " + link.string() + ": it is a symbolic link"},
      {docs.path(),
       "cannot use the password file " + docs.path().string() + ": it is not a plain file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ofstream(pdf) << "stale";
    const auto result = convertWith(input, pdf, {"QJBCONV_PASSWORD_FILE=" + c.file.string()});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.standardError, cannot + c.said + "\n");
    EXPECT_TRUE(converter.jobFileGone());
    // Refused before anything was touched, or not written by the failed open.
    EXPECT_TRUE(!fs::exists(pdf) || testing::readAll(pdf) == "stale");
  }
}

// Once it holds a password the run is not dumpable; its engine still starts where only an
// unprivileged user's own namespace contains it (the engine child writes its own id maps).
// As root, the run is made such a user's; otherwise it is one already.
TEST_F(PdfOptions, ARunHoldingAPasswordStartsItsEngineForAnUnprivilegedUser) {
  constexpr uid_t kUser = 4242;
  const bool root = ::geteuid() == 0;
  ::chmod(docs.path().c_str(), 0755);
  const auto own = docs.path() / "user";
  for (const char* folder : {"", "app", "cache", "tmp", "home", "out"}) {
    fs::create_directories(own / folder);
    if (root) {
      ASSERT_EQ(::chown((own / folder).c_str(), kUser, kUser), 0);
    }
  }
  const auto exe = testing::installConverter(own / "app");
  fs::copy_file(document("password.odt"), own / "password.odt");
  const auto password = passwordFile(own, "password", "secret");
  const auto output = own / "out" / "out.pdf";
  std::ofstream(own / "app" / "WORK.QJB")
      << (own / "password.odt").string() << "|" << output.string() << "|17|0\r\n";
  for (const char* file : {"password.odt", "password", "app/WORK.QJB"}) {
    if (root) {
      ASSERT_EQ(::chown((own / file).c_str(), kUser, kUser), 0);
    }
  }
  const std::string as = root ? "setpriv --reuid=4242 --regid=4242 --clear-groups " : "";
  const std::string command =
      "cd " + quoted(own) + " && " + as + "env -i PATH=/usr/bin:/bin HOME=" + quoted(own / "home") +
      " XDG_CACHE_HOME=" + quoted(own / "cache") + " TMPDIR=" + quoted(own / "tmp") +
      " QJBCONV_PASSWORD_FILE=" + quoted(password) + " " + quoted(exe) + " 2>" +
      quoted(docs.path() / "said");
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << ": " << testing::readAll(docs.path() / "said")
      << (root ? " (is setpriv, of util-linux, installed?)" : "");
  EXPECT_EQ(testing::readAll(docs.path() / "said"), "");
  EXPECT_NE(converter.textOf(output).find("Heading 2"), std::string::npos);
}

}  // namespace
}  // namespace qjbconv
