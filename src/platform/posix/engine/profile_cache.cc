#include "platform/posix/engine/profile_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/failure.h"
#include "platform/posix/engine/abandon.h"
#include "platform/posix/engine/engine_process.h"
#include "platform/posix/engine/file_text.h"
#include "platform/posix/engine/scratch_folder.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kPrivatePrefix[] = "run-";
constexpr char kTemplateBuildPrefix[] = "template-build-";

[[noreturn]] void cannotCreate() {
  throw Failure(failures::kCannotCreateObject);
}

fs::path cacheRoot() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
    return fs::path(xdg) / "qjbconv";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return fs::path(home) / ".cache" / "qjbconv";
  return fs::temp_directory_path() / ("qjbconv-cache-" + std::to_string(::getuid()));
}

void copyProfile(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Lets the engine create a profile in `folder`, then records that this version has run.
void buildTemplate(const Installation& installation, const fs::path& folder) {
  auto arguments = engineArguments(folder);
  arguments.push_back("--terminate_after_init");
  const auto program = installation.program().string();
  const ScratchFolder scratch;  // the engine's temporary files go there, and with it
  const std::vector<std::string> environment{"TMPDIR=" + scratch.path().string()};
  int status = runToEnd(program, arguments, 60s, environment);
  if (status == kRestartRequested) status = runToEnd(program, arguments, 60s, environment);
  const fs::path settings = folder / kProfileSettings;
  if (status != 0 || !fs::exists(settings)) cannotCreate();

  std::string xml = readText(settings);
  const auto end = xml.rfind("</oor:items>");
  if (end == std::string::npos) cannotCreate();
  xml.insert(
      end,
      "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
      "oor:op=\"fuse\"><value>" +
          installation.version + "</value></prop></item>\n");
  std::ofstream(settings, std::ios::binary | std::ios::trunc) << xml;
}

// The seeded template of this engine version, built once; concurrent builders race
// to rename their own copy into place and the losers discard theirs.
fs::path templateFolder(const Installation& installation, const fs::path& cache) {
  const fs::path finished = cache / "template";
  if (fs::exists(finished / kProfileSettings)) return finished;
  std::string buffer = (cache / (std::string(kTemplateBuildPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(buffer.data())) cannotCreate();
  const fs::path building = buffer;
  track(building);
  const int lease = takeLease(building);
  try {
    if (lease < 0) cannotCreate();
    buildTemplate(installation, building);
    std::error_code raced;
    fs::remove(building / ".lease", raced);
    fs::rename(building, finished, raced);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(building, ignored);
    forget(building);
    if (lease >= 0) ::close(lease);
    throw;
  }
  std::error_code ignored;
  fs::remove_all(building, ignored);
  forget(building);
  ::close(lease);
  if (!fs::exists(finished / kProfileSettings)) cannotCreate();
  return finished;
}

// The shared profile, held through an exclusive lock on a file beside it.
class SharedProfile : public ProfileLease {
 public:
  SharedProfile(int lockFd, fs::path folder) : lockFd_(lockFd), folder_(std::move(folder)) {
    track(folder_ / ".lock");
  }
  ~SharedProfile() override { release(); }
  const fs::path& folder() const override { return folder_; }
  void release() noexcept override {
    if (lockFd_ < 0) return;
    std::error_code ignored;
    fs::remove(folder_ / ".lock", ignored);  // the engine's own marker, left by a killed engine
    forget(folder_ / ".lock");
    ::close(lockFd_);
    lockFd_ = -1;
  }

 private:
  int lockFd_;
  fs::path folder_;
};

// A private copy for a run that found the shared profile busy, leased like a scratch
// folder so that a later run can remove one that a killed run left.
class PrivateProfile : public ProfileLease {
 public:
  explicit PrivateProfile(fs::path folder) : folder_(std::move(folder)) {
    track(folder_);
    leaseFd_ = takeLease(folder_);
    if (leaseFd_ < 0) {
      release();
      cannotCreate();
    }
  }
  ~PrivateProfile() override { release(); }
  const fs::path& folder() const override { return folder_; }
  void release() noexcept override {
    std::error_code ignored;
    if (!folder_.empty()) {
      fs::remove_all(folder_, ignored);
      forget(folder_);
    }
    folder_.clear();
    if (leaseFd_ >= 0) ::close(leaseFd_);
    leaseFd_ = -1;
  }

 private:
  fs::path folder_;
  int leaseFd_ = -1;
};

// Private profiles and template builds that killed runs left behind.
void removeAbandoned(const fs::path& cache) noexcept {
  std::error_code error;
  for (fs::directory_iterator it(cache, error), end; !error && it != end; it.increment(error)) {
    const auto name = it->path().filename().string();
    if ((name.starts_with(kPrivatePrefix) || name.starts_with(kTemplateBuildPrefix)) &&
        isAbandoned(it->path())) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

}  // namespace

std::unique_ptr<ProfileLease> leaseProfile(const Installation& installation) {
  try {
    const fs::path cache = cacheRoot() / ("engine-" + installation.version);
    fs::create_directories(cache);
    fs::permissions(cache.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    removeAbandoned(cache);
    const fs::path templ = templateFolder(installation, cache);

    const int lockFd = ::open((cache / "profile.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
      const fs::path shared = cache / "profile";
      try {
        if (!fs::exists(shared / kProfileSettings)) {
          fs::remove_all(shared);
          copyProfile(templ, shared);
        }
      } catch (...) {
        ::close(lockFd);
        throw;
      }
      return std::make_unique<SharedProfile>(lockFd, shared);
    }
    if (lockFd >= 0) ::close(lockFd);

    std::string buffer = (cache / (std::string(kPrivatePrefix) + "XXXXXX")).string();
    if (!::mkdtemp(buffer.data())) cannotCreate();
    auto lease = std::make_unique<PrivateProfile>(buffer);
    copyProfile(templ, buffer);
    return lease;
  } catch (const fs::filesystem_error&) {
    cannotCreate();
  }
}

}  // namespace qjbconv::engine
