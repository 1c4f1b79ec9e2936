// Which font file a face name and style stand for on Windows, found as Windows finds it: first
// the registry's list of installed fonts, by face name and style ("Arial Bold (TrueType)"), then
// GDI's own font mapping, which knows substitutes, fonts installed in other ways and what stands
// in for a name that no font has. FreeType then draws from that file exactly as on Linux, so that
// the same font file gives the same pixels on both systems.
#include <windows.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fonts/font_faces.h"
#include "platform/fonts/font_match.h"
#include "platform/text/encoding.h"

namespace brinkmoor {

namespace {

// Answers kept in memory for the run; a script with more names than this starts over.
constexpr size_t kMaxMatches = 4096;
// The registry's font lists, read once a run: entries beyond this many are not looked at (a
// Windows installation lists a few hundred).
constexpr size_t kMaxListedFonts = 16384;
// The longest value name and path the lists hold that are read (the registry's own limits).
constexpr DWORD kMaxValueNameChars = 16383;
constexpr DWORD kMaxValueDataChars = 32767;
// The font bytes that this run's answers from GDI may hold between them. Answers are forgotten
// beyond it, and the faces in use keep their own bytes.
constexpr size_t kMaxHeldFontBytes = size_t{256} << 20;
// The em height of the font GDI is asked for: a scalable face does not depend on it.
constexpr int kProbeHeight = 16;

// fontconfig's synthetic styles, which Linux draws with: emboldening for a face of weight medium
// (500) or less when bold is asked, and this shear of 0.2 when italic is asked of an upright
// face. 0.2 in 16.16 fixed point, cut as fontconfig's answer is read on Linux.
constexpr int kSyntheticBoldMaxWeight = 500;
constexpr int64_t kSyntheticShear = 13107;

constexpr wchar_t kFontListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// GetFontData's table tags: the four bytes read as a little-endian number.
constexpr DWORD table_tag(const char (&name)[5]) {
  return static_cast<DWORD>(static_cast<unsigned char>(name[0])) |
         static_cast<DWORD>(static_cast<unsigned char>(name[1])) << 8 |
         static_cast<DWORD>(static_cast<unsigned char>(name[2])) << 16 |
         static_cast<DWORD>(static_cast<unsigned char>(name[3])) << 24;
}
constexpr DWORD kCollectionTag = table_tag("ttcf");
constexpr DWORD kNameTableTag = table_tag("name");

const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

bool same_name(std::u16string_view a, std::u16string_view b) {
  // GDI matches face names without regard to case.
  return a.size() == b.size() &&
         (a.empty() || CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()),
                                            static_cast<int>(a.size()),
                                            reinterpret_cast<const wchar_t*>(b.data()),
                                            static_cast<int>(b.size()), TRUE) == CSTR_EQUAL);
}

bool ends_with_name(std::u16string_view text, std::u16string_view end) {
  return text.size() >= end.size() && same_name(text.substr(text.size() - end.size()), end);
}

// One face of the registry's font list: "Arial Bold" from "Arial Bold (TrueType)", or each of
// "Cambria" and "Cambria Math" from "Cambria & Cambria Math (TrueType)", with the file.
struct ListedFace {
  std::u16string name;
  int position = 0;  // its place in the entry, which is its place in a collection
  std::string file;  // UTF-8
};

std::u16string windows_fonts_folder() {
  std::vector<wchar_t> folder(MAX_PATH + 1);
  UINT length = GetWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  if (length >= folder.size()) {
    folder.resize(length + 1);
    length = GetWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  }
  if (length == 0 || length >= folder.size()) return u"C:\\Windows\\Fonts";
  return std::u16string(reinterpret_cast<const char16_t*>(folder.data()), length) + u"\\Fonts";
}

// The file an entry's value names: a full path (the user's own fonts), or a name in Windows' font
// folder (the fonts installed for everyone).
std::u16string listed_file(std::u16string value, DWORD type, const std::u16string& fonts_folder) {
  if (type == REG_EXPAND_SZ) {
    std::vector<wchar_t> expanded(kMaxValueDataChars + 1);
    const DWORD length = ExpandEnvironmentStringsW(wide(value), expanded.data(),
                                                   static_cast<DWORD>(expanded.size()));
    if (length == 0 || length > expanded.size()) return {};
    value.assign(reinterpret_cast<const char16_t*>(expanded.data()), length - 1);
  }
  if (value.empty()) return {};
  const bool absolute =
      (value.size() >= 2 && value[1] == u':') || value[0] == u'\\' || value[0] == u'/';
  return absolute ? value : fonts_folder + u"\\" + value;
}

