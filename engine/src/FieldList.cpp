// tRNAMEList: entries in a vector, a flat hash table from upper-case name to
// the first entry of that name, and a (level, number) table holding each
// field's first entry or its link. Values live in one arena with a slot per
// (level, number); ClrVAL only advances a generation stamp, so emptying all
// values is O(1) and the arena keeps its memory for the next record.
#include "varlen/engine/FieldList.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "varlen/engine/ShortCopy.h"
#include "varlen/engine/StrUtils.h"

namespace varlen {

namespace {

// Compact only when retired bytes are both plenty and the larger part.
constexpr size_t CompactThreshold = 64 * 1024;

std::string storedExpression(std::string_view expr) {
  std::string lower = lowerCaseAscii(trimBlanks(expr));
  std::string r;
  r.reserve(lower.size() + 8);
  for (char c : lower) {
    if (c == '*') r += ' ';
    r += c;
  }
  return r;
}

char upperAscii(char c) { return static_cast<unsigned char>(c - 'a') < 26 ? static_cast<char>(c - 32) : c; }

uint64_t mix(uint64_t h, uint64_t w) {
  h = (h ^ w) * 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 31);
}

}  // namespace

uint64_t tRNAMEList::hashName(std::string_view UpperName) {
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ UpperName.size();
  const char* p = UpperName.data();
  size_t n = UpperName.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix(h, w);
  }
  if (n > 0) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = mix(h, w);
  }
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 32);
}

size_t tRNAMEList::probe(std::string_view UpperName, uint64_t Hash) const {
  const size_t mask = names_.size() - 1;
  for (size_t i = Hash & mask;; i = (i + 1) & mask) {
    const NameSlot& s = names_[i];
    if (s.entry < 0) return i;
    if (s.hash == Hash && entries_[static_cast<size_t>(s.entry)].name == UpperName) return i;
  }
}

void tRNAMEList::growNames() {
  std::vector<NameSlot> old(names_.empty() ? 64 : names_.size() * 2);
  old.swap(names_);
  for (const NameSlot& s : old)
    if (s.entry >= 0) names_[probe(entries_[static_cast<size_t>(s.entry)].name, s.hash)] = s;
}

