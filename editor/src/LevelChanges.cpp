/*
 * Keeps the report levels as an editable tree and works out which levels must be inserted, moved
 * or deleted to match it. Reset comes first: it makes a node for each present level with that
 * level as its origin and empties the change list. Add, Delete and Change then alter the nodes,
 * and Plan compares each node's origin with its level and with the levels noted at Reset. Change
 * also records its renamings in changes_, which Plan does not read.
 */
#include "varlen/editor/LevelChanges.h"

#include <algorithm>
#include <cstdio>

#include "varlen/editor/EditorText.h"

namespace varlen::editor {

std::string LevelNodeText(int Level) {
  char n[8];
  std::snprintf(n, sizeof n, "%02d", Level);
  return "(" + std::string(n) + ") " + LevelName(Level);
}

std::string LevelChoiceText(int Level) {
  if (IsSumLevel(Level)) return "    " + LevelName(Level);
  if (Level == 14) return "Page  Footer";
  return LevelName(Level);
}

std::string LevelSortKey(const std::string& NodeText) {
  if (NodeText.size() >= 3 && NodeText[0] == '(') return NodeText.substr(1, 2);
  // As text "031" sorts after "03" and before "04", which places the row of the sum levels between
  // the detail line and the page footer.
  return "031";
}

void CollapseChains(std::vector<TLevelChange>& Changes) {
  for (size_t i = 0; i < Changes.size(); ++i)
    for (size_t j = i + 1; j < Changes.size();) {
      // A change from 2 to 5 followed by one from 5 to 7 becomes a single change from 2 to 7.
      if (Changes[j].Old == Changes[i].New) {
        Changes[i].New = Changes[j].New;
        Changes.erase(Changes.begin() + static_cast<std::ptrdiff_t>(j));
        j = i + 1;  // the new level may continue the chain further on
      } else {
        ++j;
      }
    }
}

void TLevelTree::Reset(const std::vector<int>& Present) {
  present_ = Present;
  nodes_.clear();
  changes_.clear();
  for (int l : Present)
    if (!Has(l)) nodes_.push_back({l, l});
}

bool TLevelTree::Has(int Level) const {
  return std::any_of(nodes_.begin(), nodes_.end(), [&](const TLevelNode& n) { return n.Level == Level; });
}

bool TLevelTree::Add(int Level) {
  if (Level < 0 || Level >= kLevelCount || Has(Level)) return false;
  // Origin -1 marks a level that was not there at Reset, so Plan lists it as an insert.
  nodes_.push_back({Level, -1});
  return true;
}

bool TLevelTree::Delete(int Level) {
  const auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const TLevelNode& n) { return n.Level == Level; });
  if (it == nodes_.end()) return false;
  nodes_.erase(it);
  return true;
}

bool TLevelTree::Change(int From, int To) {
  if (From == To || To < 0 || To >= kLevelCount) return false;
  const auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const TLevelNode& n) { return n.Level == From; });
  if (it == nodes_.end()) return false;
  if (Has(To)) {
    // The target level exists already, so the node is dropped without a recorded change; if it had
    // an origin, Plan lists that as deleted.
    nodes_.erase(it);
    return true;
  }
  it->Level = To;
  changes_.push_back({From, To});
  return true;
}

std::vector<TLevelRow> TLevelTree::Rows() const {
  std::vector<TLevelRow> top;
  std::vector<TLevelRow> sums;
  for (const TLevelNode& n : nodes_) (IsSumLevel(n.Level) ? sums : top).push_back({LevelNodeText(n.Level), n.Level, 0});
  if (!sums.empty()) top.push_back({"SUM Levels", -1, 0});
  const auto byKey = [](const TLevelRow& a, const TLevelRow& b) { return LevelSortKey(a.Text) < LevelSortKey(b.Text); };
  std::sort(top.begin(), top.end(), byKey);
  std::sort(sums.begin(), sums.end(), byKey);
  std::vector<TLevelRow> out;
  for (const TLevelRow& r : top) {
    out.push_back(r);
    // Just the "SUM Levels" row has a negative level, and the sum rows follow it one step deeper.
    if (r.Level >= 0) continue;
    for (TLevelRow s : sums) {
      s.Depth = 1;
      out.push_back(s);
    }
  }
  return out;
}

TLevelPlan TLevelTree::Plan() const {
  TLevelPlan p;
  // Holds the origins that live on. With 2 and 3 present, deleting 2 and changing 3 to 5 gives the
  // move 3 to 5 and the delete 2. A level deleted and added again appears under both deletes and
  // inserts.
  std::vector<int> kept;
  for (const TLevelNode& n : nodes_) {
    if (n.Origin == n.Level) kept.push_back(n.Level);
    else if (n.Origin >= 0) p.Moves.push_back({n.Origin, n.Level}), kept.push_back(n.Origin);
    else p.Inserts.push_back(n.Level);
  }
  for (int l : present_)
    if (std::find(kept.begin(), kept.end(), l) == kept.end()) p.Deletes.push_back(l);
  std::sort(p.Inserts.begin(), p.Inserts.end());
  std::sort(p.Moves.begin(), p.Moves.end(), [](const TLevelChange& a, const TLevelChange& b) { return a.Old < b.Old; });
  return p;
}

}  // namespace varlen::editor
