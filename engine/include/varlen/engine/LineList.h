// EilPlist: a list of text pieces, each with two small numbers, read through
// one cursor. The template loader keeps every level of a template in such
// lists (X = a field's width, Y = its decimals); line production collects
// finished output lines in one (X = the level that produced the line, Y = 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace varlen {

// One piece of text. Z is a spare byte, always 0.
struct EilNode {
  uint8_t X = 0;
  uint8_t Y = 0;
  uint8_t Z = 0;
  std::string Val;
};

// Nodes keep their address for the life of the list (until clear()), so a
// pointer from EilData stays valid while more nodes are added. Long lists
// are freed without recursion. An empty list allocates nothing: a template
// level holds 251 of them, most empty.
class EilPlist {
 public:
  // The text GetVal gives when the cursor is on no node: the character 27,
  // the same that removes an output line.
  static constexpr char EndOfListChar = '\x1b';

  EilPlist() = default;
  EilPlist(EilPlist&&) noexcept = default;
  EilPlist& operator=(EilPlist&&) noexcept = default;

  // Appends a node after the last one; the cursor is then on the new node.
  void Add(uint8_t X, uint8_t Y, std::string_view Val);
  // The same, taking the text over.
  void Take(uint8_t X, uint8_t Y, std::string&& Val);

  // Cursor to the first node (none when the list is empty).
  void First();
  // Cursor to the following node; after the last node, and when the cursor
  // was on no node, it is on no node.
  void Next();
  // True when the cursor is on no node.
  bool EoList() const { return cursor_ >= count(); }

  // The cursor node's text; the one-character string "\x1b" on no node.
  std::string GetVal() const;
  // The cursor node's X or Y; 0 on no node.
  uint8_t GetX() const;
  uint8_t GetY() const;
  // Change the cursor node's X or Y; nothing happens on no node.
  void PutX(uint8_t Value);
  void PutY(uint8_t Value);

  // The cursor node, or nullptr on no node.
  EilNode* EilData();
  const EilNode* EilData() const;

  // Number of nodes.
  size_t count() const { return nodes_ ? nodes_->size() : 0; }
  bool empty() const { return count() == 0; }
  // Frees every node; no cursor.
  void clear();

  // Walks the nodes in order without moving the cursor.
  auto begin() const { return Nodes().begin(); }
  auto end() const { return Nodes().end(); }
  // The nodes to change in place (their texts taken); null with none.
  std::deque<EilNode>* MutableNodes() { return nodes_.get(); }

 private:
  const std::deque<EilNode>& Nodes() const { return nodes_ ? *nodes_ : kNone; }
  static const std::deque<EilNode> kNone;
  std::deque<EilNode>& Grow();

  std::unique_ptr<std::deque<EilNode>> nodes_;  // made at the first Add
  // Index of the cursor node; nodes_.size() (or more) means no node.
  size_t cursor_ = 0;
};

}  // namespace varlen
