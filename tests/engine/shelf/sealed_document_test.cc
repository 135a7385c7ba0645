// A warm run's document on its way to its spare's keeper: read once into a sealed memory
// file, and copied by the keeper into its inbox only when it comes sealed, of a size a spare
// takes, under a plain file name.
#include "engine/shelf/sealed_document.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/failure.h"
#include "support/temp_folder.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using posix::UniqueFd;
using testing::namesIn;
using testing::TempFolder;

UniqueFd memoryFile(unsigned flags, std::string_view bytes, off_t size, int seals) {
  UniqueFd memory(::memfd_create("test", MFD_CLOEXEC | flags));
  EXPECT_TRUE(memory);
  EXPECT_EQ(::write(memory.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  if (size > 0) {
    EXPECT_EQ(::ftruncate(memory.get(), size), 0);
  }
  if (seals != 0) {
    EXPECT_EQ(::fcntl(memory.get(), F_ADD_SEALS, seals), 0);
  }
  return memory;
}

TEST(SealedDocumentTest, ARunsDocumentIsReadIntoASealedMemoryFile) {
  TempFolder temp;
  const fs::path input = temp.write("in.rtf", std::string("{\\rtf1 x}\0tail", 14));
  const auto sealed = sealedCopyOf(input, Clock::now() + 60s);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(::fcntl(sealed->get(), F_GET_SEALS) & kDocumentSeals, kDocumentSeals);
  EXPECT_EQ(::lseek(sealed->get(), 0, SEEK_CUR), 0);  // where a judge starts to read
  std::string read(64, '\0');
  read.resize(static_cast<std::size_t>(::read(sealed->get(), read.data(), read.size())));
  EXPECT_EQ(read, std::string("{\\rtf1 x}\0tail", 14));
  EXPECT_EQ(::pwrite(sealed->get(), "y", 1, 0), -1);  // nothing changes what was judged
  EXPECT_EQ(errno, EPERM);
  // What the original becomes afterwards is not what travels.
  std::ofstream(input, std::ios::binary | std::ios::trunc) << "changed";
  EXPECT_EQ(::pread(sealed->get(), read.data(), 14, 0), 14);
  EXPECT_EQ(read, std::string("{\\rtf1 x}\0tail", 14));
}

TEST(SealedDocumentTest, OnlyARegularFileWithinTheBoundIsReadInTime) {
  TempFolder temp;
  const fs::path fifo = temp.path() / "fifo.rtf";  // nobody writes it: a read would wait
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path large = temp.write("large.rtf", "");
  fs::resize_file(large, kLargestWarmDocument + 1);
  const fs::path largest = temp.write("largest.rtf", "");
  fs::resize_file(largest, kLargestWarmDocument);
  const fs::path small = temp.write("small.rtf", "{\\rtf1 x}");
  struct Case {
    const char* what;
    fs::path input;
    Clock::time_point deadline;
  } const cases[] = {
      {"a pipe", fifo, Clock::now() + 60s},
      {"a folder", temp.path(), Clock::now() + 60s},
      {"missing", temp.path() / "missing.rtf", Clock::now() + 60s},
      {"past the bound", large, Clock::now() + 60s},
      {"past the deadline", small, Clock::now() - 1s},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(sealedCopyOf(c.input, c.deadline).has_value()) << c.what;
  }
  // The fixture: the largest a spare takes, and the small one in time.
  const auto atTheBound = sealedCopyOf(largest, Clock::time_point::max());
  ASSERT_TRUE(atTheBound.has_value());
  struct stat info {};
  ASSERT_EQ(::fstat(atTheBound->get(), &info), 0);
  EXPECT_EQ(static_cast<std::uintmax_t>(info.st_size), kLargestWarmDocument);
  EXPECT_TRUE(sealedCopyOf(small, Clock::now() + 60s).has_value());
}

// What an open request may carry that the keeper refuses, before it makes anything.
TEST(SealedDocumentTest, TheKeeperCopiesOnlyASealedDocumentUnderAPlainName) {
  TempFolder temp;
  const fs::path onDisk = temp.write("plain.rtf", "{\\rtf1 x}");
  const UniqueFd regular(::open(onDisk.c_str(), O_RDONLY | O_CLOEXEC));
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const UniqueFd pipeRead(ends[0]), pipeWrite(ends[1]);
  const int allButWrite = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW;
  const UniqueFd unsealed = memoryFile(MFD_ALLOW_SEALING, "{\\rtf1 x}", 0, 0);
  const UniqueFd writable = memoryFile(MFD_ALLOW_SEALING, "{\\rtf1 x}", 0, allButWrite);
  const UniqueFd unsealable = memoryFile(0, "{\\rtf1 x}", 0, 0);
  const UniqueFd tooLarge = memoryFile(
      MFD_ALLOW_SEALING, "", static_cast<off_t>(kLargestWarmDocument + 1), kDocumentSeals);
  const auto sealed = sealedDocument("{\\rtf1 x}");
  ASSERT_TRUE(sealed.has_value());
  const std::string longest(kLongestDocumentName, 'n');
  struct Case {
    const char* what;
    int descriptor;
    std::string name;
    int number;
    std::u16string description;
  } const cases[] = {
      {"no descriptor", -1, "a.rtf", failures::kInvalidCall, u"an open needs the document"},
      {"a file on disk", regular.get(), "a.rtf", failures::kInvalidCall,
       u"the document is not a sealed memory file"},
      {"a pipe", pipeRead.get(), "a.rtf", failures::kInvalidCall,
       u"the document is not a sealed memory file"},
      {"an unsealed memory file", unsealed.get(), "a.rtf", failures::kInvalidCall,
       u"the document is not a sealed memory file"},
      {"a memory file open to writes", writable.get(), "a.rtf", failures::kInvalidCall,
       u"the document is not a sealed memory file"},
      {"a memory file that takes no seals", unsealable.get(), "a.rtf", failures::kInvalidCall,
       u"the document is not a sealed memory file"},
      {"past the bound", tooLarge.get(), "a.rtf", failures::kInvalidCall,
       u"the document is larger than a spare takes"},
      {"a name with a folder", sealed->get(), "x/a.rtf", failures::kBadFileName,
       u"a document's name is a plain file name"},
      {"a way up", sealed->get(), "..", failures::kBadFileName,
       u"a document's name is a plain file name"},
      {"the folder itself", sealed->get(), ".", failures::kBadFileName,
       u"a document's name is a plain file name"},
      {"no name", sealed->get(), "", failures::kBadFileName,
       u"a document's name is a plain file name"},
      {"a zero byte", sealed->get(), std::string("a\0.rtf", 6), failures::kBadFileName,
       u"a document's name is a plain file name"},
      {"too long", sealed->get(), longest + "x", failures::kBadFileName,
       u"a document's name is a plain file name"},
  };
  const fs::path inbox = temp.path() / "inbox";
  fs::create_directory(inbox);
  for (const auto& c : cases) {
    try {
      const fs::path copy = copyIntoInbox(inbox, c.name, c.descriptor);
      ADD_FAILURE() << c.what << " was copied to " << copy;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), c.number) << c.what;
      EXPECT_EQ(failure.description(), c.description) << c.what;
    }
    EXPECT_TRUE(namesIn(inbox).empty()) << c.what;
  }
  // The fixture: a sealed document under the longest plain name, any other byte allowed,
  // is copied as it is into a private folder of its own.
  for (const std::string& name : {longest, std::string("line\nbreak \xff.rtf")}) {
    SCOPED_TRACE(name);
    fs::remove_all(inbox);
    fs::create_directory(inbox);
    const fs::path copy = copyIntoInbox(inbox, name, sealed->get());
    EXPECT_EQ(copy.filename(), name);
    EXPECT_EQ(copy.parent_path().parent_path(), inbox);
    EXPECT_EQ(testing::readAll(copy), "{\\rtf1 x}");
    EXPECT_EQ(fs::status(copy.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
}

// One document per spare: a second open finds the first's copy and is refused.
TEST(SealedDocumentTest, TheKeeperCopiesOneDocumentPerSpare) {
  TempFolder temp;
  const fs::path inbox = temp.path() / "inbox";
  fs::create_directory(inbox);
  const auto first = sealedDocument("first");
  const auto second = sealedDocument("second");
  ASSERT_TRUE(first && second);
  const fs::path copy = copyIntoInbox(inbox, "a.rtf", first->get());
  try {
    (void)copyIntoInbox(inbox, "b.rtf", second->get());
    ADD_FAILURE() << "a second document was copied";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), failures::kInvalidCall);
    EXPECT_EQ(failure.description(), u"a spare opens one document");
  }
  EXPECT_EQ(namesIn(inbox).size(), 1u);
  EXPECT_EQ(testing::readAll(copy), "first");
}

}  // namespace
}  // namespace qjbconv::engine
