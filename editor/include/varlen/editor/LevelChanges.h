// The levels manager without its widgets: the tree of levels the user
// builds (each node remembers which section of the text it stands for),
// the change records with their chains collapsed, and the plan that turns
// the differences into moves, inserts and deletions of level sections.
#pragma once

#include <string>
#include <vector>

namespace varlen::editor {

inline constexpr int kLevelCount = 16;
inline constexpr int kFirstSumLevel = 4;
inline constexpr int kLastSumLevel = 13;

inline bool IsSumLevel(int Level) { return Level >= kFirstSumLevel && Level <= kLastSumLevel; }

// "(03) Detail Line".
std::string LevelNodeText(int Level);
// The drop-down's item for a level (sum levels indented by four spaces,
// "Page  Footer" with two).
std::string LevelChoiceText(int Level);
// The sort key of a tree node: "031" for the "SUM Levels" node, else the two
// digits of the level.
std::string LevelSortKey(const std::string& NodeText);

struct TLevelChange {
  int Old = 0;
  int New = 0;
  bool operator==(const TLevelChange&) const = default;
};

// Chains of records merged in order: a record takes over the new level of
// every later record whose old level is its new one, and those go.
void CollapseChains(std::vector<TLevelChange>& Changes);

struct TLevelNode {
  int Level = 0;
  int Origin = -1;  // the level whose section the node carries; -1 for a new one
};

// One row of the tree as shown: a level node or the "SUM Levels" node
// (Level -1), with its depth.
struct TLevelRow {
  std::string Text;
  int Level = -1;
  int Depth = 0;
};

struct TLevelPlan {
  std::vector<TLevelChange> Moves;  // section of Old goes to New
  std::vector<int> Inserts;         // empty sections to add
  std::vector<int> Deletes;         // sections to remove (asked when not empty)
};

class TLevelTree {
 public:
  // Starts afresh from the levels the text holds: nothing from an earlier
  // use (nodes or records) is kept.
  void Reset(const std::vector<int>& Present);
  bool Has(int Level) const;
  // Adds a new level; False when it is there already.
  bool Add(int Level);
  // Deletes a level's node; False when there is none.
  bool Delete(int Level);
  // Renumbers node From to To and records it. Onto a level that has a node
  // the moved node merges into that one (its section then goes), and no
  // record is made. False when From has no node or To equals From.
  bool Change(int From, int To);

  const std::vector<TLevelNode>& Nodes() const { return nodes_; }
  const std::vector<TLevelChange>& Changes() const { return changes_; }
  // Save and Exit: the records' chains collapsed.
  void CollapseChanges() { CollapseChains(changes_); }
  // The rows in the tree's order (sorted by LevelSortKey), sum levels as
  // children of "SUM Levels", which exists while one of them does.
  std::vector<TLevelRow> Rows() const;
  // What Save and Exit does to the text holding the levels of the last Reset.
  TLevelPlan Plan() const;

 private:
  std::vector<int> present_;
  std::vector<TLevelNode> nodes_;
  std::vector<TLevelChange> changes_;
};

}  // namespace varlen::editor
