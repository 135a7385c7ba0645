// One set of expectations for every FileSystem: the in-memory fake and the host's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "base/failure.h"
#include "base/utf8.h"
#include "fakes/fake_file_system.h"
#include "platform/platform.h"
#include "support/failure_of.h"
#include "support/host_files.h"
#include "support/temp_folder.h"
#include "support/u16.h"

namespace qjbconv {
namespace {

using testing::failureOf;
using testing::FakeFileSystem;
using testing::TempFolder;
using testing::u16;
using namespace std::string_literals;

// Sets a world up for one implementation. Names handed back are Windows-style, with "\".
class World {
 public:
  virtual ~World() = default;
  virtual FileSystem& files() = 0;
  virtual std::u16string root() = 0;
  virtual void file(const std::string& leaf, const std::string& content) = 0;
  virtual void readOnlyFile(const std::string& leaf) = 0;
  // A file only its owner, the running user, may read or write.
  virtual void secretFile(const std::string& leaf, const std::string& content) = 0;
  // Hidden by the host's own rule; the leaf begins with "." for both worlds.
  virtual void hiddenFile(const std::string& leaf) = 0;
  virtual void folder(const std::string& leaf) = 0;
  virtual bool exists(const std::string& leaf) = 0;
  virtual std::string content(const std::string& leaf) = 0;

  std::u16string name(const std::string& leaf) { return root() + u"\\" + u16(leaf); }
};

class FakeWorld : public World {
 public:
  // The fake follows the host it is compared with.
  FakeWorld() {
    fs_.addFolder(root());
    fs_.lineFeedEndsLine = testing::hostEndsLinesAtLineFeed();
  }
  FileSystem& files() override { return fs_; }
  std::u16string root() override { return u"C:\\w"; }
  // Bytes that are not UTF-8 (a UTF-16 file's) are one unit each.
  void file(const std::string& leaf, const std::string& content) override {
    std::u16string bytes;
    for (const char byte : content) bytes.push_back(static_cast<unsigned char>(byte));
    fs_.addFile(name(leaf), fromUtf8(content).value_or(bytes));
  }
  void readOnlyFile(const std::string& leaf) override {
    fs_.addFile(name(leaf), u"x", {.readOnly = true});
  }
  void secretFile(const std::string& leaf, const std::string& content) override {
    fs_.addFile(name(leaf), u16(content));
  }
  void hiddenFile(const std::string& leaf) override {
    fs_.addFile(name(leaf), u"x", {.hidden = true});
  }
  void folder(const std::string& leaf) override { fs_.addFolder(name(leaf)); }
  bool exists(const std::string& leaf) override { return fs_.exists(name(leaf)); }
  std::string content(const std::string& leaf) override {
    return testing::printable(fs_.content(name(leaf)));
  }

