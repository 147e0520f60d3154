// The plan of one template level, made once per load at its first
// production: the constant text between its fields merged into pieces that
// end where a line ends, and per field what fitting its value needs. A line
// is then made by appending pieces and fitted values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varlen::detail {

struct PlanPiece {
  std::string text;
  bool endsLine = false;  // holds a carriage return (only its last node can)
  bool skip = false;      // holds the character that removes its line
};

struct PlanField {
  int number = 0;
  int width = 0;
  int decimals = 0;
  bool ampersand = false;  // a second-parse field ("&" name): made by GetValue
  bool condition = false;  // "@IF": its line is written only when its value is a number not 0
  std::string pattern;     // the run shown without values or for the second parse
  size_t pieceEnd = 0;     // the pieces after it end here
  int valueSlot = -1;      // where the field list keeps its value, in layout
  std::string name;        // upper case
  int mask = -1;           // its number format in the report's list, -1 none
};

struct LevelPlan {
  std::vector<PlanPiece> pieces;
  size_t leadEnd = 0;  // pieces before the first field
  size_t lineSize = 0;  // room a line of it takes, about
  std::vector<PlanField> fields;
  uint64_t layout = 0;  // the field list's layout the value slots are of
  uint64_t masksEpoch = 0;  // the report's number formats the masks are of
};

}  // namespace varlen::detail
