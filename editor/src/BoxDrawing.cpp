/*
 * Converts box-drawing characters in editor lines between Unicode and characters numbered by their
 * code page 437 codes. Both directions go through MapLine, which decodes the UTF-8 text, asks a
 * callback for each character's replacement, encodes the result and shifts the line's placeholders
 * to match. Lines whose Level is 0 or more are left alone. Code 191 needs care in both directions,
 * because after "<" it can also be a marker. Separate lookups choose a box code from the sides on
 * which lines meet.
 */
#include "varlen/editor/BoxDrawing.h"

#include <array>

namespace varlen::editor {
namespace {

// Code page 437, codes 179..218.
constexpr std::array<char32_t, 40> kBox = {
    0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D,  // 179..188
    0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E,  // 189..198
    0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,  // 199..208
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,  // 209..218
};

// Indexed by BoxIndex, where right adds 8, up 4, left 2 and down 1. Right and down give 9, which
// holds 218, the upper left corner.
constexpr std::array<int, 16> kTable = {196, 179, 196, 191, 179, 179, 217, 180,
                                        196, 218, 196, 194, 192, 195, 193, 197};

constexpr int kCorner = 191;

// Code points of a UTF-8 line with the byte offset of each.
std::u32string Decode(const std::string& S, std::vector<size_t>& Offsets) {
  std::u32string out;
  for (size_t i = 0; i < S.size();) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the line is read byte by byte, which keeps the reads below
    // inside the string.
    if (i + n > S.size()) n = 1;
    // The mask strips the length bits from the lead byte. E2 94 82 starts as 2, grows to 0x94 and
    // ends as 0x2502.
    char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(S[i + k]) & 0x3F);
    Offsets.push_back(i);
    out.push_back(cp);
    i += n;
  }
  // The extra entry lets a placeholder that ends at the end of the line be mapped too.
  Offsets.push_back(S.size());
  return out;
}

void Append(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// Whether a "<" at I followed by the marker at I + 1 is a marker the report
// reads: a ">" follows in the line.
bool MarkerAt(const std::u32string& L, size_t Lt) { return L.find(U'>', Lt + 2) != std::u32string::npos; }

// Rewrites a line character by character (Map gives the new character of
// index I, or 0 to keep it) and moves its placeholders with it.
template <typename F>
void MapLine(TEditorLine& Line, F Map) {
  std::vector<size_t> offsets;
  const std::u32string chars = Decode(Line.Text, offsets);
  std::string out;
  // Runs parallel to offsets: the new byte position of each character, plus the end.
  std::vector<size_t> moved(offsets.size());
  for (size_t i = 0; i < chars.size(); ++i) {
    moved[i] = out.size();
    const char32_t m = Map(chars, i);
    Append(out, m ? m : chars[i]);
  }
  moved[chars.size()] = out.size();
  if (out == Line.Text) return;
  const auto newOffset = [&](size_t byte) {
    for (size_t i = 0; i < offsets.size(); ++i)
      if (offsets[i] == byte) return moved[i];
    return out.size();
  };
  for (TPlaceholder& p : Line.Fields) {
    // The end is mapped before Start is overwritten, since it depends on the old Start. Lengths
    // can change: U+2502 takes three bytes and U+00B3 two.
    const size_t end = newOffset(p.Start + p.Length);
    p.Start = newOffset(p.Start);
    p.Length = end - p.Start;
  }
  Line.Text = std::move(out);
}

}  // namespace

// Codes outside the range give 0, which MapLine takes as "keep the character".
char32_t BoxCharOfCode(int Code) { return Code >= 179 && Code <= 218 ? kBox[static_cast<size_t>(Code - 179)] : 0; }

int CodeOfBoxChar(char32_t Char) {
  for (size_t i = 0; i < kBox.size(); ++i)
    if (kBox[i] == Char) return static_cast<int>(i) + 179;
  return 0;
}

int BoxTableCode(int Index) { return Index >= 0 && Index < 16 ? kTable[static_cast<size_t>(Index)] : 0; }

int BoxIndex(bool Right, bool Up, bool Left, bool Down) { return Right * 8 + Up * 4 + Left * 2 + Down; }

void BoxesFromCodePage(TEditorText& Text) {
  for (TEditorLine& line : Text.Lines) {
    if (line.Level >= 0) continue;
    MapLine(line, [](const std::u32string& L, size_t I) -> char32_t {
      const char32_t c = L[I];
      // Read in code page 1252, the bytes 179..218 are U+00B3..U+00DA.
      if (c < 179 || c > 218) return 0;
      // A U+00BF that belongs to a marker stays as it is; elsewhere it becomes the corner U+2510.
      if (c == kCorner && I > 0 && L[I - 1] == U'<' && MarkerAt(L, I - 1)) return 0;
      return BoxCharOfCode(static_cast<int>(c));
    });
  }
}

// Replaced may be null. It receives line numbers counted from 1, skipped lines included, and each
// line at most once.
void BoxesToCodePage(TEditorText& Text, std::vector<int>* Replaced) {
  int number = 0;
  for (TEditorLine& line : Text.Lines) {
    ++number;
    if (line.Level >= 0) continue;
    bool replaced = false;
    MapLine(line, [&](const std::u32string& L, size_t I) -> char32_t {
      const int code = CodeOfBoxChar(L[I]);
      if (!code) return 0;
      // Written as 191 here, the corner would be taken for a marker by BoxesFromCodePage, so "+"
      // stands in and the line is reported.
      if (code == kCorner && I > 0 && L[I - 1] == U'<' && MarkerAt(L, I - 1)) {
        replaced = true;
        return U'+';
      }
      return static_cast<char32_t>(code);
    });
    if (replaced && Replaced) Replaced->push_back(number);
  }
}

}  // namespace varlen::editor
