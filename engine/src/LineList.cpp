// EilPlist on a deque: appending never moves existing nodes, the cursor is an
// index, and freeing a long list is a flat loop rather than a chain of
// destructors.
#include "varlen/engine/LineList.h"

namespace varlen {

const std::deque<EilNode> EilPlist::kNone;

std::deque<EilNode>& EilPlist::Grow() {
  if (!nodes_) nodes_ = std::make_unique<std::deque<EilNode>>();
  return *nodes_;
}

void EilPlist::Add(uint8_t X, uint8_t Y, std::string_view Val) {
  EilNode& n = Grow().emplace_back();
  n.X = X;
  n.Y = Y;
  n.Val.assign(Val);
  cursor_ = nodes_->size() - 1;
}

void EilPlist::Take(uint8_t X, uint8_t Y, std::string&& Val) {
  EilNode& n = Grow().emplace_back();
  n.X = X;
  n.Y = Y;
  n.Val = std::move(Val);
  cursor_ = nodes_->size() - 1;
}

void EilPlist::First() { cursor_ = 0; }

void EilPlist::Next() {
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

EilNode* EilPlist::EilData() { return cursor_ < count() ? &(*nodes_)[cursor_] : nullptr; }

const EilNode* EilPlist::EilData() const { return cursor_ < count() ? &(*nodes_)[cursor_] : nullptr; }

// Keeps the deque's first block, so a list reused for every record does not
// allocate again.
void EilPlist::clear() {
  if (nodes_) nodes_->clear();
  cursor_ = 0;
}

}  // namespace varlen
