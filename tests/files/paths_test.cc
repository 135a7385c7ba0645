#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fakes/fake_platform.h"
#include "job/form1.h"
#include "support/temp_folder.h"
#include "support/u16.h"

namespace qjbconv {
namespace {

using testing::FakeFileSystem;
using testing::printable;
namespace fs = std::filesystem;

TEST(CreaPath, SplitsFolderAndBareNameAndStripsTheFixedExtensions) {
  testing::FakePlatform fake;
  Form1 form(fake.platform);
  struct Case {
    std::u16string path, folder, bare, stripped;
  } cases[] = {
      {u"C:\\Docs\\Report.txt", u"C:\\Docs\\", u"Report", u"C:\\Docs\\Report"},
      {u"C:Report.txt", u"C:", u"Report", u"C:Report"},
      {u"Report.txt", u"", u"Report", u"Report"},
      {u"", u"", u"", u""},
      {u"C:\\Docs\\", u"C:\\Docs\\", u"", u"C:\\Docs\\"},
      {u"C:", u"C:", u"", u"C:"},
      {u"c:", u"c:", u"", u"c:"},
      {u"C:\\Docs.old\\Report", u"C:\\Docs.old\\", u"Report", u"C:\\Docs.old\\Report"},
      {u"C:\\Docs\\Report.tar.gz", u"C:\\Docs\\", u"Report.tar.gz", u"C:\\Docs\\Report.tar.gz"},
      {u"C:\\Docs\\Report.html", u"C:\\Docs\\", u"Report.html", u"C:\\Docs\\Report.html"},
      {u"C:\\Docs\\Report.vlx7", u"C:\\Docs\\", u"Report", u"C:\\Docs\\Report"},
      {u"C:\\Docs\\Report.VLX42", u"C:\\Docs\\", u"Report", u"C:\\Docs\\Report"},
      {u"C:\\Docs\\Report.VLX421", u"C:\\Docs\\", u"Report.VLX421", u"C:\\Docs\\Report.VLX421"},
      {u"C:\\Docs\\Report.VLX_A", u"C:\\Docs\\", u"Report", u"C:\\Docs\\Report"},
      {u"C:\\Docs\\Report.VLX_", u"C:\\Docs\\", u"Report", u"C:\\Docs\\Report"},
      {u"C:\\Docs\\Report.VLX_AB", u"C:\\Docs\\", u"Report.VLX_AB", u"C:\\Docs\\Report.VLX_AB"},
      {u"C:\\Docs\\Report.VLXA", u"C:\\Docs\\", u"Report.VLXA", u"C:\\Docs\\Report.VLXA"},
      {u"C:\\Docs\\Report.a_b", u"C:\\Docs\\", u"Report", u"C:\\Docs\\Report"},  // dot and three
      {u"C:\\Docs\\Report.VLXAB", u"C:\\Docs\\", u"Report.VLXAB", u"C:\\Docs\\Report.VLXAB"},
      {u"C:\\Docs\\Report.pw381", u"C:\\Docs\\", u"Report", u"C:\\Docs\\Report"},
      {u"C:\\Docs\\Report.716", u"C:\\Docs\\", u"Report", u"C:\\Docs\\Report"},
      {u"C:\\Docs\\.txt", u"C:\\Docs\\", u".txt", u"C:\\Docs\\.txt"},
      {u"C:\\Docs\\Report.", u"C:\\Docs\\", u"Report.", u"C:\\Docs\\Report."},
      {u"C:\\Docs\\a.b.doc", u"C:\\Docs\\", u"a.b", u"C:\\Docs\\a.b"},  // one extension only
      {u"x:y:z.txt", u"x:", u"y:z", u"x:y:z"},
      {u"C:/Docs/Report.txt", u"C:", u"/Docs/Report", u"C:/Docs/Report"},
      {u"\\\\srv\\share\\r.doc", u"\\\\srv\\share\\", u"r", u"\\\\srv\\share\\r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form.Crea_path(c.path), c.folder) << printable(c.path);
    EXPECT_EQ(form.Crea_path(c.path, false, true), c.bare) << printable(c.path);
    EXPECT_EQ(form.Elimina_Estensione(c.path), c.stripped) << printable(c.path);
  }
  EXPECT_TRUE(fake.files.created.empty());  // only the working-folder mode touches files
}

TEST(CreaPath, WorkingFolderModeOnTheFakeRetriesOnceAfterCreatingTemp) {
  testing::FakePlatform fake;
  Form1 form(fake.platform);
  EXPECT_EQ(form.Crea_path(u"ignored.txt", true, true), u"Temp\\");
  EXPECT_EQ(fake.files.foldersCreated, std::vector<std::u16string>{u"Temp"});
  EXPECT_EQ(fake.files.created, std::vector<std::u16string>{u"Temp\\DUMMY.WMF"});
  EXPECT_FALSE(fake.files.exists(u"Temp\\DUMMY.WMF"));

  testing::FakePlatform refusing;
  Form1 refused(refusing.platform);
  refusing.files.failOn(FakeFileSystem::Op::kCreate, u"Temp\\DUMMY.WMF", 61);
  EXPECT_EQ(refused.Crea_path(u"", true), u"");
  EXPECT_EQ(refusing.files.foldersCreated.size(), 1u);
}

// The working-folder mode in a real temporary current folder.
class WorkingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = fs::current_path();
    fs::current_path(temp.path());
  }
  void TearDown() override { fs::current_path(previous); }
  testing::TempFolder temp;
  fs::path previous;
  Form1 form;
};

TEST_F(WorkingFolder, CreatesTempAndLeavesNoProbeFile) {
  EXPECT_EQ(form.Crea_path(u"", true), u"Temp\\");
  EXPECT_TRUE(fs::is_directory(temp.path() / "Temp"));
  EXPECT_TRUE(fs::is_empty(temp.path() / "Temp"));
  EXPECT_EQ(form.Crea_path(u"C:\\x\\y.doc", true, true), u"Temp\\");  // Temp is there already
}

TEST_F(WorkingFolder, RemovesAStaleProbeFile) {
  temp.write("Temp/DUMMY.WMF", "stale");
  EXPECT_EQ(form.Crea_path(u"", true), u"Temp\\");
  EXPECT_FALSE(fs::exists(temp.path() / "Temp" / "DUMMY.WMF"));
}

TEST_F(WorkingFolder, AFileNamedTempMakesTheFolderUnusable) {
  temp.write("Temp", "not a folder");
  EXPECT_EQ(form.Crea_path(u"", true), u"");
  EXPECT_EQ(testing::readAll(temp.path() / "Temp"), "not a folder");
}

}  // namespace
}  // namespace qjbconv
