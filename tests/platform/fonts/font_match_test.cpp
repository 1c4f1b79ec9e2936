// Which face a face name and style stand for, as each system decides: fontconfig on Linux; on
// Windows the registry's font list and, for names it does not hold, GDI's own choice. The faces
// of the test's own (renamed copies of installed fonts, one of them a collection) are installed
// where the system looks for them: a fontconfig configuration of their own, the user's font list
// in the registry, or GDI alone.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fonts/font.h"
#include "platform/fonts/font_faces.h"
#include "platform/fonts/font_match.h"
#include "support/font_bytes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;

// --- font files made by the test -----------------------------------------------------------

uint32_t be32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}
uint16_t be16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) << 8 |
                               static_cast<unsigned char>(b[at + 1]));
}
void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
std::string utf16be(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  return out;
}

void replace_all(std::string& text, size_t begin, size_t end, const std::string& from,
                 const std::string& to) {
  for (size_t at = text.find(from, begin); at != std::string::npos && at + from.size() <= end;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// A font file whose names say `to` where they said `from`: in UTF-16 in the Windows records, in
// ASCII (ascii_to) in the Macintosh ones. The names keep their lengths, so the name table keeps
// its layout (its checksum goes stale, which nothing checks).
std::string renamed(std::string font, const std::u16string& from, const std::u16string& to,
                    const std::string& ascii_from, const std::string& ascii_to) {
  EXPECT_EQ(from.size(), to.size());
  EXPECT_EQ(ascii_from.size(), ascii_to.size());
  for (size_t i = 0, tables = be16(font, 4); i < tables; ++i) {
    const size_t record = 12 + 16 * i;
    if (font.compare(record, 4, "name") != 0) continue;
    const size_t begin = be32(font, record + 8), end = begin + be32(font, record + 12);
    replace_all(font, begin, end, utf16be(from), utf16be(to));
    replace_all(font, begin, end, ascii_from, ascii_to);
    return font;
  }
  ADD_FAILURE() << "no name table";
  return font;
}

// A TrueType collection of the fonts, in order: each font's tables stay as they are, at offsets
// counted from the collection's start.
std::string collection(const std::vector<std::string>& fonts) {
  std::string out = "ttcf";
  out += std::string("\x00\x01\x00\x00", 4);
  out += std::string(4 + 4 * fonts.size(), '\0');
  put32(out, 8, static_cast<uint32_t>(fonts.size()));
  for (size_t f = 0; f < fonts.size(); ++f) {
    out.resize((out.size() + 3) & ~size_t{3}, '\0');
    const uint32_t start = static_cast<uint32_t>(out.size());
    put32(out, 12 + 4 * f, start);
    std::string font = fonts[f];
    for (size_t i = 0, tables = be16(font, 4); i < tables; ++i)
      put32(font, 12 + 16 * i + 8, be32(font, 12 + 16 * i + 8) + start);
    out += font;
  }
  return out;
}

std::string installed_font(const char* name) {
  auto font = Font::load(FontSpec{name, 10, false, false});
  EXPECT_TRUE(font) << name;
  return font ? test::face_file_bytes(*font) : std::string();
}

// The collection of two faces of the test's own: "Brinkmoor Alpha" (Liberation Sans) first,
// "Brinkmoor Omega" (Liberation Mono) second.
std::string brinkmoor_collection() {
  return collection({renamed(installed_font("Liberation Sans"), u"Liberation Sans",
                             u"Brinkmoor Alpha", "Liberation Sans", "Brinkmoor Alpha"),
                     renamed(installed_font("Liberation Mono"), u"Liberation Mono",
                             u"Brinkmoor Omega", "Liberation Mono", "Brinkmoor Omega")});
}

// A face named in Polish letters (Liberation Sans underneath).
const std::u16string kPolishName = u"Za\u017C\u00F3\u0142\u0107 Groteska";
std::string polish_font() {
  return renamed(installed_font("Liberation Sans"), u"Liberation Sans", kPolishName,
                 "Liberation Sans", "Zazolc Groteska");
}

// --- what a loaded font is -----------------------------------------------------------------

// The face's full name from its Windows name records.
std::u16string full_name(const Font& font) {
  const FT_Face face = font.impl().face->file->face;
  for (FT_UInt i = 0, n = FT_Get_Sfnt_Name_Count(face); i < n; ++i) {
    FT_SfntName record;
    if (FT_Get_Sfnt_Name(face, i, &record) != 0 || record.platform_id != TT_PLATFORM_MICROSOFT ||
        record.name_id != TT_NAME_ID_FULL_NAME)
      continue;
    std::u16string text;
    for (FT_UInt b = 0; b + 1 < record.string_len; b += 2)
      text.push_back(static_cast<char16_t>(record.string[b] << 8 | record.string[b + 1]));
    return text;
  }
  return {};
}

std::string utf8(const std::u16string& text) {
  const std::u8string u8 = fs::path(text).u8string();
  return std::string(u8.begin(), u8.end());
}

// --- fonts installed for a test ------------------------------------------------------------

// How the system is told of a test's fonts. Linux has one way, fontconfig's configuration; on
// Windows a font is either in the user's font list (by full path, or by file name in Windows' own
// font folder) or known to GDI alone.
enum class Way { Listed, ListedInFontsFolder, GdiOnly };

std::string way_name(Way way) {
  switch (way) {
    case Way::Listed:
      return "listed";
    case Way::ListedInFontsFolder:
      return "listed in the fonts folder";
    case Way::GdiOnly:
      return "known to GDI only";
  }
  return {};
}

std::vector<Way> ways() {
#ifdef _WIN32
  return {Way::Listed, Way::ListedInFontsFolder, Way::GdiOnly};
#else
  return {Way::Listed};
#endif
}

// The test's fonts, installed for as long as the object lives; face resolution starts afresh
// with them, and again without them at the end.
class OwnFonts {
 public:
  explicit OwnFonts(Way way) : way_(way) {}
  ~OwnFonts() {
    // The faces loaded from the files let go of them first.
    restart_face_resolution(std::nullopt);
#ifdef _WIN32
    for (HANDLE handle : gdi_fonts_) RemoveFontMemResourceEx(handle);
    if (list_ != nullptr) {
      for (const std::u16string& value : listed_values_)
        RegDeleteValueW(list_, reinterpret_cast<const wchar_t*>(value.c_str()));
      RegCloseKey(list_);
    }
    std::error_code ignored;
    for (const fs::path& file : files_outside_) fs::remove(file, ignored);
    restart_face_resolution(std::nullopt);
#endif
  }
  OwnFonts(const OwnFonts&) = delete;
  OwnFonts& operator=(const OwnFonts&) = delete;

  // Installs a font file under the file name; list_name is its entry in Windows' font list
  // ("Arial Bold", "Cambria & Cambria Math"). False where the system will not have it (Windows'
  // font folder can be written only by administrators).
  bool add(const fs::path& file_name, const std::string& bytes, const std::u16string& list_name) {
#ifdef _WIN32
    if (way_ == Way::GdiOnly) {
      DWORD faces = 0;
      HANDLE handle = AddFontMemResourceEx(const_cast<char*>(bytes.data()),
                                           static_cast<DWORD>(bytes.size()), nullptr, &faces);
      if (handle == nullptr) return false;
      gdi_fonts_.push_back(handle);
      return true;
    }
    fs::path file = dir_.path() / file_name;
    if (way_ == Way::ListedInFontsFolder) {
      wchar_t windows[MAX_PATH];
      const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
      if (length == 0 || length >= MAX_PATH) return false;
      file = fs::path(std::wstring(windows, length)) / "Fonts" / file_name;
    }
    fs::create_directories(file.parent_path());
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out.flush()) return false;
    }
    if (way_ == Way::ListedInFontsFolder) files_outside_.push_back(file);
    if (list_ == nullptr &&
        RegCreateKeyExW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &list_, nullptr) != ERROR_SUCCESS) {
      list_ = nullptr;
      return false;
    }
    const std::u16string value = list_name + u" (TrueType)";
    const std::wstring data =
        way_ == Way::ListedInFontsFolder ? file_name.wstring() : file.wstring();
    if (RegSetValueExW(list_, reinterpret_cast<const wchar_t*>(value.c_str()), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
      return false;
    listed_values_.push_back(value);
    return true;
#else
    (void)list_name;
    const fs::path file = dir_.path() / "fonts" / file_name;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
#endif
  }

  // Face resolution as a run that starts now finds it: on Linux with only the test's fonts.
  void start() {
#ifndef _WIN32
    const fs::path config = dir_.path() / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                             "<fontconfig>\n  <dir>"
                          << (dir_.path() / "fonts").string() << "</dir>\n  <cachedir>"
                          << (dir_.path() / "fccache").string() << "</cachedir>\n</fontconfig>\n";
    config_.emplace("FONTCONFIG_FILE", config.string());
#endif
    restart_face_resolution(std::string());
  }

  const test::TempDir& dir() const {
    return dir_;
  }

 private:
  Way way_;
  test::TempDir dir_;
#ifdef _WIN32
  HKEY list_ = nullptr;
  std::vector<std::u16string> listed_values_;
  std::vector<HANDLE> gdi_fonts_;
  std::vector<fs::path> files_outside_;
#else
  std::optional<test::ScopedEnv> config_;
#endif
};

// Where the answer came from, as far as the program can tell: a file of this name, or the bytes
// GDI handed over.
void expect_source(const Font& font, Way way, const fs::path& file_name) {
  if (way == Way::GdiOnly) {
    EXPECT_EQ(font.file().rfind("gdi:", 0), 0u) << font.file();
    EXPECT_TRUE(font.impl().face->file->data);
  } else {
    EXPECT_EQ(fs::path(std::u8string(font.file().begin(), font.file().end())).filename(),
              file_name);
    EXPECT_FALSE(font.impl().face->file->data);
  }
}

// --- the cases -----------------------------------------------------------------------------

// Installed families by face name and style: on Windows (Wine lists the same files as Linux's
// fontconfig) from the registry's font list, never through GDI's copy.
TEST(FaceMatch, InstalledFacesInEachStyleAreTheirOwnFiles) {
  restart_face_resolution(std::string());
  struct Case {
    FontSpec spec;
    const char* file;
    const char* style;
  };
  const Case cases[] = {
      {{"Liberation Serif", 10, true, false}, "LiberationSerif-Bold.ttf", "Bold"},
      {{"Liberation Serif", 10, true, true}, "LiberationSerif-BoldItalic.ttf", "Bold Italic"},
      {{"liberation serif", 10, false, true}, "LiberationSerif-Italic.ttf", "Italic"},
      {{"Liberation Mono", 10, false, false}, "LiberationMono-Regular.ttf", "Regular"},
      {{"DejaVu Sans", 10, false, true}, "DejaVuSans-Oblique.ttf", "Oblique"},
      {{"DejaVu Sans", 10, true, true}, "DejaVuSans-BoldOblique.ttf", "Bold Oblique"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto font = Font::load(c.spec);
    ASSERT_TRUE(font);
    expect_source(*font, Way::Listed, c.file);
    EXPECT_EQ(std::string(font->impl().face->file->face->style_name), c.style);
    EXPECT_FALSE(font->impl().face->embolden);
    EXPECT_FALSE(font->impl().face->transform);
  }
}

// The Windows core fonts that scripts name get their metric twins where the system lacks them:
// fontconfig's aliases on Linux, GDI's replacements under Wine (scripts/wine-run sets the two
// that Wine lacks); Windows itself has the fonts.
TEST(FaceMatch, WindowsCoreFontsGetTheirMetricTwins) {
  restart_face_resolution(std::string());
  const std::pair<const char*, const char*> twins[] = {{"Arial", "Liberation Sans"},
                                                       {"Times New Roman", "Liberation Serif"},
                                                       {"Courier New", "Liberation Mono"}};
  for (const auto& [name, twin] : twins) {
    for (const bool bold : {false, true}) {
      auto font = Font::load(FontSpec{name, 10, bold, false});
      ASSERT_TRUE(font);
      const FT_Face face = font->impl().face->file->face;
      EXPECT_TRUE(std::string(face->family_name) == twin || std::string(face->family_name) == name)
          << name << ": " << face->family_name;
      EXPECT_EQ(std::string(face->style_name), bold ? "Bold" : "Regular") << name;
    }
  }
}

// A face without the style asked for is emboldened and slanted as fontconfig does it, on both
// systems: D050000L (Dingbats) has one upright face of regular weight, Z003 one italic face of
// medium weight.
TEST(FaceMatch, AFaceWithoutTheStyleIsEmboldenedOrSlantedAsOnLinux) {
  restart_face_resolution(std::string());
  struct Case {
    FontSpec spec;
    bool embolden;
    bool transform;
  };
  const Case cases[] = {
      {{"D050000L", 10, false, false}, false, false}, {{"D050000L", 10, true, false}, true, false},
      {{"D050000L", 10, false, true}, false, true},   {{"D050000L", 10, true, true}, true, true},
      {{"Z003", 10, false, true}, false, false},      {{"Z003", 10, true, false}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec.name + (c.spec.bold ? " bold" : "") + (c.spec.italic ? " italic" : ""));
    auto font = Font::load(c.spec);
    ASSERT_TRUE(font);
    const SizedFace& face = *font->impl().face;
    ASSERT_EQ(std::string(face.file->face->family_name), c.spec.name);
    EXPECT_EQ(face.embolden, c.embolden);
    EXPECT_EQ(face.transform, c.transform);
    if (c.transform) {
      // A shear of 0.2 in 16.16 fixed point.
      EXPECT_EQ(face.matrix.xx, 0x10000);
      EXPECT_EQ(face.matrix.xy, 13107);
      EXPECT_EQ(face.matrix.yx, 0);
      EXPECT_EQ(face.matrix.yy, 0x10000);
    }
  }
}

// In a collection the face of the name asked is drawn, not the first. Windows' list names the
// collection's faces in one entry, here in the other order than the file holds them: the face's
// own name decides, not its place in the entry.
TEST(FaceMatch, ACollectionGivesTheFaceNamed) {
  const std::string fonts = brinkmoor_collection();
  for (const Way way : ways()) {
    SCOPED_TRACE(way_name(way));
    OwnFonts own(way);
    if (!own.add("brinkmoor.ttc", fonts, u"Brinkmoor Omega & Brinkmoor Alpha")) {
      EXPECT_EQ(way, Way::ListedInFontsFolder) << "the font could not be installed";
      continue;  // Windows' font folder is the administrators'
    }
    own.start();
    struct Case {
      const char* name;
      int index;
    };
    for (const Case c : {Case{"Brinkmoor Omega", 1}, Case{"Brinkmoor Alpha", 0}}) {
      SCOPED_TRACE(c.name);
      auto font = Font::load(FontSpec{c.name, 10, false, false});
      ASSERT_TRUE(font);
      EXPECT_EQ(utf8(full_name(*font)), c.name);
      EXPECT_EQ(font->impl().face->index, c.index);
      expect_source(*font, way, "brinkmoor.ttc");
    }
  }
}

// A face name in Windows-1250 bytes (as scripts written on Windows hold them) or in UTF-8 finds
// the face of that name, here from a file in a folder of Polish letters.
TEST(FaceMatch, ANameInWindows1250FindsItsFace) {
  const std::string font_file = polish_font();
  const fs::path file_name =
      fs::path(u"Za\u017C\u00F3\u0142\u0107") / fs::path(u"czcionka-\u017C.ttf");
  for (const Way way : ways()) {
    SCOPED_TRACE(way_name(way));
    OwnFonts own(way);
    if (!own.add(way == Way::ListedInFontsFolder ? file_name.filename() : file_name, font_file,
                 kPolishName)) {
      EXPECT_EQ(way, Way::ListedInFontsFolder) << "the font could not be installed";
      continue;
    }
    own.start();
    for (const std::string& name : {std::string("Za\xBF\xF3\xB3\xE6 Groteska"),
                                    std::string("Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 Groteska")}) {
      auto font = Font::load(FontSpec{name, 10, false, false});
      ASSERT_TRUE(font);
      EXPECT_EQ(full_name(*font), kPolishName);
      EXPECT_GT(font->advance_width(std::string("\xB3\xF3\xBF")), 0);
      expect_source(*font, way, file_name.filename());
    }
  }
}

// A name that no font has gets the system's stand-in (fontconfig's default face; on Windows what
// GDI gives, Liberation Sans under Wine), one face for every such name, whose bytes are held once.
TEST(FaceMatch, UnknownNamesShareTheSystemsStandIn) {
  restart_face_resolution(std::string());
  auto first = Font::load(FontSpec{"No Such Face At All", 10, true, false});
  ASSERT_TRUE(first);
  EXPECT_GT(first->advance_width(std::string("abc")), 0);
  for (const std::string& name :
       {std::string("Brinkmoor Nowhere"), std::string("\xFF\xFE\x80"), std::string(40, 'Q')}) {
    auto font = Font::load(FontSpec{name, 10, true, false});
    ASSERT_TRUE(font);
    EXPECT_EQ(font->file(), first->file());
    EXPECT_EQ(font->impl().face->index, first->impl().face->index);
    EXPECT_EQ(font->impl().face->file->data, first->impl().face->file->data);
  }
#ifdef _WIN32
  EXPECT_EQ(first->file().rfind("gdi:", 0), 0u) << first->file();
#endif
}

}  // namespace
}  // namespace brinkmoor
