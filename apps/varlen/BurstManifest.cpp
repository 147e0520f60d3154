/*
 * Collects one entry per report of a burst in memory and turns them into the manifest text in a
 * single pass. The constructor settles the format from the file name, so a bad name fails early.
 * Add may be called in whatever order reports finish, because Write sorts by first record. Nothing
 * reaches the disk before Write, which has to come after the last Add.
 */
#include "BurstManifest.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "Verb.h"
#include "varlen/data/Burst.h"
#include "varlen/engine/OutputFiles.h"

namespace varlen::cli {
namespace {

std::string LowerExtension(const std::string& file) {
  std::string ext = std::filesystem::path(file).extension().string();
  // The cast to unsigned char is needed: tolower is undefined for negative char values, which
  // bytes above 127 can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// RFC 4180: quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  // Inner quotes are doubled, so a"b becomes "a""b".
  for (const char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

BurstManifest::BurstManifest(std::string File, std::string Shard, std::string Base)
    : file_(std::move(File)), shard_(std::move(Shard)), base_(std::move(Base)) {
  const std::string ext = LowerExtension(file_);
  if (ext != ".jsonl" && ext != ".csv")
    throw CLI::ValidationError("--manifest", "\"" + file_ + "\": the name ends in .jsonl or .csv");
  csv_ = ext == ".csv";
  // The closing slash makes Add match whole folder names: base /work must not shorten
  // /workshop/a.txt.
  if (!base_.empty() && base_.back() != '/') base_ += '/';
}

void BurstManifest::Add(const TBurstReport& r, const std::string& Mail) {
  // Filled by position, so this list must follow the member order of Line; -1 stands for a size
  // not known.
  Line l{r.FirstRecord, r.Records, -1, r.Pages, r.Ok, r.Key, r.FileName, Mail, r.Error};
  if (r.Ok) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(r.FileName, ec);
    l.bytes = ec ? -1 : static_cast<int64_t>(size);
  } else {
    l.pages = 0;
  }
  // With base /work/, the file /work/out/a.txt is listed as out/a.txt; paths elsewhere stay as
  // they are.
  if (!base_.empty() && l.file.compare(0, base_.size(), base_) == 0) l.file.erase(0, base_.size());
  lines_.push_back(std::move(l));
}

void BurstManifest::Write() const {
  std::vector<const Line*> order;
  for (const Line& l : lines_) order.push_back(&l);
  std::stable_sort(order.begin(), order.end(), [](const Line* a, const Line* b) { return a->order < b->order; });
  std::string out;
  bool replaced = false;
  if (csv_) out = "key,file,status,records,pages,bytes,mail,shard,error\r\n";
  for (const Line* l : order) {
    const std::string bytes = l->bytes < 0 ? std::string() : std::to_string(l->bytes);
    if (csv_) {
      out += CsvField(l->key) + "," + CsvField(l->file) + "," + (l->ok ? "made" : "failed") + "," +
             std::to_string(l->records) + "," + std::to_string(l->pages) + "," + bytes + "," + l->mail + "," +
             shard_ + "," + CsvField(l->error) + "\r\n";
      continue;
    }
    nlohmann::ordered_json j;
    j["key"] = l->key;
    j["file"] = l->file;
    j["status"] = l->ok ? "made" : "failed";
    j["records"] = l->records;
    j["pages"] = l->pages;
    if (l->bytes >= 0) j["bytes"] = l->bytes;
    if (!l->mail.empty()) j["mail"] = l->mail;
    if (!shard_.empty()) j["shard"] = shard_;
    if (!l->ok) j["error"] = l->error;
    // Dumped twice to detect bad UTF-8: the two texts differ only when bytes were dropped in one
    // and replaced in the other. The library's default handler would throw instead.
    const std::string strict = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
    const std::string loose = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    replaced |= strict != loose;
    out += loose + "\n";
  }
  if (replaced)
    Warn("manifest " + file_ + ": keys or names that are not UTF-8 are written with U+FFFD in place of their bad bytes");
  WriteOutputWhole(file_, out);
}

}  // namespace varlen::cli
