// EilPlist on a deque: appending never moves existing nodes, the cursor is an
// index, and freeing a long list is a flat loop rather than a chain of
// destructors.
#include "varlen/engine/LineList.h"

namespace varlen {

// Holds the lines either packed, as one shared text with an end offset per line, or as nodes with
// a cursor. Packing is open only while there are no nodes. Moving the cursor or reaching a node
// through it calls Unpack first, so code that only appends can stay packed.
const std::deque<EilNode> EilPlist::kNone;

std::deque<EilNode>& EilPlist::Grow() {
  if (!nodes_) nodes_ = std::make_unique<std::deque<EilNode>>();
  return *nodes_;
}

void EilPlist::Add(uint8_t X, uint8_t Y, std::string_view Val) {
  if (PackedLines()) {
    Packed& p = *Packing();
    p.text.append(Val);
    // The end offset alone bounds a line, which starts where the previous one ends: "abc" then
    // "de" store 3 and 5.
    p.lines.push_back(PackedLine{p.text.size(), X, Y});
    return;
  }
  EilNode& n = Grow().emplace_back();
  n.X = X;
  n.Y = Y;
  n.Val.assign(Val);
  cursor_ = nodes_->size() - 1;
}

void EilPlist::Take(uint8_t X, uint8_t Y, std::string&& Val) {
  if (PackedLines()) {
    Add(X, Y, Val);
    return;
  }
  EilNode& n = Grow().emplace_back();
  n.X = X;
  n.Y = Y;
  n.Val = std::move(Val);
  cursor_ = nodes_->size() - 1;
}

EilPlist::Packed* EilPlist::Packing() {
  // Null tells the caller to add nodes instead; packed lines beside existing nodes would lose
  // their order.
  if (nodes_ && !nodes_->empty()) return nullptr;
  if (!packed_) packed_ = std::make_unique<Packed>();
  // Drops text appended without a line record: with ends 3 and 5, a 9-byte text is cut to 5.
  packed_->text.resize(packed_->lines.empty() ? 0 : packed_->lines.back().end);
  return packed_.get();
}

void EilPlist::MakeNodes() const {
  if (!nodes_) nodes_ = std::make_unique<std::deque<EilNode>>();
  for (size_t i = 0; i < packed_->lines.size(); ++i) {
    EilNode& n = nodes_->emplace_back();
    n.X = packed_->lines[i].X;
    n.Y = packed_->lines[i].Y;
    n.Val.assign(packed_->Line(i));
  }
  packed_->lines.clear();
  packed_->text.clear();
  // Leaves the cursor on the last line, as adding nodes one by one does.
  cursor_ = nodes_->size() - 1;
}

void EilPlist::First() {
  Unpack();
  cursor_ = 0;
}

void EilPlist::Next() {
  Unpack();
  // Stops at count(), one past the last node, where EilData gives null.
  if (cursor_ < count()) ++cursor_;
}

std::string EilPlist::GetVal() const {
  const EilNode* n = EilData();
  return n ? n->Val : std::string(1, EndOfListChar);
}

uint8_t EilPlist::GetX() const {
  const EilNode* n = EilData();
  return n ? n->X : 0;
}

uint8_t EilPlist::GetY() const {
  const EilNode* n = EilData();
  return n ? n->Y : 0;
}

void EilPlist::PutX(uint8_t Value) {
  if (EilNode* n = EilData()) n->X = Value;
}

void EilPlist::PutY(uint8_t Value) {
  if (EilNode* n = EilData()) n->Y = Value;
}

EilNode* EilPlist::EilData() {
  Unpack();
  return cursor_ < count() ? &(*nodes_)[cursor_] : nullptr; }

const EilNode* EilPlist::EilData() const {
  Unpack();
  return cursor_ < count() ? &(*nodes_)[cursor_] : nullptr; }

}  // namespace varlen
