// Sets of small enumerations, stored in 16 bits (bit n for the value of ordinal n).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace varlen {

// Members and whole sets are handled as masks on one integer, so adding a member twice or removing
// an absent one changes nothing. Include and Exclude alter the set in place, while the operators
// build a new one through FromBits, which takes its bits unchecked.
template <typename E>
class SmallSet {
  static_assert(std::is_enum_v<E>, "SmallSet holds enumeration values");

 public:
  using Bits = uint16_t;

  constexpr SmallSet() = default;
  constexpr SmallSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  static constexpr SmallSet FromBits(Bits bits) {
    SmallSet s;
    s.bits_ = bits;
    return s;
  }

  constexpr Bits ToBits() const { return bits_; }
  constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr SmallSet& Include(E e) {
    bits_ = static_cast<Bits>(bits_ | Bit(e));
    return *this;
  }
  constexpr SmallSet& Exclude(E e) {
    bits_ = static_cast<Bits>(bits_ & ~Bit(e));
    return *this;
  }

  friend constexpr SmallSet operator+(SmallSet a, SmallSet b) { return FromBits(a.bits_ | b.bits_); }
  // Difference: with ordinals {0, 2} as 0x5 and {2, 3} as 0xC, the result is 0x1.
  friend constexpr SmallSet operator-(SmallSet a, SmallSet b) { return FromBits(a.bits_ & ~b.bits_); }
  friend constexpr SmallSet operator*(SmallSet a, SmallSet b) { return FromBits(a.bits_ & b.bits_); }
  friend constexpr bool operator==(SmallSet a, SmallSet b) = default;

 private:
  // Ordinals must be 0 to 15: 1u << 16 is 0x10000, which the cast cuts to 0, an empty mask.
  static constexpr Bits Bit(E e) {
    return static_cast<Bits>(1u << static_cast<unsigned>(e));
  }
  Bits bits_ = 0;
};

}  // namespace varlen
