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
#include <vector>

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
//
// The run's lines go in packed: one text and where each line ends, no node
// and no string per line. A list holds packed lines only while it has no
// nodes; Add and Take extend whichever it holds, and every call that looks
// at nodes makes them from the packed lines first.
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
  bool EoList() const {
    Unpack();
    return cursor_ >= count();
  }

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

  // Number of nodes (packed lines count as theirs).
  size_t count() const { return (nodes_ ? nodes_->size() : 0) + (packed_ ? packed_->lines.size() : 0); }
  bool empty() const { return count() == 0; }
  // Frees every node; no cursor. Keeps the deque's first block and the
  // packed text's room, so a list reused for every record does not
  // allocate again.
  void clear() {
    if (nodes_) nodes_->clear();
    if (packed_) {
      packed_->text.clear();
      packed_->lines.clear();
    }
    cursor_ = 0;
  }

  // Walks the nodes in order without moving the cursor.
  auto begin() const { return Nodes().begin(); }
  auto end() const { return Nodes().end(); }
  // The nodes to change in place (their texts taken); null with none.
  std::deque<EilNode>* MutableNodes() {
    Unpack();
    return nodes_.get();
  }

  // Packed lines: line i is text from the end of line i - 1 to its own end.
  struct PackedLine {
    size_t end = 0;
    uint8_t X = 0;
    uint8_t Y = 0;
  };
  struct Packed {
    std::string text;
    std::vector<PackedLine> lines;
    std::string_view Line(size_t i) const {
      const size_t from = i == 0 ? 0 : lines[i - 1].end;
      return std::string_view(text).substr(from, lines[i].end - from);
    }
  };
  // The packed lines to append to, their text cut after the last line (a
  // line begun and not ended is gone); null while the list holds nodes.
  // A line is added by appending its text and then its end to lines.
  Packed* Packing();
  // The packed lines, null when there are none (the list is empty or holds
  // nodes).
  const Packed* PackedLines() const { return packed_ && !packed_->lines.empty() ? packed_.get() : nullptr; }

 private:
  const std::deque<EilNode>& Nodes() const {
    Unpack();
    return nodes_ ? *nodes_ : kNone;
  }
  static const std::deque<EilNode> kNone;
  std::deque<EilNode>& Grow();
  // Packed lines into nodes, in their order; the cursor on the last.
  void Unpack() const {
    if (packed_ && !packed_->lines.empty()) MakeNodes();
  }
  void MakeNodes() const;

  // Made at the first Add. Mutable: looking at the nodes makes them.
  mutable std::unique_ptr<std::deque<EilNode>> nodes_;
  mutable std::unique_ptr<Packed> packed_;  // made at the first Packing
  // Index of the cursor node; nodes_.size() (or more) means no node.
  mutable size_t cursor_ = 0;
};

}  // namespace varlen
