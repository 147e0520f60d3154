// Shared by the design tests: reading files, counting, and building a
// saved project against the installed package.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace varlen::designtest {

inline std::string Slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Installs the build tree into Dir/prefix and builds Project in Build
// against it; the tools' output goes to Log. Call inside ASSERT_NO_FATAL_FAILURE.
inline void BuildAgainstInstalledPackage(const std::string& Project, const std::string& Dir, const std::string& Build,
                                         const std::string& Log) {
  const std::string prefix = Dir + "/prefix";
  const std::string quiet = " > " + Log + " 2>&1";
  ASSERT_EQ(std::system(("cmake --install " + std::string(VARLEN_BINARY_DIR) + " --prefix " + prefix + quiet).c_str()), 0);
  ASSERT_EQ(std::system(("cmake -S " + Project + " -B " + Build + " -G Ninja -DCMAKE_PREFIX_PATH=" + prefix + quiet).c_str()), 0)
      << Slurp(Log);
  ASSERT_EQ(std::system(("cmake --build " + Build + quiet).c_str()), 0) << Slurp(Log);
}

}  // namespace varlen::designtest
