#pragma once
// Text inside the program is bytes. Where bytes become glyphs or toolkit strings they are read
// as UTF-8 when they are valid UTF-8, otherwise as Windows-1250 (older pages and settings files).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinkmoor {

bool is_valid_utf8(std::string_view bytes);

// The Unicode code point of a Windows-1250 byte (bytes that the code page leaves undefined map
// to U+FFFD).
char32_t cp1250_to_unicode(unsigned char byte);

// The code points of the text: its UTF-8 sequences when valid, otherwise its Windows-1250 bytes.
std::u32string decode_text(std::string_view bytes);

// The text as UTF-16, as Windows' W calls take it (paths, window text, font names, command
// lines): decoded as decode_text does.
std::u16string to_utf16(std::string_view bytes);

// UTF-16 from the system (a path, a window's text) as UTF-8. An unpaired surrogate, which
// Windows allows in names, becomes U+FFFD.
std::string from_utf16(std::u16string_view text);

// The text in Windows-1250, the code page of the Polish Windows that older copies of the program
// wrote their files in; nullopt when a character has no byte there.
std::optional<std::string> encode_windows1250(std::u16string_view text);

// The text as UTF-8: unchanged when it already is valid UTF-8, otherwise converted from
// Windows-1250.
std::string to_utf8(std::string_view bytes);

// The text with every line end (CR LF, CR or LF) written as LF: the editors' one line break.
std::string normalise_line_breaks(std::string_view text);

// The text as one line: the bytes that end a line in a text file (LF, CR, NUL) left out, as a
// single-line field takes a pasted line break (Enter adds nothing to such a field either).
std::string single_line(std::string_view text);

// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t cp);

// The value of a hexadecimal digit (either letter case), or -1 for any other character.
int hex_digit(char c);

// The bytes with each one that keep refuses written as '%' and two upper-case hex digits.
std::string percent_encode(std::string_view bytes, bool (*keep)(unsigned char));

}  // namespace brinkmoor
