#include "engine/uno/profile_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "base/failure.h"
#include "base/number_text.h"
#include "base/warning.h"
#include "engine/process/cleanup_on_stop.h"
#include "engine/process/engine_process.h"
#include "engine/process/leased_folder.h"
#include "engine/process/limits.h"
#include "engine/uno/file_text.h"
#include "engine/uno/pipe_names.h"
#include "posix/encoding.h"
#include "posix/private_folder.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kPrivatePrefix[] = "run-";
constexpr char kTemplateBuildPrefix[] = "template-build-";
constexpr char kProfileCopyPrefix[] = "profile-copy-";

// The engine could not make its profile: `why` says what went wrong, with `where`.
[[noreturn]] void cannotPrepare(const fs::path& where, std::u16string why) {
  throw Failure(failures::kCannotCreateObject)
      .in(u"the engine's profile " + posix::fromAnsi(where.string()))
      .because(std::move(why));
}

// A folder that nobody but this user can have put anything into, or moved: a real folder
// (not a link) of this user, not writable by group or others, below none that anybody
// else could write to (but a sticky one of root's), and the same for everything in it
// (nothing in it owned by another, no link to elsewhere), unless only the folder itself
// is asked about (`deep` false). `exactMode` asks for 0700.
bool trustworthy(const fs::path& folder, bool exactMode, bool deep) {
  const posix::UniqueFd held = posix::openFolderItself(folder);
  return posix::isUsersOwnFolder(held.get(), exactMode ? posix::Privacy::kOnlyTheUser
                                                       : posix::Privacy::kNotWritableByOthers) &&
         posix::isTrustedWithWhatIsAbove(held.get()) &&
         (!deep || posix::holdsOnlyUsersOwn(held.get()));
}

// The user's cache folder for engine profiles, when it can be trusted; nothing when it
// cannot (the caller then works in a fresh private folder). Without HOME and
// XDG_CACHE_HOME it is a folder of the temp folder named for the user, which anybody
// could have made first: it serves only if it is exactly what this user would make.
std::optional<fs::path> trustedCacheRoot(bool deep = true) {
  fs::path root;
  bool inSharedTemp = false;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    root = fs::path(xdg) / "qjbconv";
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    root = fs::path(home) / ".cache" / "qjbconv";
  } else {
    root = fs::temp_directory_path() / ("qjbconv-cache-" + std::to_string(::getuid()));
    inSharedTemp = true;
  }
  std::error_code error;
  if (inSharedTemp) {
    ::mkdir(root.c_str(), 0700);  // fails when it exists; checked below either way
  } else {
    fs::create_directories(root.parent_path(), error);
    // Made, or used, only where nobody else could put it there or move it away.
    const posix::UniqueFd parent(
        ::open(root.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!posix::isTrustedWithWhatIsAbove(parent.get())) return std::nullopt;
    if (::mkdir(root.c_str(), 0700) == 0) return root;
  }
  if (!trustworthy(root, inSharedTemp, deep)) return std::nullopt;
  return root;
}

