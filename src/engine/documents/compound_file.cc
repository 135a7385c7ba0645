#include "engine/documents/compound_file.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <mutex>

namespace qjbconv::engine {
namespace {

constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// A reference of GObject's, given back when it goes.
template <typename Object>
struct Unref {
  void operator()(Object* object) const { g_object_unref(object); }
};
template <typename Object>
using Held = std::unique_ptr<Object, Unref<Object>>;

void ignoreMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The library warns on standard error about what it finds wrong in a file: a damaged or
// hostile document is not news to print there (a run's report is one line of its own).
void prepareLibrary() {
  static std::once_flag prepared;
  std::call_once(prepared, [] {
    gsf_init();
    for (const char* domain : {"libgsf", "libgsf:msole"}) {
      g_log_set_handler(domain,
                        static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_RECURSION),
                        ignoreMessage, nullptr);
    }
  });
}

std::optional<CompoundFile> nothingOnError(GError* error) {
  if (error != nullptr) g_error_free(error);
  return std::nullopt;
}

}  // namespace

struct CompoundFile::Parts {
  Held<GsfInput> input;
  Held<GsfInfile> root;
};

CompoundFile::CompoundFile(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
CompoundFile::CompoundFile(CompoundFile&&) noexcept = default;
CompoundFile& CompoundFile::operator=(CompoundFile&&) noexcept = default;
CompoundFile::~CompoundFile() = default;

std::optional<CompoundFile> CompoundFile::open(const std::filesystem::path& path) {
  prepareLibrary();
  GError* error = nullptr;
  Held<GsfInput> input(gsf_input_stdio_new(path.c_str(), &error));
  if (!input) return nothingOnError(error);
  Held<GsfInfile> root(gsf_infile_msole_new(input.get(), &error));
  if (!root) return nothingOnError(error);
  return CompoundFile(std::make_unique<Parts>(Parts{std::move(input), std::move(root)}));
}

std::optional<CompoundFile> CompoundFile::read(std::string_view bytes) {
  prepareLibrary();
  Held<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                            static_cast<gsf_off_t>(bytes.size()), FALSE));
  if (!input) return std::nullopt;
  GError* error = nullptr;
  Held<GsfInfile> root(gsf_infile_msole_new(input.get(), &error));
  if (!root) return nothingOnError(error);
  return CompoundFile(std::make_unique<Parts>(Parts{std::move(input), std::move(root)}));
}

bool CompoundFile::holds(const char* stream) const {
  return Held<GsfInput>(gsf_infile_child_by_name(parts_->root.get(), stream)) != nullptr;
}

std::optional<std::string> CompoundFile::stream(const char* name, std::size_t mostBytes) const {
  Held<GsfInput> child(gsf_infile_child_by_name(parts_->root.get(), name));
  if (!child) return std::nullopt;
  const auto size = gsf_input_size(child.get());
  if (size < 0) return std::nullopt;
  std::string bytes(std::min(mostBytes, static_cast<std::size_t>(size)), '\0');
  if (!bytes.empty() &&
      gsf_input_read(child.get(), bytes.size(), reinterpret_cast<guint8*>(bytes.data())) == nullptr)
    return std::nullopt;
  return bytes;
}

bool startsAsCompoundFile(std::string_view head) {
  return head.starts_with(kSignature);
}

}  // namespace qjbconv::engine
