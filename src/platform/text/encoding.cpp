/*
 * Converts program text, held as bytes, between UTF-8, Windows-1250 and UTF-16, and provides
 * line-break and percent-encoding helpers. Bytes that pass is_valid_utf8 are read as UTF-8 through
 * utf8_sequence, and any other input is read byte by byte through the Windows-1250 table. So
 * decode_text, to_utf16 and to_utf8 each choose one reading for the whole string, never one per
 * character. encode_windows1250 searches the same table in reverse, and append_utf8 is the UTF-8
 * writer that from_utf16 and to_utf8 share.
 */
#include "platform/text/encoding.h"

#include <algorithm>
#include <iterator>

namespace brinkmoor {
namespace {

// Windows-1250, bytes 0x80 to 0xFF.
constexpr char16_t kCp1250High[128] = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// Length of the UTF-8 sequence starting at i, or 0 when it is not a valid sequence.
size_t utf8_sequence(std::string_view s, size_t i, char32_t* cp) {
  // The caller must pass i < s.size(), because s[i] is read without a check.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t len;
  char32_t v;
  // Lead bytes 0xC0 and 0xC1 could only start an overlong two-byte form, so the two-byte range
  // starts at 0xC2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    v = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    v = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    v = b0 & 0x07;
  } else {
    // Continuation bytes 0x80 to 0xBF and bytes 0xF5 and up never start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the string is refused here, so the loop below never reads
  // past the end.
  if (i + len > s.size()) return 0;
  // Each continuation byte adds six bits. For E2 82 AC, v goes 0x02, then 0x82, then 0x20AC, and 3
  // is returned.
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF))
    return 0;
  *cp = v;
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  char32_t cp = 0;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = utf8_sequence(bytes, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

char32_t cp1250_to_unicode(unsigned char byte) {
  // ASCII bytes are their own code points, and only the high half goes through the table.
  return byte < 0x80 ? char32_t{byte} : char32_t{kCp1250High[byte - 0x80]};
}

std::u32string decode_text(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  // Validating first gives the whole string one encoding. It also means utf8_sequence never
  // returns 0 in the loop below, which would stop i from advancing.
  if (is_valid_utf8(bytes)) {
    char32_t cp = 0;
    for (size_t i = 0; i < bytes.size();) {
      i += utf8_sequence(bytes, i, &cp);
      out.push_back(cp);
    }
  } else {
    for (unsigned char b : bytes) out.push_back(cp1250_to_unicode(b));
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Two-byte example: U+00E9 gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string normalise_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // A CR followed by LF counts as one break, because the LF after the CR is skipped. So
      // "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string single_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '\n' && c != '\r' && c != '\0') out.push_back(c);
  }
  return out;
}

std::u16string to_utf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (const char32_t cp : decode_text(bytes)) {
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      // A code point past the BMP is split into a pair. U+1F600 less 0x10000 is 0xF600, which
      // gives 0xD83D from its top ten bits and 0xDE00 from its low ten bits.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

std::string from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate is joined only with a low surrogate right after it. The pair D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and i then skips the low half.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::optional<std::string> encode_windows1250(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const char16_t* const end = std::end(kCp1250High);
    // The byte is 0x80 plus the index of the first table entry equal to c, found by a linear
    // search of the 128 entries.
    const char16_t* const at = std::find(std::begin(kCp1250High), end, c);
    // U+FFFD stands for the bytes the code page leaves undefined: it has no byte of its own.
    if (at == end || c == 0xFFFD) return std::nullopt;
    out.push_back(static_cast<char>(0x80 + (at - std::begin(kCp1250High))));
  }
  return out;
}

std::string to_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // This is only a starting capacity. Each byte of 0x80 or above becomes more than one UTF-8 byte,
  // and append_utf8 grows the string as needed.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (unsigned char b : bytes) append_utf8(out, cp1250_to_unicode(b));
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// keep is called once per byte and must not be null.
std::string percent_encode(std::string_view bytes, bool (*keep)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high nibble comes first, so byte 0x2F is written as "%2F".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace brinkmoor
