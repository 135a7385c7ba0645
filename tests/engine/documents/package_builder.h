// ZIP packages put together in memory for the judge's tests.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace qjbconv::engine::testing_packages {

using Parts = std::vector<std::pair<std::string, std::string>>;

// A ZIP package of these parts, made in memory.
inline std::string package(const Parts& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& [name, bytes] : parts) {
    zip_source_t* part = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    EXPECT_GE(zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  EXPECT_EQ(zip_close(archive), 0);
  zip_stat_t stat;
  zip_source_stat(buffer, &stat);
  std::string made(stat.size, '\0');
  zip_source_open(buffer);
  EXPECT_EQ(zip_source_read(buffer, made.data(), made.size()),
            static_cast<zip_int64_t>(made.size()));
  zip_source_close(buffer);
  zip_source_free(buffer);
  return made;
}

}  // namespace qjbconv::engine::testing_packages
