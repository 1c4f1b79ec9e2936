// A leak check in the middle of a run, as libFuzzer makes one between two inputs: after the
// script target has drawn with several faces, with fontconfig's configuration still alive, nothing
// may look lost. The check at a run's end cannot see this, since the configuration is destroyed
// by then. Only a build with LeakSanitizer can check; elsewhere the test skips.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define BRINKMOOR_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRINKMOOR_LEAK_CHECKED 1
#endif
#endif

#ifdef BRINKMOOR_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

extern "C" int brinkmoor_fuzz_script(const uint8_t* data, size_t size);

namespace brinkmoor {
namespace {

TEST(FuzzLeakCheck, NothingLooksLostBetweenScriptInputs) {
#ifndef BRINKMOOR_LEAK_CHECKED
  GTEST_SKIP() << "built without LeakSanitizer";
#else
  // Seeds that change the face, the size and the style, so that fontconfig is set up and asked.
  for (const char* seed : {"styles.txt", "demo_bloodwars.txt", "demo_values.txt", "odd_tags.txt"}) {
    SCOPED_TRACE(seed);
    const std::string bytes = test::test_data(std::string("fuzz_seeds/script/") + seed);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(brinkmoor_fuzz_script(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              0);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "see the leak report above";
  }
#endif
}

}  // namespace
}  // namespace brinkmoor