void copyProfile(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Lets the engine create a profile in `folder`, then records that this version has run.
void buildTemplate(const Installation& installation, const fs::path& folder,
                   const RunEngine& runEngine) {
  auto arguments = engineArguments(folder);
  arguments.push_back("--terminate_after_init");
  // An engine stopped at a limit leaves its pipe, named after this folder.
  struct RemovePipes {
    const fs::path& folder;
    ~RemovePipes() { removeInstancePipesOf(folder); }
  } removePipes{folder};
  int status = runEngine(arguments, {folder});
  if (status == kRestartRequested) status = runEngine(arguments, {folder});
  const fs::path settings = folder / kProfileSettings;
  // The engine says no more than its status; a file system with no room left says why.
  struct statvfs room {};
  if (status != 0 && ::statvfs(folder.c_str(), &room) == 0 && room.f_bavail == 0)
    throw fs::filesystem_error("", folder, std::make_error_code(std::errc::no_space_on_device));
  if (status != 0)
    cannotPrepare(folder, endByCallersLimit(status, std::chrono::milliseconds(0))
                              .value_or(u"the engine ended with status " + numberText(status)));
  if (!fs::exists(settings)) cannotPrepare(folder, u"the engine wrote no settings");

  std::string xml = readText(settings);
  const auto end = xml.rfind("</oor:items>");
  if (end == std::string::npos) cannotPrepare(settings, u"the settings are incomplete");
  // This version has run: no graphics self-tests at start. (The engine's own switch that
  // blocks linked content, BlockUntrustedRefererLinks, is left off: it also blocks the
  // pictures beside an HTML input. The kernel's rules keep the engine to the input's
  // folder instead.)
  xml.insert(
      end,
      "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
      "oor:op=\"fuse\"><value>" +
          installation.version + "</value></prop></item>\n");
  std::ofstream(settings, std::ios::binary | std::ios::trunc) << xml;
}

// The seeded template of this engine version, built once; concurrent builders race
// to rename their own copy into place and the losers discard theirs.
fs::path templateFolder(const Installation& installation, const fs::path& cache,
                        const RunEngine& runEngine) {
  const fs::path finished = cache / "template";
  if (fs::exists(finished / kProfileSettings)) return finished;
  LeasedFolder building(cache, kTemplateBuildPrefix, u"the profile cache");
  buildTemplate(installation, building.path(), runEngine);
  std::error_code raced;
  fs::remove(building.path() / ".lease", raced);
  fs::rename(building.path(), finished, raced);
  building.release();  // what is left when another builder was first
  if (!fs::exists(finished / kProfileSettings))
    cannotPrepare(finished, u"no finished template is in place");
  return finished;
}

// The shared profile, held through an exclusive lock on a file beside it.
class SharedProfile : public ProfileLease {
 public:
  SharedProfile(posix::UniqueFd lock, fs::path folder)
      : lock_(std::move(lock)), folder_(std::move(folder)) {
    track(folder_ / ".lock");
  }
  ~SharedProfile() override { release(); }
  const fs::path& folder() const override { return folder_; }
  void release() noexcept override {
    if (!lock_) return;
    std::error_code ignored;
    fs::remove(folder_ / ".lock", ignored);  // the engine's own marker, left by a killed engine
    forget(folder_ / ".lock");
    lock_.reset();
  }

 private:
  posix::UniqueFd lock_;
  fs::path folder_;
};

// A private copy for a run that found the shared profile busy, leased like a scratch
// folder so that a later run can remove one that a killed run left.
class PrivateProfile : public ProfileLease {
 public:
  explicit PrivateProfile(const fs::path& cache)
      : leased_(cache, kPrivatePrefix, u"the profile cache"), folder_(leased_.path()) {}
  const fs::path& folder() const override { return folder_; }
  void release() noexcept override { leased_.release(); }

 private:
  LeasedFolder leased_;
  fs::path folder_;  // kept for callers after the release
};

// A cache of its own for one run, in the run's scratch folder and gone with it: slower
// (the engine's profile is made again) but safe. The template, made at this place, serves
// as the profile itself.
class ThrowAwayProfile : public ProfileLease {
 public:
  explicit ThrowAwayProfile(fs::path profile) : profile_(std::move(profile)) {}
  const fs::path& folder() const override { return profile_; }
  void release() noexcept override {}

 private:
  fs::path profile_;
};

std::unique_ptr<ProfileLease> throwAwayProfile(const Installation& installation,
                                               const fs::path& scratch,
                                               const RunEngine& runEngine) {
  const fs::path cache = scratch / "cache";
  fs::create_directories(cache);
  return std::make_unique<ThrowAwayProfile>(templateFolder(installation, cache, runEngine));
}

// The shared profile, copied whole under a name of its own and renamed into place: a
// run killed while copying leaves a folder that the next run's sweep removes, never a
// profile that only looks complete. Called with the shared profile's lock held.
fs::path sharedProfile(const fs::path& cache, const fs::path& templ) {
  const fs::path shared = cache / "shared-profile";
  if (fs::exists(shared)) return shared;
  LeasedFolder copying(cache, kProfileCopyPrefix, u"the profile cache");
  copyProfile(templ, copying.path());
  fs::remove(copying.path() / ".lease");
  fs::rename(copying.path(), shared);
  copying.release();
  return shared;
}

// Failures that say the cache cannot be written to, here and now: a profile of the run's
// own serves instead.
bool cannotWriteThere(const std::error_code& error) {
  for (const auto kind : {std::errc::read_only_file_system, std::errc::permission_denied,
                          std::errc::operation_not_permitted, std::errc::no_space_on_device,
                          std::errc::too_many_links}) {
    if (error == kind) return true;
  }
  return error.value() == EDQUOT && error.category() == std::generic_category();
}

// The shared profile of the user's cache in `root`, or a private copy while it is busy.
std::unique_ptr<ProfileLease> leaseFromCache(const Installation& installation, const fs::path& root,
                                             const RunEngine& runEngine) {
  const fs::path cache = root / ("engine-" + installation.version);
  fs::create_directories(cache);
  // Private profiles, template builds and profile copies that killed runs left behind.
  removeAbandonedFolders(cache, {kPrivatePrefix, kTemplateBuildPrefix, kProfileCopyPrefix},
                         removeEnginePipesOfProfilesIn);
  const fs::path templ = templateFolder(installation, cache, runEngine);

  const fs::path lockFile = cache / "profile.lock";
  posix::UniqueFd lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (const std::error_code error(lock ? 0 : errno, std::generic_category());
      !lock && cannotWriteThere(error))
    throw fs::filesystem_error("", lockFile, error);
  if (lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
    // Earlier versions copied the shared profile in place, where a kill could leave it
    // half made: it is not used.
    fs::remove_all(cache / "profile");
    return std::make_unique<SharedProfile>(std::move(lock), sharedProfile(cache, templ));
  }

  auto lease = std::make_unique<PrivateProfile>(cache);
  copyProfile(templ, lease->folder());
  return lease;
}

}  // namespace

std::optional<fs::path> userCacheFolderItself() {
  return trustedCacheRoot(/*deep=*/false);
}

void removeEnginePipesOfProfilesIn(const fs::path& folder) noexcept {
  removeInstancePipesOf(folder);
  const fs::path cache = folder / "cache";
  removeInstancePipesOf(cache / "template");
  std::error_code error;
  for (fs::directory_iterator it(cache, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with(kTemplateBuildPrefix))
      removeInstancePipesOf(it->path());
  }
}

std::unique_ptr<ProfileLease> leaseProfile(const Installation& installation,
                                           const fs::path& scratch, const RunEngine& runEngine) {
  try {
    const auto root = trustedCacheRoot();
    if (root) return leaseFromCache(installation, *root, runEngine);
  } catch (const fs::filesystem_error& error) {
    if (!cannotWriteThere(error.code()))
      cannotPrepare(error.path1(), posix::fromAnsi(error.code().message()));
    warnOnce("the profile cache cannot be written (" + error.path1().string() + ": " +
             error.code().message() + "): this run makes a profile of its own");
  }
  try {
    return throwAwayProfile(installation, scratch, runEngine);
  } catch (const fs::filesystem_error& error) {
    cannotPrepare(error.path1(), posix::fromAnsi(error.code().message()));
  }
}

}  // namespace qjbconv::engine