 private:
  FakeFileSystem fs_;
};

class HostWorld : public World {
 public:
  FileSystem& files() override { return host_->platform().files; }
  std::u16string root() override { return u16(temp_.path().string()); }
  void file(const std::string& leaf, const std::string& content) override {
    temp_.write(leaf, content);
  }
  void readOnlyFile(const std::string& leaf) override {
    const auto path = temp_.write(leaf, "x");
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }
  void secretFile(const std::string& leaf, const std::string& content) override {
    std::filesystem::permissions(
        temp_.write(leaf, content),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  void hiddenFile(const std::string& leaf) override { testing::markHidden(temp_.write(leaf, "x")); }
  void folder(const std::string& leaf) override {
    std::filesystem::create_directory(temp_.path() / leaf);
  }
  bool exists(const std::string& leaf) override {
    return std::filesystem::exists(temp_.path() / leaf);
  }
  std::string content(const std::string& leaf) override {
    return testing::printable(u16(testing::readAll(temp_.path() / leaf)));
  }

 private:
  TempFolder temp_;
  std::unique_ptr<HostPlatform> host_ = makeHostPlatform();
};

using WorldFactory = std::function<std::unique_ptr<World>()>;

}  // namespace
}  // namespace qjbconv

namespace std {
// Keeps GoogleTest from dumping the factory's bytes in test names.
inline void PrintTo(const qjbconv::WorldFactory&, ostream* os) {
  *os << "world";
}
}  // namespace std

namespace qjbconv {
namespace {

class FileSystemContract : public ::testing::TestWithParam<WorldFactory> {
 protected:
  void SetUp() override { world = GetParam()(); }
  FileSystem& fs() { return world->files(); }
  std::unique_ptr<World> world;
};

TEST_P(FileSystemContract, FindsPlainFilesOnlyAndHonoursWildcardsInTheLastComponent) {
  world->file("b.txt", "x");
  world->file("a.txt", "x");
  world->file("c.doc", "x");
  world->hiddenFile(".h.txt");
  world->readOnlyFile("r.txt");
  world->folder("sub.txt");
  struct Case {
    std::string leaf, expected;
  } cases[] = {
      {"b.txt", "b.txt"}, {"missing.txt", ""},     {"sub.txt", ""},         {".h.txt", ""},
      {"r.txt", "r.txt"}, {"*.txt", "a.txt"},      {"?.doc", "c.doc"},      {"*.zzz", ""},
      {".h*", ""},        {"nofolder\\x.txt", ""}, {"nofolder\\*.txt", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::printable(fs().findFirstPlainFile(world->name(c.leaf))), c.expected)
        << c.leaf;
  }
}

// A secret's line ends at a carriage return or a line feed, on every host.
TEST_P(FileSystemContract, ReadsTheFirstLineOfTheUsersOwnSecretFile) {
  world->secretFile("crlf", "secret\r\nnext");
  world->secretFile("lf", "s2\nnext");
  world->secretFile("empty", "\nsecret");
  world->folder("folder");
  EXPECT_EQ(testing::printable(fs().readSecretFirstLine(world->name("crlf"))), "secret");
  EXPECT_EQ(testing::printable(fs().readSecretFirstLine(world->name("lf"))), "s2");
  EXPECT_EQ(failureOf([&] { (void)fs().readSecretFirstLine(world->name("empty")); }), 62);
  EXPECT_EQ(failureOf([&] { (void)fs().readSecretFirstLine(world->name("folder")); }), 75);
  EXPECT_EQ(failureOf([&] { (void)fs().readSecretFirstLine(world->name("missing")); }), 53);
}

TEST_P(FileSystemContract, ReadsTheFirstLineUpToTheFirstCarriageReturn) {
  struct Case {
    std::string content, expected;
  } cases[] = {
      {"in|out|12|0|\r\nsecond|line\r\n", "in|out|12|0|"},
      // A lone LF stays in the text on Windows; on POSIX it ends the line.
      {"a\nb\nc", testing::hostEndsLinesAtLineFeed() ? "a" : "a{10}b{10}c"},
      {"in|out.docx\n", testing::hostEndsLinesAtLineFeed() ? "in|out.docx" : "in|out.docx{10}"},
      {"a\rb", "a"},
      {"\r\nx", ""},
      {"no end", "no end"},
      // A byte-order mark tells UTF-16, as PowerShell and Notepad write it, and UTF-8.
      {"\xFF\xFEi\0n\0|\0\xE9\0\r\0\n\0x\0"s, "in|\xC3\xA9"},
      {"\xFE\xFF\0i\0n\0|\x20\xAC\0\r\0\n"s, "in|\xE2\x82\xAC"},
      {"\xEF\xBB\xBFin|\xC3\xA9\r\n", "in|\xC3\xA9"},
  };
  for (const auto& c : cases) {
    world->file("job.txt", c.content);
    EXPECT_EQ(testing::printable(fs().readFirstLine(world->name("job.txt"))), c.expected);
  }
  world->file("empty.txt", "");
  EXPECT_EQ(failureOf([&] { (void)fs().readFirstLine(world->name("empty.txt")); }), 62);
  // The longest line read, and one byte more, which is refused; past its end nothing counts.
  world->file("longest.txt", std::string(kLongestFirstLine, 'a') + "\r\n" + std::string(100, 'b'));
  EXPECT_EQ(fs().readFirstLine(world->name("longest.txt")).size(), kLongestFirstLine);
  world->file("longer.txt", std::string(kLongestFirstLine + 1, 'a') + "\r\n");
  EXPECT_EQ(failureOf([&] { (void)fs().readFirstLine(world->name("longer.txt")); }), 14);
  // In UTF-16 the bound counts the file's bytes: half as many characters.
  std::string wide = "\xFF\xFE";
  for (std::size_t i = 0; i < kLongestFirstLine / 2; ++i) wide += "a\0"s;
  world->file("longest16.txt", wide + "\r\0"s);
  EXPECT_EQ(fs().readFirstLine(world->name("longest16.txt")).size(), kLongestFirstLine / 2);
  world->file("longer16.txt", wide + "b\0\r\0"s);
  EXPECT_EQ(failureOf([&] { (void)fs().readFirstLine(world->name("longer16.txt")); }), 14);
  EXPECT_EQ(failureOf([&] { (void)fs().readFirstLine(world->name("missing.txt")); }), 53);
}

TEST_P(FileSystemContract, FileLength) {
  world->file("three.txt", "abc");
  world->file("empty.txt", "");
  EXPECT_EQ(fs().fileLength(world->name("three.txt")), 3);
  EXPECT_EQ(fs().fileLength(world->name("empty.txt")), 0);
  EXPECT_EQ(failureOf([&] { (void)fs().fileLength(world->name("missing.txt")); }), 53);
}

TEST_P(FileSystemContract, DeletesMatchesButNotReadOnlyOrHiddenFiles) {
  world->file("a.doc", "x");
  world->file("b.doc", "x");
  world->file("keep.txt", "x");
  world->hiddenFile(".h.doc");
  world->readOnlyFile("r.doc");
  EXPECT_EQ(failureOf([&] { fs().deleteMatching(world->name("*.doc")); }), 75);
  EXPECT_FALSE(world->exists("a.doc"));
  EXPECT_FALSE(world->exists("b.doc"));
  EXPECT_TRUE(world->exists("r.doc"));
  EXPECT_TRUE(world->exists(".h.doc"));
  EXPECT_TRUE(world->exists("keep.txt"));

  EXPECT_EQ(failureOf([&] { fs().deleteMatching(world->name("keep.txt")); }), 0);
  EXPECT_FALSE(world->exists("keep.txt"));
  EXPECT_EQ(failureOf([&] { fs().deleteMatching(world->name("missing.txt")); }), 53);
  EXPECT_EQ(failureOf([&] { fs().deleteMatching(world->name("*.zzz")); }), 53);
  EXPECT_EQ(failureOf([&] { fs().deleteMatching(world->name("r.doc")); }), 75);
  EXPECT_TRUE(world->exists("r.doc"));
}

TEST_P(FileSystemContract, CreatesFilesAndFolders) {
  world->file("full.txt", "content");
  auto handle = fs().createFile(world->name("full.txt"));
  fs().close(handle);
  EXPECT_EQ(world->content("full.txt"), "");  // emptied

  EXPECT_EQ(failureOf([&] { (void)fs().createFile(world->name("nofolder\\x.wmf")); }), 76);
  fs().createFolder(world->name("Temp"));
  EXPECT_EQ(failureOf([&] { fs().createFolder(world->name("Temp")); }), 75);
  fs().close(fs().createFile(world->name("Temp\\x.wmf")));
  EXPECT_TRUE(world->exists("Temp/x.wmf") || world->exists("Temp\\x.wmf"));
  EXPECT_EQ(failureOf([&] { fs().createFolder(world->name("no\\such")); }), 76);
  world->readOnlyFile("r.wmf");
  EXPECT_EQ(failureOf([&] { (void)fs().createFile(world->name("r.wmf")); }), 75);
}

TEST_P(FileSystemContract, SameFileComparesExistingFiles) {
  world->file("a.txt", "x");
  world->file("b.txt", "x");
  EXPECT_TRUE(fs().sameFile(world->name("a.txt"), world->name("a.txt")));
  EXPECT_TRUE(fs().sameFile(world->name("a.txt"), world->root() + u"/a.txt"));
  EXPECT_FALSE(fs().sameFile(world->name("a.txt"), world->name("b.txt")));
  EXPECT_FALSE(fs().sameFile(world->name("missing"), world->name("missing")));
  EXPECT_FALSE(fs().sameFile(u"", u""));
}

TEST_P(FileSystemContract, TellsFoldersFromFiles) {
  world->file("a.txt", "x");
  world->folder("sub");
  EXPECT_TRUE(fs().isFolder(world->name("sub")));
  EXPECT_TRUE(fs().isFolder(world->root() + u"/sub"));
  EXPECT_FALSE(fs().isFolder(world->name("a.txt")));
  EXPECT_FALSE(fs().isFolder(world->name("missing")));
  EXPECT_FALSE(fs().isFolder(u""));
}

TEST_P(FileSystemContract, TellsWhatMayBeWrittenOverAndResolvesANameOnce) {
  world->file("a.txt", "x");
  world->folder("sub");
  EXPECT_TRUE(fs().holdsOtherThanAFile(world->name("sub")));
  EXPECT_FALSE(fs().holdsOtherThanAFile(world->name("a.txt")));
  EXPECT_FALSE(fs().holdsOtherThanAFile(world->name("missing")));
  EXPECT_FALSE(fs().holdsOtherThanAFile(u""));
  // ".." is the parent of the folder before it; the resolved name needs no further resolving.
  const auto resolved = fs().resolvedName(world->root() + u"\\sub\\..\\a.txt");
  EXPECT_TRUE(fs().sameFile(resolved, world->name("a.txt"))) << testing::printable(resolved);
  EXPECT_EQ(resolved.find(u".."), std::u16string::npos) << testing::printable(resolved);
  EXPECT_EQ(fs().resolvedName(resolved), resolved);
  EXPECT_EQ(fs().resolvedName(u""), u"");
}

// A failure says which file it concerns and why, beside its number: the report a person
// reads is made from these.
TEST_P(FileSystemContract, AFailedReadNamesTheFileAndTheCause) {
  world->file("empty.txt", "");
  world->folder("sub");
  const struct {
    std::string leaf;
    int number;
    std::u16string cause;
  } cases[] = {{"empty.txt", 62, u"it is empty"}, {"sub", 75, u"it is a folder"}};
  for (const auto& c : cases) {
    try {
      (void)fs().readFirstLine(world->name(c.leaf));
      ADD_FAILURE() << c.leaf << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), c.number) << c.leaf;
      EXPECT_TRUE(failure.context().ends_with(u16(c.leaf))) << c.leaf;
      EXPECT_EQ(failure.cause(), c.cause) << c.leaf;
      EXPECT_EQ(failure.explanation(), failure.context() + u": " + c.cause);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, FileSystemContract,
    ::testing::Values(WorldFactory([] { return std::make_unique<FakeWorld>(); }),
                      WorldFactory([] { return std::make_unique<HostWorld>(); })),
    [](const ::testing::TestParamInfo<WorldFactory>& param) {
      return param.index == 0 ? std::string("Fake") : std::string("Host");
    });

}  // namespace
}  // namespace qjbconv