// Adds the faces of one registry key's font list. Only the outline fonts count, which the list
// marks "(TrueType)" or "(OpenType)": the others are Windows' old bitmap and stroke fonts.
void read_font_list(HKEY root, const std::u16string& fonts_folder, std::vector<ListedFace>& faces) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, kFontListKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  std::vector<wchar_t> name(kMaxValueNameChars + 1);
  std::vector<wchar_t> data(kMaxValueDataChars + 1);
  for (DWORD i = 0; faces.size() < kMaxListedFonts; ++i) {
    DWORD name_chars = static_cast<DWORD>(name.size());
    DWORD data_bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    const LSTATUS status = RegEnumValueW(key, i, name.data(), &name_chars, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data.data()), &data_bytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    std::u16string entry(reinterpret_cast<const char16_t*>(name.data()), name_chars);
    std::u16string value(reinterpret_cast<const char16_t*>(data.data()),
                         data_bytes / sizeof(wchar_t));
    value = value.substr(0, value.find(u'\0'));
    bool outline = false;
    for (std::u16string_view mark : {u" (TrueType)", u" (OpenType)"}) {
      if (ends_with_name(entry, mark)) {
        entry.resize(entry.size() - mark.size());
        outline = true;
        break;
      }
    }
    if (!outline) continue;
    const std::u16string file = listed_file(std::move(value), type, fonts_folder);
    if (file.empty()) continue;
    const std::string utf8_file = from_utf16(file);
    int position = 0;
    for (size_t start = 0; start <= entry.size() && faces.size() < kMaxListedFonts; ++position) {
      size_t end = entry.find(u" & ", start);
      if (end == std::u16string::npos) end = entry.size();
      if (end > start)
        faces.push_back(ListedFace{entry.substr(start, end - start), position, utf8_file});
      start = end + 3;
    }
  }
  RegCloseKey(key);
}

// The names a face of the asked style has in the font list, after the family's name.
std::vector<std::u16string_view> style_names(const FaceQuery& query) {
  if (query.bold && query.italic) return {u" Bold Italic", u" Bold Oblique"};
  if (query.bold) return {u" Bold"};
  if (query.italic) return {u" Italic", u" Oblique"};
  return {u"", u" Regular"};
}

// A name record's text, as UTF-16 (the Windows platform's records are UTF-16BE).
std::u16string name_record_text(const FT_SfntName& record) {
  std::u16string text;
  for (FT_UInt i = 0; i + 1 < record.string_len; i += 2)
    text.push_back(static_cast<char16_t>(record.string[i] << 8 | record.string[i + 1]));
  return text;
}

// Whether the face's full name, in any language of its Windows name records, is this one.
bool has_full_name(FT_Face face, std::u16string_view name) {
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName record;
    if (FT_Get_Sfnt_Name(face, i, &record) != 0) continue;
    if (record.platform_id == TT_PLATFORM_MICROSOFT && record.name_id == TT_NAME_ID_FULL_NAME &&
        same_name(name_record_text(record), name))
      return true;
  }
  return false;
}

// The face's name table as it stands in the file.
std::string name_table(FT_Face face) {
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face, TTAG_name, 0, nullptr, &length) != 0 || length == 0) return {};
  std::string table(length, '\0');
  if (FT_Load_Sfnt_Table(face, TTAG_name, 0, reinterpret_cast<FT_Byte*>(table.data()), &length) !=
      0)
    return {};
  return table;
}

// The synthetic styles a face needs for the style asked, by fontconfig's rule (see
// ResolvedFace): its weight from its OS/2 table, else from its style flags.
void set_synthetic_style(FT_Face face, const FaceQuery& query, ResolvedFace& resolved) {
  int weight = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700 : 400;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWeightClass != 0)
    // A few fonts give the weight in ninths (1-9), as the first TrueType fonts did.
    weight = os2->usWeightClass < 10 ? os2->usWeightClass * 100 : os2->usWeightClass;
  resolved.embolden = query.bold && weight <= kSyntheticBoldMaxWeight;
  resolved.transform = query.italic && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
  if (resolved.transform) {
    resolved.matrix[0] = 0x10000;
    resolved.matrix[1] = kSyntheticShear;
    resolved.matrix[2] = 0;
    resolved.matrix[3] = 0x10000;
  }
}

