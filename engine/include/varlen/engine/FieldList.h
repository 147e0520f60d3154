// tRNAMEList: the field directory of one loaded format and the current values
// of its fields. A field is the pair (level 0..15, number 1..250); its name is
// a second key, matched without regard to ASCII case. Several fields with one
// name share one value: the later ones are links to the first.
//
// Workload: the run clears all values once per produced level, then finds
// every field of the level by name or number and reads or writes its value,
// for every record. Lookups are a hash of the upper-case name and a table
// indexed by (level, number); values live in one byte arena that ClrVAL
// empties without freeing, so a steady run allocates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "varlen/engine/ShortCopy.h"
#include "varlen/platform/Component.h"

namespace varlen {

class tRNAMEList : public TObject {
 public:
  static constexpr int MaxLevel = 15;
  // A level holds at most this many fields, numbered from 1.
  static constexpr int MaxFieldNumber = 250;
  // GetAsName returns names of at most this many characters; longer names
  // are stored and found but read back as empty.
  static constexpr size_t MaxNameLength = 19;
  // GetAsExpression returns an expression only when name + "*=" +
  // expression + "||" fit in this many characters.
  static constexpr size_t ExpressionWindow = 271;

  tRNAMEList();
  ~tRNAMEList() override;
  tRNAMEList(const tRNAMEList&) = delete;
  tRNAMEList& operator=(const tRNAMEList&) = delete;

  std::string ClassName() const override { return "tRNAMEList"; }

  // Adds field (Level, Number) from a definition "name" or "name=expression".
  // The name is trimmed of blanks and upper-cased; the expression is trimmed,
  // lower-cased, and gets a space before every "*". When another field
  // (another level or number) already carries the name, this field becomes a
  // link to it: it reads and writes that field's value, and its own
  // expression is dropped. A blank name always gets an entry of its own and is
  // never found by name or linked to. Giving the same field the same name
  // again adds a second entry that searches never find. Afterwards no field is
  // current. Returns false, changing nothing, for a level outside 0..15 or a
  // number outside 1..250.
  bool AddName(int Level, int Number, std::string_view Definition);

  // Makes the field named Name (trimmed, any case) current and gives its level
  // and number. Not found (also for a blank name): false, no field current,
  // Level and Number unchanged.
  bool FindByName(std::string_view Name, int& Level, int& Number);
  bool FindByName(std::string_view Name);
  // FindByName that leaves the current field where it is.
  bool lookUp(std::string_view Name, int& Level, int& Number) const;
  // The entry FindByName made current (-1: none), and making the same one
  // current again by it, without the name's look-up; FindByName(UpperName)
  // when Entry is no longer an entry of that name.
  int32_t currentEntry() const { return current_; }
  bool selectEntry(int32_t Entry, std::string_view UpperName);

  // Makes field (Level, Number) current, or the field it links to. False, and
  // no field current, when there is no such field.
  bool FindByNumber(int Level, int Number) {
    current_ = -1;
    if (dir_.empty() || !validField(Level, Number)) return false;
    const DirSlot* d = &dir_[static_cast<size_t>(slotOf(Level, Number))];
    if (d->link >= 0) d = &dir_[static_cast<size_t>(d->link)];
    current_ = d->entry;
    return current_ >= 0;
  }

  // Empties every value; no field is current.
  void ClrVAL();
  // Empties the directory and the links; no field is current. Values stay,
  // held by (level, number).
  void ClrREK();

