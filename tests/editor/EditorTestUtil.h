// Shared by the editor tests: a private folder for files, reading and
// writing them, and running a saved template through the engine.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen::editortest {

inline std::string Sample(const std::string& Name) {
  return std::string(VARLEN_SOURCE_DIR) + "/examples/templates/" + Name;
}

inline std::string ReadBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempDir {
 public:
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "varlen-editor-test.XXXXXX").string();
    dir_ = ::mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& Name) const { return dir_ + "/" + Name; }
  std::string Write(const std::string& Name, const std::string& Bytes) const {
    std::ofstream(Path(Name), std::ios::binary) << Bytes;
    return Path(Name);
  }
  std::string Copy(const std::string& From, const std::string& Name) const { return Write(Name, ReadBytes(From)); }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

// The field names of every level of a template as the engine reads them,
// "LEVEL:NUMBER=NAME" each.
inline std::vector<std::string> EngineFields(const std::string& Path, std::string Format = "*") {
  TVarlen r(nullptr);
  std::vector<std::string> out;
  if (!r.LoadFormat(Path, Format, 1)) return {"<load failed>"};
  for (int level = 0; level < 16; ++level)
    for (int n = 1; n <= 250; ++n) {
      tRNAMEList& f = r.FieldByNumber(static_cast<TReportLevel>(level), static_cast<uint8_t>(n));
      const std::string name = f.GetAsName();
      if (name == "*") break;
      std::string e = f.GetAsExpression();
      // The editor writes expressions without blanks.
      e.erase(std::remove(e.begin(), e.end(), ' '), e.end());
      out.push_back(std::to_string(level) + ":" + std::to_string(n) + "=" + name + (e.empty() ? "" : "=" + e));
    }
  return out;
}

// Runs a template over two records into a file of Dir; the output bytes,
// or "<failed>" when the run reports a failure.
inline std::string RunTemplate(const std::string& Path, const std::string& Dir, const std::string& Format = "*") {
  TVarlen r(nullptr);
  r.SetFormatFile(Path);
  r.SetFormatName(Format);
  r.SetPrnFile(Dir + "/PRX");
  int records = 0;
  r.OnNext = [&](TObject*, bool& next) {
    if (r.BeginOfReport) records = 0;
    next = records++ < 2;
  };
  r.OnGetDetailLine = [&](TObject*) {
    r.FieldByName("ORDER_NO").SetAsString(std::to_string(records));
    r.FieldByName("QTY").SetAsString("2");
    r.FieldByName("PRICE").SetAsString("1.5");
  };
  if (!r.Execute(nullptr)) return "<failed>";
  const std::string ext = Path.substr(Path.find_last_of('.'));
  return ReadBytes(Dir + "/PRX" + ext);
}

}  // namespace varlen::editortest
