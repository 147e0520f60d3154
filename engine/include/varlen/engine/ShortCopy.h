// memcpy and memset of the few bytes most field values, their padding and
// template pieces have, without a call: overlapping moves of a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varlen::detail {

inline void CopyShort(char* To, const char* From, size_t N) {
  if (N >= 8 && N <= 16) {
    std::memcpy(To, From, 8);
    std::memcpy(To + N - 8, From + N - 8, 8);
  } else if (N >= 4 && N < 8) {
    std::memcpy(To, From, 4);
    std::memcpy(To + N - 4, From + N - 4, 4);
  } else if (N > 0 && N < 4) {
    To[0] = From[0];
    To[N / 2] = From[N / 2];
    To[N - 1] = From[N - 1];
  } else if (N > 16) {
    std::memcpy(To, From, N);
  }
}

inline void FillSpaces(char* To, size_t N) {
  constexpr uint64_t kSpaces = 0x2020202020202020ULL;
  if (N >= 8 && N <= 16) {
    std::memcpy(To, &kSpaces, 8);
    std::memcpy(To + N - 8, &kSpaces, 8);
  } else if (N >= 4 && N < 8) {
    std::memcpy(To, &kSpaces, 4);
    std::memcpy(To + N - 4, &kSpaces, 4);
  } else if (N > 0 && N < 4) {
    To[0] = ' ';
    To[N / 2] = ' ';
    To[N - 1] = ' ';
  } else if (N > 16) {
    std::memset(To, ' ', N);
  }
}

}  // namespace varlen::detail