// 64-bit FNV-1a: tells apart the font files that GDI hands over as bytes.
uint64_t fingerprint(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

// A device context with a font selected, released at the end of the scope.
class SelectedFont {
 public:
  explicit SelectedFont(const LOGFONTW& logfont)
      : dc_(CreateCompatibleDC(nullptr)), font_(CreateFontIndirectW(&logfont)) {
    if (dc_ != nullptr && font_ != nullptr) old_ = SelectObject(dc_, font_);
  }
  ~SelectedFont() {
    if (old_ != nullptr) SelectObject(dc_, old_);
    if (font_ != nullptr) DeleteObject(font_);
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;

  bool selected() const { return old_ != nullptr && old_ != HGDI_ERROR; }

  // A table of the selected font (table 0: its whole file), or nullopt when GDI has none.
  std::optional<std::string> table(DWORD tag) const {
    const DWORD size = GetFontData(dc_, tag, 0, nullptr, 0);
    if (size == GDI_ERROR || size == 0 || size > kMaxFontFileBytes) return std::nullopt;
    std::string bytes(size, '\0');
    if (GetFontData(dc_, tag, 0, bytes.data(), size) != size) return std::nullopt;
    return bytes;
  }

 private:
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// The run's font list, its answers so far, and the font bytes that GDI handed over.
class Matcher {
 public:
  static Matcher& get() {
    static Matcher matcher;
    return matcher;
  }

  std::optional<FaceMatch> match(const FaceQuery& query) {
    auto it = matches_.find(query);
    if (it != matches_.end()) return it->second;
    std::optional<ResolvedFace> face = from_font_list(query);
    if (!face) face = from_gdi(query);
    std::optional<FaceMatch> m;
    if (face) m = FaceMatch{std::move(*face), false};
    if (matches_.size() >= kMaxMatches || held_bytes() > kMaxHeldFontBytes) matches_.clear();
    matches_.insert_or_assign(query, m);
    return m;
  }

  void forget_answers() { matches_.clear(); }

  void restart() {
    matches_.clear();
    listed_.clear();
    listed_read_ = false;
    handed_over_.clear();
  }

 private:
  struct FaceQueryHash {
    size_t operator()(const FaceQuery& q) const {
      return std::hash<std::string>()(q.name) ^ (q.bold ? 0x9e3779b9u : 0u) ^
             (q.italic ? 0x7f4a7c15u : 0u);
    }
  };

  Matcher() : library_(std::make_shared<FreeTypeLibrary>()) {}

  const std::vector<ListedFace>& listed() {
    if (!listed_read_) {
      listed_read_ = true;
      const std::u16string fonts_folder = windows_fonts_folder();
      // The fonts installed for everyone, then the user's own.
      read_font_list(HKEY_LOCAL_MACHINE, fonts_folder, listed_);
      read_font_list(HKEY_CURRENT_USER, fonts_folder, listed_);
    }
    return listed_;
  }

  // The listed face of the asked name and style whose file opens as that face.
  std::optional<ResolvedFace> from_font_list(const FaceQuery& query) {
    const std::u16string family = to_utf16(query.name);
    for (std::u16string_view style : style_names(query)) {
      const std::u16string name = family + std::u16string(style);
      for (const ListedFace& listed_face : listed()) {
        if (!same_name(listed_face.name, name)) continue;
        std::optional<ResolvedFace> face = face_in_file(listed_face, query);
        if (face) return face;
      }
    }
    return std::nullopt;
  }

  // A listed face in its file: in a collection, the face of that full name, else the face at the
  // name's place in the entry.
  std::optional<ResolvedFace> face_in_file(const ListedFace& listed_face, const FaceQuery& query) {
    std::shared_ptr<FaceFile> first = FaceFile::open(library_, listed_face.file, nullptr, 0);
    if (!first) return std::nullopt;
    const FT_Long faces = first->face->num_faces;
    std::shared_ptr<FaceFile> chosen;
    int index = 0;
    for (FT_Long i = 0; i < faces && !chosen; ++i) {
      std::shared_ptr<FaceFile> candidate =
          i == 0 ? first : FaceFile::open(library_, listed_face.file, nullptr, static_cast<int>(i));
      if (candidate && has_full_name(candidate->face, listed_face.name)) {
        chosen = candidate;
        index = static_cast<int>(i);
      }
    }
    if (!chosen) {
      index = listed_face.position < faces ? listed_face.position : 0;
      chosen = index == 0 ? first : FaceFile::open(library_, listed_face.file, nullptr, index);
      if (!chosen) return std::nullopt;
    }
    ResolvedFace face;
    face.file = listed_face.file;
    face.index = index;
    set_synthetic_style(chosen->face, query, face);
    return face;
  }

  // GDI's choice for the name and style, handed over as the bytes of its file (of the whole
  // collection, for a face in one), and the face in it whose name table is the one GDI chose.
  std::optional<ResolvedFace> from_gdi(const FaceQuery& query) {
    LOGFONTW logfont{};
    logfont.lfHeight = -kProbeHeight;
    logfont.lfWeight = query.bold ? FW_BOLD : FW_NORMAL;
    logfont.lfItalic = query.italic ? TRUE : FALSE;
    logfont.lfCharSet = DEFAULT_CHARSET;
    // FreeType draws outlines only: bitmap and stroke fonts are never chosen.
    logfont.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    logfont.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    logfont.lfQuality = DEFAULT_QUALITY;
    logfont.lfPitchAndFamily = DEFAULT_PITCH;
    // A name of kMaxFaceNameBytes bytes takes at most as many UTF-16 units, within LF_FACESIZE.
    const std::u16string name = to_utf16(query.name).substr(0, LF_FACESIZE - 1);
    name.copy(reinterpret_cast<char16_t*>(logfont.lfFaceName), name.size());

    std::optional<std::string> bytes;
    std::optional<std::string> chosen_names;
    {
      const SelectedFont font(logfont);
      if (!font.selected()) return std::nullopt;
      bytes = font.table(kCollectionTag);
      if (!bytes) bytes = font.table(0);
      chosen_names = font.table(kNameTableTag);
    }
    if (!bytes) return std::nullopt;

    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(fingerprint(*bytes)));
    const std::shared_ptr<const std::string> data =
        shared_bytes(hash, std::make_shared<const std::string>(std::move(*bytes)));
    std::shared_ptr<FaceFile> first = FaceFile::open(library_, {}, data, 0);
    if (!first) return std::nullopt;
    // In a collection, the face whose name table is the one GDI chose (the first, when GDI
    // shows none).
    std::shared_ptr<FaceFile> chosen = first;
    int index = 0;
    const FT_Long faces = first->face->num_faces;
    if (faces > 1 && chosen_names && name_table(first->face) != *chosen_names) {
      for (FT_Long i = 1; i < faces; ++i) {
        std::shared_ptr<FaceFile> candidate =
            FaceFile::open(library_, {}, data, static_cast<int>(i));
        if (candidate && name_table(candidate->face) == *chosen_names) {
          chosen = std::move(candidate);
          index = static_cast<int>(i);
          break;
        }
      }
    }

    ResolvedFace face;
    face.file = std::string("gdi:") +
                (chosen->face->family_name != nullptr ? chosen->face->family_name : "") + "#" +
                hash;
    face.data = data;
    face.index = index;
    set_synthetic_style(chosen->face, query, face);
    return face;
  }

  // The same font file handed over for several names is held once.
  std::shared_ptr<const std::string> shared_bytes(const std::string& identity,
                                                  std::shared_ptr<const std::string> data) {
    for (auto it = handed_over_.begin(); it != handed_over_.end();)
      it = it->second.expired() ? handed_over_.erase(it) : std::next(it);
    auto found = handed_over_.find(identity);
    if (found != handed_over_.end()) {
      if (std::shared_ptr<const std::string> held = found->second.lock()) return held;
    }
    handed_over_[identity] = data;
    return data;
  }

  size_t held_bytes() const {
    size_t total = 0;
    for (const auto& [identity, bytes] : handed_over_)
      if (std::shared_ptr<const std::string> held = bytes.lock()) total += held->size();
    return total;
  }

  std::shared_ptr<FreeTypeLibrary> library_;
  std::vector<ListedFace> listed_;
  bool listed_read_ = false;
  std::unordered_map<FaceQuery, std::optional<FaceMatch>, FaceQueryHash> matches_;
  std::map<std::string, std::weak_ptr<const std::string>> handed_over_;
};

}  // namespace

std::optional<FaceMatch> match_face(const FaceQuery& query, bool) {
  // Nothing is remembered from an earlier run, so there is no remembered answer to pass over.
  return Matcher::get().match(query);
}

void forget_face_matches() {
  Matcher::get().forget_answers();
}

FaceResolutionCounters face_resolution_counters() {
  return {};
}

void restart_face_resolution(std::optional<std::string>) {
  forget_loaded_faces();
  Matcher::get().restart();
}

}  // namespace brinkmoor
