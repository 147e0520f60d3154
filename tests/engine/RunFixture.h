// Runs small reports over records held in memory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "varlen/engine/Varlen.h"

namespace varlen::testing {

using Record = std::map<std::string, std::string>;

class RunTest : public EngineTest {
 protected:
  // Feeds records: detail levels take the current record, sum levels and
  // the end the previous one; the group key of level L is groupBy[L].
  void Bind(TVarlen& r, const std::vector<Record>& records) {
    records_ = records;
    index_ = -1;
    r.OnNext = [this, &r](TObject*, bool& next) {
      if (r.BeginOfReport) index_ = -1;
      ++index_;
      next = index_ < static_cast<int>(records_.size());
    };
    r.OnGetGroupIndex = [this](TObject*, TReportLevel level, std::string& key) {
      auto it = groupBy.find(level);
      if (it != groupBy.end() && index_ < static_cast<int>(records_.size())) key = records_[index_][it->second];
    };
    auto fill = [this, &r](int at) {
      if (at < 0 || at >= static_cast<int>(records_.size())) return;
      for (const auto& [name, value] : records_[at]) r.FieldByName(name).SetAsString(value);
    };
    r.OnGetDetailHeadLine = [fill, this](TObject*) { fill(index_); };
    r.OnGetDetailLine = [fill, this](TObject*) { fill(index_); };
    r.OnGetSumLine = [fill, this](TObject*, TReportLevel) { fill(index_ - 1); };
  }

  // Runs the template (written as NAME) into PRX.<ext>; returns the main output.
  std::string RunFile(TVarlen& r, const std::string& name, const std::string& templ, bool* ok = nullptr) {
    r.SetFormatFile(Write(name, templ));
    if (r.GetFormatName().empty()) r.SetFormatName("*");
    r.SetPrnFile(Path("PRX"));
    const bool result = r.Execute(nullptr);
    if (ok) *ok = result;
    else EXPECT_TRUE(result) << ::testing::PrintToString(MessageTexts());
    return Read(r.GetPrnFile());
  }

  std::map<int, std::string> groupBy;
  std::vector<Record> records_;
  int index_ = -1;
};

}  // namespace varlen::testing
