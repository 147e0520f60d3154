// Read-only initialisation files: sections in square brackets, key=value
// entries, one a line; and where the report engine's VARLEN.INI is found.
//
// The whole file is read when the object is made and never again: a later
// change of the file shows in the next TIniFile. The object is immutable
// after that, so one may be read from several threads at once.
//
// The format, as read here:
//  - Lines end at LF, CR LF or a lone CR; a UTF-8 byte-order mark at the
//    start is skipped; blanks (space, tab) around section names, keys and
//    values are dropped, other bytes (a form feed, for instance) are kept.
//  - "[name]" starts a section; text after the "]" is ignored; a "[" line
//    without "]" is ignored. Sections of the same name are one section, their
//    entries in file order.
//  - An entry is a line with "=": the key before the first "=", the value
//    after it. Lines without "=", with an empty key, starting with ";", or
//    before the first section are not entries.
//  - Section names and keys match without regard to ASCII letter case; the
//    first entry of a key wins; values keep their case and their bytes.
//  - Every byte is allowed (NUL included). A line is taken up to
//    kMaxLineLength bytes, the rest of it is dropped (never read as a line of
//    its own); at most kMaxFileSize bytes of a file are read.
// An absent or unreadable file, and anything that is not a regular file (a
// directory, a FIFO, a device), reads as an empty file: no error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varlen {

using TStringList = std::vector<std::string>;

class TIniFile {
 public:
  static constexpr size_t kMaxLineLength = 4096;
  static constexpr size_t kMaxFileSize = 1024 * 1024;

  explicit TIniFile(std::string FileName);
  // Reads Text as the contents of a file named FileName (for tests, fuzzing).
  static TIniFile FromText(std::string_view Text, std::string FileName = {});

  const std::string& FileName() const { return fileName_; }

  // The value of the first entry of Ident in Section, or Default when there
  // is none. A present but empty value gives "". A value enclosed in a pair
  // of double or single quotes is given without them.
  std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const;
  // ReadString read as a whole number: optional sign and decimal digits, or
  // hexadecimal after "$" or "0x"; Default when absent, not a number or out
  // of the int range.
  int ReadInteger(std::string_view Section, std::string_view Ident, int Default) const;
  // The keys of the section's entries, in file order, repeats included
  // (so that they pair by position with ReadSectionValues); empty when the
  // section is absent.
  TStringList ReadSection(std::string_view Section) const;
  // The section's entries as "key=value", in file order, repeats included.
  TStringList ReadSectionValues(std::string_view Section) const;
  // The section names, each once, in the order of their first header.
  TStringList ReadSections() const;
  bool SectionExists(std::string_view Section) const;

 private:
  struct Entry {
    std::string Key;
    std::string Value;
  };
  struct Section {
    std::string Name;
    std::vector<Entry> Entries;
  };

  TIniFile() = default;
  void Parse(std::string_view text);
  const Section* Find(std::string_view name) const;

  std::string fileName_;
  std::vector<Section> sections_;
};

// The configuration file to read: $VARLEN_INI when set and not empty;
// otherwise the per-user file ($XDG_CONFIG_HOME, or ~/.config, then
// varlen/VARLEN.INI) when it exists; otherwise /etc/varlen/VARLEN.INI
// (whether it exists or not).
std::string FindVarlenIni();

}  // namespace varlen