  // The current field's value; empty with no current field.
  virtual std::string GetAsString();
  // The current field's name (see MaxNameLength); "*" with no current field.
  virtual std::string GetAsName();
  // For a value stored by SetAsURL: the link target, the text between
  // "<A href=" and the next ">" (up to the end when no ">" follows). Any other
  // value is returned as it is.
  virtual std::string GetAsURL();
  // The current field's expression as stored (see ExpressionWindow); empty
  // when it has none; "*" with no current field.
  virtual std::string GetAsExpression();
  // Whether the current field was defined with an expression, also one too
  // long for GetAsExpression to give.
  bool hasExpression() const;
  // The current field's number; 0 with no current field.
  virtual int GetAsNumber();
  // Stores the current field's value; nothing happens with no current field.
  // A value shorter than the space the field holds by more than 2 bytes is
  // written in place; otherwise it is appended and the old space retired
  // (retired space is reclaimed by ClrVAL or when it outweighs live values).
  virtual void SetAsString(std::string_view Value);
  // Stores Value as the hyperlink "<A href=" Value ">" Value "</A>".
  virtual void SetAsURL(std::string_view Value);
  // Stores Value as text (data, not markup): the report fits it to its field
  // counting what a reader sees, then writes it escaped for the template's
  // kind. SetAsString and SetAsURL store raw values, written as they are.
  void setAsText(std::string_view Value);
  // Whether the current field's value was stored by setAsText.
  bool valueIsText() const;
  // SetAsString of a value the caller knows to be plain ASCII (see storeAt).
  void setAsPlainAscii(std::string_view Value) { storeAt(currentSlot(), Value, false, true); }
  // What FindByNumber then setAsText (Text) or SetAsString do, for the
  // field whose value slot valueSlotOf gave in the layout as it is now,
  // leaving the current field where it is; nothing for slot -1. PlainAscii:
  // the caller knows every byte of Value is from 0x1C to 0x7F and none of
  // & < > " (valueAt tells it again).
  void storeAt(int Slot, std::string_view Value, bool Text, bool PlainAscii = false) {
    // Most often a value new in this generation that the arena has room
    // for (a record's values): stored here, without a call.
    if (Slot >= 0 && static_cast<size_t>(Slot) < values_.size()) {
      ValueSlot& v = values_[static_cast<size_t>(Slot)];
      const size_t n = Value.size();
      if (v.stamp != generation_ && n <= arena_.size() - arenaUsed_ && arenaUsed_ + n <= UINT32_MAX) {
        v.stamp = generation_;
        v.offset = static_cast<uint32_t>(arenaUsed_);
        v.capacity = v.length = static_cast<uint32_t>(n);
        v.text = Text;
        v.plainAscii = PlainAscii;
        v.change = ++changes_;
        detail::CopyShort(arena_.data() + arenaUsed_, Value.data(), n);
        arenaUsed_ += n;
        return;
      }
    }
    store(Slot, Value, Text, PlainAscii);
  }

  // The current field's value without a copy; valid until the next change
  // of any value. Empty with no current field.
  std::string_view valueView() const;
  // What FindByNumber(Level, Number) then valueView and valueIsText give,
  // leaving the current field where it is; false when there is no field.
  // Stamp, when given, tells one stored value from every other the list has
  // held (0 for none): equal stamps, equal text.
  bool valueOf(int Level, int Number, std::string_view& Value, bool& Text, uint64_t* Stamp = nullptr) const {
    return valueAt(valueSlotOf(Level, Number), Value, Text, Stamp);
  }
  // The stamp (see valueOf) of the current field's value; 0 with none.
  uint64_t valueStamp() const {
    const int slot = currentSlot();
    return slot >= 0 && static_cast<size_t>(slot) < values_.size() && values_[static_cast<size_t>(slot)].stamp == generation_
               ? values_[static_cast<size_t>(slot)].change
               : 0;
  }
  // Where field (Level, Number) keeps its value (links followed), for
  // valueAt; -1 when there is no such field. It stays right while layout()
  // stays the same.
  int valueSlotOf(int Level, int Number) const {
    if (dir_.empty() || !validField(Level, Number)) return -1;
    const DirSlot* d = &dir_[static_cast<size_t>(slotOf(Level, Number))];
    if (d->link >= 0) d = &dir_[static_cast<size_t>(d->link)];
    if (d->entry < 0) return -1;
    const Entry& e = entries_[static_cast<size_t>(d->entry)];
    return slotOf(e.level, e.number);
  }
  // What valueOf gives for the field whose slot valueSlotOf gave.
  // PlainAscii, when given, tells whether the value was stored as known
  // plain ASCII (storeAt).
  bool valueAt(int Slot, std::string_view& Value, bool& Text, uint64_t* Stamp = nullptr,
               bool* PlainAscii = nullptr) const {
    if (Slot < 0) return false;
    const size_t slot = static_cast<size_t>(Slot);
    if (slot < values_.size() && values_[slot].stamp == generation_) {
      const ValueSlot& v = values_[slot];
      Value = std::string_view(arena_.data() + v.offset, v.length);
      Text = v.text;
      if (Stamp) *Stamp = v.change;
      if (PlainAscii) *PlainAscii = v.plainAscii;
    } else {
      Value = {};
      Text = false;
      if (Stamp) *Stamp = 0;
      if (PlainAscii) *PlainAscii = false;
    }
    return true;
  }
  // Changes whenever a field is added or the directory emptied; no two
  // lists share a value.
  uint64_t layout() const { return layout_; }
  // Makes Entry current, an entry taken from currentEntry while layout()
  // was what it is now; false (no field current) for one out of range.
  bool selectKnownEntry(int32_t Entry) {
    current_ = Entry >= 0 && static_cast<size_t>(Entry) < entries_.size() ? Entry : -1;
    return current_ >= 0;
  }
  // The value of the entry at (Level, Number) itself (links not followed),
  // as valueView gives it once FindByName has made that entry current.
  std::string_view valueViewAt(int Level, int Number, uint64_t* Stamp = nullptr) const {
    if (Stamp) *Stamp = 0;
    if (!validField(Level, Number)) return {};
    const size_t slot = static_cast<size_t>(slotOf(Level, Number));
    if (slot >= values_.size() || values_[slot].stamp != generation_) return {};
    const ValueSlot& v = values_[slot];
    if (Stamp) *Stamp = v.change;
    return std::string_view(arena_.data() + v.offset, v.length);
  }
  // The current field's level; -1 with no current field.
  int currentLevel() const;
  // Whether (Level, Number) is a field (an entry or a link); no field becomes
  // current.
  bool contains(int Level, int Number) const;
  // The numbers of the fields of Level (entries and links), ascending; empty
  // for a level outside 0..15.
  std::vector<int> numbersOfLevel(int Level) const;
  // Number of entries (links not counted).
  size_t count() const { return entries_.size(); }
  // ClrVAL and ClrREK together.
  void clear();

