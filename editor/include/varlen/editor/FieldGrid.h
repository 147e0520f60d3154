// The field grid of the report editor without its widget: rows of a field
// name, its expression and its field code. A placeholder in the editor text
// is connected to the row whose code it carries.
//
// Codes 101..255 connect; 255 is the empty row that ends a freshly filled
// grid, names found in a section get 254, 253, ... one per distinct name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varlen {
class TVarlen;
}

namespace varlen::editor {

struct TFieldRow {
  std::string Name;        // upper case, as typed or found
  std::string Expression;  // without spaces
  int Code = 0;
};

class TFieldGridModel {
 public:
  static constexpr int EmptyRowCode = 255;
  static constexpr int FirstCode = 254;
  static constexpr int LowestCode = 101;
  // How many characters of a name the engine reads back; the grid shows the
  // rest as lost.
  static size_t KeptNameLength();

  static bool IsFieldCode(int Code) { return Code >= LowestCode && Code <= 255; }

  std::vector<TFieldRow> Rows;

  // The row carrying Code, or nullptr.
  const TFieldRow* RowOfCode(int Code) const;
  int RowIndexOfCode(int Code) const;
  // The code of the row named Name (any case, trimmed); 0 when none.
  int CodeOfName(std::string_view Name) const;
  // A code no row carries: one below the smallest code in use above 100
  // (254 when only the empty row is there). 0 when none is left.
  int NewFieldCode() const;
  // Adds a row named Name (unless one has that name) before the empty last
  // row; its code is NewFieldCode. Returns the row's code, or 0 when no
  // code is left (the row is then not added).
  int AddName(std::string_view Name, std::string_view Expression);
  // Empties the grid and gives it its closing empty row.
  void Reset();
  // Removes row Index (later rows move up).
  void DeleteRow(size_t Index);

  // Names found in a loaded report's active format: every distinct name of
  // a field with a width, levels 0..15 in order, with its expression. A
  // name for which no code is left is reported in Lost.
  void CollectFieldNames(TVarlen& Report, std::vector<std::string>* Lost = nullptr);

  // The names longer than the report keeps: KeptNameLength bytes as the
  // file holds them (in UTF-8 with CodePage 0, else a byte a character).
  std::vector<std::string> TooLongNames(int CodePage = 0) const;

  // Whether the grid's name column takes the typed character C at Position
  // of the name: letters, digits and "_", and "&" as the first character;
  // nothing past KeptNameLength.
  static bool AcceptsNameChar(char C, size_t Position);
  // Name reduced to what AcceptsNameChar lets through, upper case.
  static std::string CleanName(std::string_view Name);
};

}  // namespace varlen::editor
