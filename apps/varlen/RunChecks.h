// Checks of varlen run for reports that would come out wrong without a
// message: template fields that no column, --set or VARLEN.INI value fills,
// &PAGES/&RECORDS without the second parse, a CSV header that is not split
// by its delimiter, data out of group order. Each finding is a warning, or
// with --strict the reason the run fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "varlen/engine/Types.h"

namespace varlen {
class TDataSet;
class TField;
}  // namespace varlen

namespace varlen::cli {

struct TemplateField {
  int level;
  std::string name, expression;
};
// The fields of the first slot's format Name in File; empty when it cannot
// be read (the run then says why).
std::vector<TemplateField> TemplateFields(const std::string& file, const std::string& name);

// The first line of a regular file, at most as long as a CSV record may
// be ("" when it cannot be read, or is no regular file: a pipe's bytes are
// the data's, not to be taken before it is read).
std::string HeaderLine(const std::string& file);
// The hint for a CSV header line without ',' but with ';' or tabs; "".
std::string DelimiterHint(const std::string& header);

// What is wrong before the run, one text per finding. Data may be null;
// setNames are the --set names; csvHeader: check the header read (for
// standard input, whose first line cannot be read ahead); delimiterGiven:
// --delimiter was used; doubleParse, autoSum: those options are on.
std::vector<std::string> CheckBeforeRun(const std::vector<TemplateField>& fields, const TDataSet* data,
                                        bool csvHeader, bool delimiterGiven,
                                        const std::vector<std::string>& setNames, bool doubleParse,
                                        bool autoSum);

// A field warning of the run, one line for every kind:
//   FIELD (level L[, EXPRESSION]): MESSAGE; N values, the first at record R
// and, for the one that ends a --strict run, "..., at record R".
std::string FieldWarningText(const TFieldWarning& warning, bool counted);
// Whether --strict (with "cuts": also cut values) fails on the warning.
bool StrictFailsOn(const TFieldWarning& warning, bool strict, bool strictCuts);

// A set of 64-bit hashes in one flat array (open addressing, linear
// probing, at most half full): 16 bytes a key or less, no node per key.
class HashSet64 {
 public:
  bool Contains(uint64_t hash) const;
  void Insert(uint64_t hash);
  // Empty; a table grown far beyond what it held is given back.
  void Clear();
  size_t Size() const { return count_; }

 private:
  static uint64_t Slot(uint64_t hash) { return hash ? hash : 1; }  // 0 marks a free slot
  void Grow();
  std::vector<uint64_t> slots_;
  size_t count_ = 0;
};

// Watches the group keys record by record: a key value that comes back
// after its group was closed means the data is not sorted by it. A group
// is a key under the same outer keys, so an inner level remembers only the
// keys closed under the current outer group (a key that comes back with
// its outer key is the outer level's finding); the outermost level
// remembers every key it closed.
class GroupOrderCheck {
 public:
  // groups: sum level (1 innermost) and column, as given to --group.
  GroupOrderCheck(const TDataSet& data, const std::vector<std::pair<int, std::string>>& groups);
  // The finding for the current record, "" when none (each group level is
  // reported once).
  std::string Record(int64_t number);

 private:
  struct Group {
    int level;
    std::string column;
    const TField* field;
    std::string current;      // the open group's key
    uint64_t currentHash = 0;
    bool reported = false;
    HashSet64 closed;  // hashes of the keys closed (under the current outer group)
  };
  std::vector<Group> groups_;  // outermost first
  bool started_ = false;
};

}  // namespace varlen::cli
