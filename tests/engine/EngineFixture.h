// Shared fixture of the engine tests: a private folder for template and
// output files, and the headless dialogs recording every message.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "varlen/platform/MessageDialog.h"

namespace varlen::testing {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varlen-engine-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    HeadlessDialogs()->Clear();
    HeadlessDialogs()->SetEcho(false);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    ::unsetenv("VARLEN_INI");
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string p = Path(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Points VARLEN_INI at a file with these contents.
  void UseIni(const std::string& contents) { ::setenv("VARLEN_INI", Write("VARLEN.INI", contents).c_str(), 1); }

  static std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const auto& m : HeadlessDialogs()->Messages()) texts.push_back(m.Text);
    return texts;
  }

  std::string dir_;
};

}  // namespace varlen::testing
