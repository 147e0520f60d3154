// varlen run --split-by --manifest: what a burst made, one line per report,
// as JSON lines or CSV, written whole at the end. Lines come in the data's
// order, so the manifests of the N shards of a burst, put one after the
// other, list every report once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varlen {
struct TBurstReport;
}

namespace varlen::cli {

class BurstManifest {
 public:
  // File ends in .jsonl or .csv (any case); anything else is refused
  // (CLI::ValidationError) before a report is made. Shard is "K/N" or "".
  // Paths under Base are written relative to it, as --out named them.
  BurstManifest(std::string File, std::string Shard, std::string Base);

  // Mail is "sent", "failed" or "" (not mailed).
  void Add(const TBurstReport& Report, const std::string& Mail);
  // Writes the file (the old one stays until it is complete); throws
  // Exception naming the file.
  void Write() const;
  const std::string& File() const { return file_; }

 private:
  struct Line {
    int64_t order, records, bytes;
    int pages;
    bool ok;
    std::string key, file, mail, error;
  };
  std::string file_, shard_, base_;
  bool csv_ = false;
  std::vector<Line> lines_;
};

}  // namespace varlen::cli