 private:
  struct Entry {
    uint8_t level;
    uint8_t number;
    bool hasExpression;
    std::string name;        // upper-case, trimmed
    std::string expression;  // lower-case, trimmed, " *" for every "*"
  };
  // Per (level, number): the field's first entry, or the field it links to.
  struct DirSlot {
    int32_t entry = -1;
    int16_t link = -1;
  };
  // Per (level, number): where its value lies in the arena. Valid only while
  // stamp equals the list's generation, which ClrVAL advances.
  struct ValueSlot {
    uint32_t stamp = 0;
    uint32_t offset = 0;
    uint32_t capacity = 0;
    uint32_t length = 0;
    bool text = false;  // stored by setAsText
    bool plainAscii = false;  // known to be plain ASCII (storeAt)
    uint64_t change = 0;  // the list's change count when it was stored
  };

  static constexpr int SlotsPerLevel = MaxFieldNumber + 1;
  static constexpr int SlotCount = (MaxLevel + 1) * SlotsPerLevel;
  static bool validField(int Level, int Number) {
    return Level >= 0 && Level <= MaxLevel && Number >= 1 && Number <= MaxFieldNumber;
  }
  static int slotOf(int Level, int Number) { return Level * SlotsPerLevel + Number; }
  // Open-addressing table from upper-case name to the first entry of that
  // name; a flat array, since the lookup runs for every field of every record.
  struct NameSlot {
    uint64_t hash = 0;
    int32_t entry = -1;
  };
  static uint64_t hashName(std::string_view UpperName);
  // The table slot holding UpperName, or the empty slot where it belongs.
  size_t probe(std::string_view UpperName, uint64_t Hash) const;
  void growNames();

  int currentSlot() const {
    if (current_ < 0) return -1;
    const Entry& e = entries_[static_cast<size_t>(current_)];
    return slotOf(e.level, e.number);
  }
  int32_t findEntry(std::string_view Name) const;
  void store(int Slot, std::string_view Value, bool Text, bool PlainAscii = false);
  const ValueSlot* liveValue(int slot) const;
  void compactValues();

  std::vector<Entry> entries_;
  std::vector<NameSlot> names_;  // size a power of two, at most half full
  size_t nameCount_ = 0;
  std::vector<DirSlot> dir_;                          // SlotCount once a field is added
  uint32_t levels_ = 0;                               // bit L: a field of level L was added
  int32_t current_ = -1;                              // entry index

  std::vector<ValueSlot> values_;  // SlotCount once a value is stored
  std::string arena_;      // values in its first arenaUsed_ bytes; the rest is room
  size_t arenaUsed_ = 0;
  size_t retired_ = 0;               // arena bytes no slot uses any more
  uint32_t generation_ = 1;
  uint64_t changes_ = 0;  // values stored so far
  uint64_t layout_ = 0;

  mutable std::string key_;  // scratch for long names, kept to avoid allocating
};

}  // namespace varlen
