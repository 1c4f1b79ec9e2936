// Every file of tests/data through every fuzz target, in the normal test build: the targets'
// own entry points, compiled in here under names of their own instead of libFuzzer's. The damaged
// pictures of bad_images/ and the inputs in crashers/ (each one crashed a target once) are the
// reason for this test; the sanitizer build and valgrind run it too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern "C" int brinkmoor_fuzz_image(const uint8_t* data, size_t size);
extern "C" int brinkmoor_fuzz_script(const uint8_t* data, size_t size);
extern "C" int brinkmoor_fuzz_page(const uint8_t* data, size_t size);
extern "C" int brinkmoor_fuzz_settings(const uint8_t* data, size_t size);
extern "C" int brinkmoor_fuzz_font_cache(const uint8_t* data, size_t size);
extern "C" int brinkmoor_fuzz_known_hosts(const uint8_t* data, size_t size);

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  int (*entry)(const uint8_t* data, size_t size);
};

const Target kTargets[] = {
    {"image", brinkmoor_fuzz_image},
    {"script", brinkmoor_fuzz_script},
    {"page", brinkmoor_fuzz_page},
    {"settings", brinkmoor_fuzz_settings},
    {"font_cache", brinkmoor_fuzz_font_cache},
    {"known_hosts", brinkmoor_fuzz_known_hosts},
};

// Paths below tests/data, in a fixed order.
std::vector<std::string> every_data_file() {
  std::vector<std::string> files;
  const fs::path root = test::test_data_path("");
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, EveryTestFileRunsClean) {
  const std::vector<std::string> files = every_data_file();
  // The folders this test is for must be there.
  const auto has = [&](const std::string& prefix) {
    return std::any_of(files.begin(), files.end(),
                       [&](const std::string& f) { return f.starts_with(prefix); });
  };
  ASSERT_TRUE(has("bad_images/"));
  ASSERT_TRUE(has("crashers/"));
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string bytes = test::test_data(file);
    EXPECT_EQ(GetParam().entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace brinkmoor
