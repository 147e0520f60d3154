// varlen run --split-by: one report per key of the data (see TBurst), made
// on --jobs threads, optionally a shard of them, optionally mailed.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace varlen {
class TVarlen;
class TDataSet;
class DataSetBinding;
}  // namespace varlen

namespace varlen::cli {

struct BurstOptions {
  std::string splitBy, mailTo, mailProfile, mailSubject, shard;
  std::string manifest;  // --manifest: FILE.jsonl or FILE.csv
  int jobs = 1;
};
void AddBurstOptions(CLI::App* cmd, BurstOptions& o);

struct BurstRequest {
  const TVarlen& prototype;  // configured as for one report
  TDataSet& data;            // open
  std::function<void(DataSetBinding&)> bind;  // groups and values, as for one report
  const std::vector<std::pair<int, std::string>>& groups;  // --group: level, column
  std::string pattern;       // --out
  bool progress, strict, strictCuts;
  bool oneOutput;            // --stdout, --view or --multilevel asked for
  // PDF: 0 none; 1 --pdf, a PDF beside each report; 2 --out NAME.pdf, the
  // PDF only (the report files are made in a private folder).
  int pdf = 0;
};
int RunBurst(const BurstOptions& o, const BurstRequest& r);

}  // namespace varlen::cli
