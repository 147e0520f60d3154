// Starting a thread so that a system that cannot start one (too many
// threads, no memory for a stack) is told in words: Exception naming what
// could not be started and why, not the bare system text.
#pragma once

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "varlen/platform/Exception.h"

namespace varlen {

template <class Function>
std::thread StartThread(const std::string& What, Function&& F) {
  try {
    return std::thread(std::forward<Function>(F));
  } catch (const std::system_error& e) {
    throw Exception("cannot start " + What + ": " + e.code().message());
  }
}

}  // namespace varlen