namespace {
// Each list numbers its stored values from a base of its own, so that a
// stamp kept from one list (a report's run before, its previous field
// list) never matches a value of another.
uint64_t NextStampBase() {
  static std::atomic<uint64_t> next{0};
  return next.fetch_add(uint64_t{1} << 40, std::memory_order_relaxed);
}
// Layouts are numbered across all lists for the same reason.
uint64_t NextLayout() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

tRNAMEList::tRNAMEList() : changes_(NextStampBase()), layout_(NextLayout()) {}
tRNAMEList::~tRNAMEList() = default;

bool tRNAMEList::AddName(int Level, int Number, std::string_view Definition) {
  current_ = -1;
  if (!validField(Level, Number)) return false;
  layout_ = NextLayout();
  if (dir_.empty()) dir_.resize(SlotCount);
  levels_ |= 1u << Level;

  size_t eq = Definition.find('=');
  std::string name = upperCaseAscii(trimBlanks(Definition.substr(0, eq)));
  const int slot = slotOf(Level, Number);

  const uint64_t hash = hashName(name);
  if (!name.empty() && !names_.empty()) {
    const NameSlot& s = names_[probe(name, hash)];
    if (s.entry >= 0) {
      const Entry& found = entries_[static_cast<size_t>(s.entry)];
      if (found.level != Level || found.number != Number) {
        // The first link given to a field is the one it keeps.
        if (dir_[static_cast<size_t>(slot)].link < 0)
          dir_[static_cast<size_t>(slot)].link = static_cast<int16_t>(slotOf(found.level, found.number));
        return true;
      }
    }
  }

  Entry e;
  e.level = static_cast<uint8_t>(Level);
  e.number = static_cast<uint8_t>(Number);
  e.hasExpression = eq != std::string_view::npos;
  if (e.hasExpression) e.expression = storedExpression(Definition.substr(eq + 1));
  e.name = std::move(name);
  const auto index = static_cast<int32_t>(entries_.size());
  if (dir_[static_cast<size_t>(slot)].entry < 0) dir_[static_cast<size_t>(slot)].entry = index;
  entries_.push_back(std::move(e));
  const std::string& stored = entries_.back().name;
  if (!stored.empty()) {
    if ((nameCount_ + 1) * 2 > names_.size()) growNames();
    NameSlot& s = names_[probe(stored, hash)];
    if (s.entry < 0) {  // a repeat for the same field stays unfound
      s = NameSlot{hash, index};
      ++nameCount_;
    }
  }
  return true;
}

int32_t tRNAMEList::findEntry(std::string_view Name) const {
  if (nameCount_ == 0) return -1;
  std::string_view t = trimBlanks(Name);
  // Field names are short: upper-case them on the stack, not in key_.
  char buffer[64];
  std::string_view key;
  if (t.size() <= sizeof buffer) {
    for (size_t i = 0; i < t.size(); ++i) buffer[i] = upperAscii(t[i]);
    key = std::string_view(buffer, t.size());
  } else {
    key_.resize(t.size());
    std::transform(t.begin(), t.end(), key_.begin(), upperAscii);
    key = key_;
  }
  return names_[probe(key, hashName(key))].entry;
}

bool tRNAMEList::lookUp(std::string_view Name, int& Level, int& Number) const {
  const int32_t found = findEntry(Name);
  if (found < 0) return false;
  const Entry& e = entries_[static_cast<size_t>(found)];
  Level = e.level;
  Number = e.number;
  return true;
}

bool tRNAMEList::FindByName(std::string_view Name, int& Level, int& Number) {
  current_ = findEntry(Name);
  if (current_ < 0) return false;
  const Entry& e = entries_[static_cast<size_t>(current_)];
  Level = e.level;
  Number = e.number;
  return true;
}

bool tRNAMEList::FindByName(std::string_view Name) {
  int level = 0;
  int number = 0;
  return FindByName(Name, level, number);
}

bool tRNAMEList::selectEntry(int32_t Entry, std::string_view UpperName) {
  if (Entry < 0 || static_cast<size_t>(Entry) >= entries_.size() || entries_[static_cast<size_t>(Entry)].name != UpperName)
    return FindByName(UpperName);
  current_ = Entry;
  return true;
}

void tRNAMEList::ClrVAL() {
  current_ = -1;
  arenaUsed_ = 0;
  retired_ = 0;
  if (++generation_ == 0) {
    // The stamp wrapped: make every old stamp stale for certain.
    for (ValueSlot& v : values_) v.stamp = 0;
    generation_ = 1;
  }
}

void tRNAMEList::ClrREK() {
  current_ = -1;
  layout_ = NextLayout();
  entries_.clear();
  names_.clear();
  nameCount_ = 0;
  dir_.clear();
  levels_ = 0;
}

void tRNAMEList::clear() {
  ClrVAL();
  ClrREK();
}


inline const tRNAMEList::ValueSlot* tRNAMEList::liveValue(int slot) const {
  if (slot < 0 || values_.empty()) return nullptr;
  const ValueSlot& v = values_[static_cast<size_t>(slot)];
  return v.stamp == generation_ ? &v : nullptr;
}

std::string tRNAMEList::GetAsString() {
  const ValueSlot* v = liveValue(currentSlot());
  if (!v) return std::string();
  return arena_.substr(v->offset, v->length);
}

std::string_view tRNAMEList::valueView() const {
  const ValueSlot* v = liveValue(currentSlot());
  if (!v) return {};
  return std::string_view(arena_).substr(v->offset, v->length);
}

std::string tRNAMEList::GetAsName() {
  if (current_ < 0) return "*";
  // The name as a 20-character window cut before its first "*": a name that
  // holds "*" reads back up to it, one of 20 or more characters as empty.
  const std::string& name = entries_[static_cast<size_t>(current_)].name;
  size_t star = name.find('*');
  if (star != std::string::npos && star <= MaxNameLength) return name.substr(0, star);
  return name.size() <= MaxNameLength ? name : std::string();
}

bool tRNAMEList::hasExpression() const {
  return current_ >= 0 && entries_[static_cast<size_t>(current_)].hasExpression;
}

std::string tRNAMEList::GetAsExpression() {
  if (current_ < 0) return "*";
  const Entry& e = entries_[static_cast<size_t>(current_)];
  if (!e.hasExpression) return std::string();
  // Read name "*=" expression "||" through a window of ExpressionWindow
  // characters: the expression is what lies between the first "*=" and the
  // next "||" inside it.
  std::string window = e.name;
  window += "*=";
  window += e.expression;
  window += "||";
  if (window.size() > ExpressionWindow) window.resize(ExpressionWindow);
  size_t star = window.find('*');
  if (star == std::string::npos || star + 1 >= window.size() || window[star + 1] != '=') return std::string();
  size_t bars = window.find("||", star + 2);
  if (bars == std::string::npos) return std::string();
  return window.substr(star + 2, bars - star - 2);
}

int tRNAMEList::GetAsNumber() { return current_ < 0 ? 0 : entries_[static_cast<size_t>(current_)].number; }

void tRNAMEList::SetAsString(std::string_view Value) { store(currentSlot(), Value, false); }

void tRNAMEList::setAsText(std::string_view Value) { store(currentSlot(), Value, true); }

bool tRNAMEList::valueIsText() const {
  const ValueSlot* v = liveValue(currentSlot());
  return v && v->text;
}

void tRNAMEList::store(int slot, std::string_view Value, bool Text, bool PlainAscii) {
  if (slot < 0) return;
  if (values_.empty()) values_.resize(SlotCount);
  ValueSlot& v = values_[static_cast<size_t>(slot)];
  const bool live = v.stamp == generation_;
  if (live && Value.size() + 2 < v.capacity) {
    Value.copy(arena_.data() + v.offset, Value.size());
    v.length = static_cast<uint32_t>(Value.size());
    v.text = Text;
    v.plainAscii = PlainAscii;
    v.change = ++changes_;
    return;
  }
  if (Value.size() > std::numeric_limits<uint32_t>::max() - arenaUsed_)
    throw std::length_error("tRNAMEList: field values exceed 4 GiB");
  if (live) {
    retired_ += v.capacity;
  } else {
    v.stamp = generation_;
  }
  v.offset = static_cast<uint32_t>(arenaUsed_);
  v.capacity = static_cast<uint32_t>(Value.size());
  v.length = v.capacity;
  v.text = Text;
  v.plainAscii = PlainAscii;
  v.change = ++changes_;
  // The arena grows in steps and is written in place: a value of the list
  // itself (valueView) is read again where the growth moved it.
  const size_t need = arenaUsed_ + Value.size();
  if (need > arena_.size()) {
    const auto base = reinterpret_cast<uintptr_t>(arena_.data());
    const auto at = reinterpret_cast<uintptr_t>(Value.data());
    const bool inside = at >= base && at < base + arena_.size();
    arena_.resize(std::max(need, arena_.size() * 2 + 256));
    if (inside) Value = std::string_view(arena_.data() + (at - base), Value.size());
  }
  detail::CopyShort(arena_.data() + arenaUsed_, Value.data(), Value.size());
  arenaUsed_ = need;
  if (retired_ >= CompactThreshold && retired_ * 2 > arenaUsed_) compactValues();
}

void tRNAMEList::compactValues() {
  std::string packed;
  packed.reserve(arenaUsed_ - retired_);
  // Rare (retired space must outweigh the live values): every slot looked at.
  for (ValueSlot& v : values_) {
    if (v.stamp != generation_) continue;
    const auto offset = static_cast<uint32_t>(packed.size());
    packed.append(arena_, v.offset, v.capacity);
    v.offset = offset;
  }
  arena_.swap(packed);
  arenaUsed_ = arena_.size();
  retired_ = 0;
}

void tRNAMEList::SetAsURL(std::string_view Value) {
  std::string tag;
  tag.reserve(Value.size() * 2 + 14);
  tag += "<A href=";
  tag += Value;
  tag += '>';
  tag += Value;
  tag += "</A>";
  SetAsString(tag);
}

std::string tRNAMEList::GetAsURL() {
  static constexpr std::string_view Open = "<A href=";
  std::string v = GetAsString();
  size_t p = v.find(Open);
  if (p == std::string::npos) return v;
  p += Open.size();
  size_t q = v.find('>', p);
  return v.substr(p, q == std::string::npos ? std::string::npos : q - p);
}

int tRNAMEList::currentLevel() const { return current_ < 0 ? -1 : entries_[static_cast<size_t>(current_)].level; }

bool tRNAMEList::contains(int Level, int Number) const {
  if (dir_.empty() || !validField(Level, Number)) return false;
  const DirSlot& d = dir_[static_cast<size_t>(slotOf(Level, Number))];
  return d.entry >= 0 || d.link >= 0;
}

std::vector<int> tRNAMEList::numbersOfLevel(int Level) const {
  std::vector<int> r;
  if (dir_.empty() || Level < 0 || Level > MaxLevel || (levels_ >> Level & 1u) == 0) return r;
  // The level's slots in one pass: a run asks for every level.
  const DirSlot* d = &dir_[static_cast<size_t>(slotOf(Level, 0))];
  for (int n = 1; n <= MaxFieldNumber; ++n)
    if (d[n].entry >= 0 || d[n].link >= 0) r.push_back(n);
  return r;
}

}  // namespace varlen
