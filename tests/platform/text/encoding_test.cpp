// Text as Windows' W calls take it and give it back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text/encoding.h"

namespace brinkmoor {
namespace {

TEST(Utf16, BytesAreReadAsUtf8WhenValidElseAsWindows1250) {
  struct Case {
    std::string bytes;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"ust.txt", u"ust.txt"},
      {"Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", u"Zażółć"},  // UTF-8
      {"Za\xBF\xF3\xB3\xE6", u"Zażółć"},                  // the same in Windows-1250
      {"\xF0\x9F\x98\x80", u"\U0001F600"},                // a surrogate pair
      {"\x81", u"\uFFFD"},  // a byte that Windows-1250 leaves undefined
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_utf16(c.bytes), c.utf16) << c.bytes;
    // What comes back from the system is UTF-8.
    EXPECT_EQ(from_utf16(c.utf16), to_utf8(c.bytes)) << c.bytes;
  }
}

TEST(Utf16, UnpairedSurrogatesFromTheSystemBecomeReplacementCharacters) {
  EXPECT_EQ(from_utf16(std::u16string{u'a', char16_t{0xD800}, u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(from_utf16(std::u16string{char16_t{0xDC00}}), "\xEF\xBF\xBD");
}

TEST(Windows1250, TextWithBytesInTheCodePageIsEncodedAndOtherTextIsNot) {
  EXPECT_EQ(encode_windows1250(u"Zażółć gęślą jaźń"),
            std::optional<std::string>("Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1"));
  EXPECT_EQ(encode_windows1250(u"tło.png"), std::optional<std::string>("t\xB3o.png"));
  EXPECT_EQ(encode_windows1250(u""), std::optional<std::string>(""));
  EXPECT_EQ(encode_windows1250(u"Жук"), std::nullopt);
  // U+FFFD stands for the bytes the code page leaves undefined; it has none of its own.
  EXPECT_EQ(encode_windows1250(u"\uFFFD"), std::nullopt);
}

}  // namespace
}  // namespace brinkmoor
