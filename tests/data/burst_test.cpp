// TBurst for programs: the key hash every shard agrees on, safe file names,
// the callbacks in the calling thread while the jobs run elsewhere, and a
// data fault in the middle: the reports made are whole, the error comes out.
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "DataFixture.h"
#include "varlen/data/Burst.h"
#include "varlen/data/CsvDataSet.h"
#include "varlen/data/DataSetBinding.h"
#include "varlen/engine/OutputFiles.h"
#include "varlen/engine/Varlen.h"

namespace varlen::testing {
namespace {

class BurstTest : public DataTest {};

TEST_F(BurstTest, KeyHashIsFnv1a64AndNamesAreSafe) {
  EXPECT_EQ(TBurst::KeyHash(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(TBurst::KeyHash("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(TBurst::KeyHash("foobar"), 0x85944171f73967e8ull);
  const std::pair<std::string, std::string> names[] = {
      {"Ann", "Ann"},           {"", "_"},           {"..", "_."},         {"../x", "_._x"},
      {"a\\b:c*d?", "a_b_c_d_"}, {"x\ny\x7f", "x_y_"}, {"Zo\xC3\xAB & Co", "Zo\xC3\xAB & Co"},
      {"\xFE\xFF", "\xFE\xFF"},  // 8-bit data stays as its bytes
  };
  for (const auto& [value, name] : names) EXPECT_EQ(TBurst::SafeName(value), name) << value;
  // Long values are cut at 200 bytes, never inside a letter.
  const std::string e = "\xC3\xA9";
  std::string longValue;
  for (int i = 0; i < 150; ++i) longValue += e;
  EXPECT_EQ(TBurst::SafeName(longValue).size(), 200u);
  EXPECT_EQ(TBurst::SafeName("x" + longValue).size(), 199u);
  TCsvDataSet none;
  EXPECT_THROW(TBurst(none).SetShard(2, 2), EBurstError);
}

TEST_F(BurstTest, CallbacksInTheCallingThreadAndADataFaultStopsTheBurst) {
  std::string csv = "key,item\n";
  for (int k = 0; k < 200; ++k)
    for (int i = 0; i <= k % 3; ++i) csv += "k" + std::to_string(k) + ",item" + std::to_string(i) + "\n";
  const std::string good = Write("good.csv", csv);
  const std::string broken = Write("broken.csv", csv + "k99,\"open\n");
  const std::string tmpl = Write("t.txt", "^^T\n@00\nkey <\xBFKEY>????\n@03\n  <\xBFITEM>??????\n@15\nend\n");
  for (const std::string& file : {good, broken}) {
    SCOPED_TRACE(file);
    TCsvDataSet data;
    data.SetFileName(file);
    TBurst burst(data);
    burst.SetKeyColumn("KEY");
    burst.SetFileNamePattern(Path(file == good ? "good/{key}" : "broken/{key}"));
    burst.SetJobs(file == good ? 4 : 1);  // one job: the keys made before the fault are known
    std::set<std::thread::id> configured;
    burst.OnConfigure = [&](TVarlen& report, DataSetBinding&) -> std::unique_ptr<TComponent> {
      configured.insert(std::this_thread::get_id());
      report.SetFormatFile(tmpl);
      report.SetFormatName("*");
      return nullptr;
    };
    std::vector<TBurstReport> reports;
    bool elsewhere = false;
    burst.OnReport = [&](const TBurstReport& r) {
      elsewhere |= configured.count(std::this_thread::get_id()) == 0;
      reports.push_back(r);
      // Told when it is whole at its name, and the name is free again.
      EXPECT_TRUE(r.Ok) << r.Error;
      EXPECT_EQ(Read(r.FileName).rfind("key " + r.Key, 0), 0u) << r.FileName;
      EXPECT_NO_THROW(TOutputFile{r.FileName}) << r.FileName;
    };
    if (file == good) {
      const TBurstResult result = burst.Execute();
      EXPECT_EQ(result.Reports, 200);
      EXPECT_EQ(result.Records, 399);  // 1, 2, 3, 1, ... records a key
      ASSERT_EQ(reports.size(), 200u);
      EXPECT_EQ(Read(Path("good/k5.txt")), "key k5  \r\n  item0 \r\n  item1 \r\n  item2 \r\nend\r\n");
      for (const auto& r : reports) EXPECT_EQ(r.Value("key"), r.Key);
    } else {
      EXPECT_THROW(burst.Execute(), EDatabaseError);
      EXPECT_EQ(reports.size(), 199u);  // the last key's records were not all read
      // Every report handed out is whole; none is left half-written.
      for (const auto& e : std::filesystem::directory_iterator(Path("broken"))) {
        const std::string name = e.path().stem().string();
        EXPECT_EQ(Read(e.path().string()), Read(Path("good/" + name + ".txt"))) << name;
      }
    }
    EXPECT_EQ(configured.size(), 1u);
    EXPECT_FALSE(elsewhere);
  }
}

// A CSV file cut into many small ranges and read on threads of its own,
// for one job or several, gives what one reader gives: the same records in
// order (OnRecord), the same reports, the same fault at the same line. The
// cases put quoted line breaks, doubled quotes, empty lines and
// byte-order-mark bytes where the cuts fall, and keys that run across them.
TEST_F(BurstTest, ACsvFileReadInRangesGivesWhatOneReaderGives) {
  std::string quoted = "key,item,note\r\n";
  for (int k = 0; k < 40; ++k)
    for (int i = 0; i <= k % 4; ++i)
      quoted += "k" + std::to_string(k) + ",i" + std::to_string(i) +
                (i % 2 ? ",\"two\r\nlines, \"\"quoted\"\"\n\n\"\r\n" : ",plain\r\n") + (k % 7 == 0 ? "\r\n\n" : "");
  std::string lf, cr;
  for (int k = 0; k < 60; ++k) {
    lf += "k" + std::to_string(k / 3) + "," + (k % 5 ? "\xEF\xBB\xBFx" : "\"a\nb\"") + ",n\n";
    cr += "k" + std::to_string(k / 2) + ",i,\"c\rd\"\r";
  }
  const struct {
    const char* name;
    std::string csv;
    bool broken;
  } cases[] = {
      {"quoted CR LF", quoted, false},
      {"LF, a mark mid-file", "\xEF\xBB\xBFkey,item,note\n" + lf + "k99,last,no line end", false},
      {"lone CR", "key,item,note\r" + cr, false},
      {"short record", "key,item,note\n" + lf + "k90,x\n" + lf, true},
      {"quote in a field", "key,item,note\n" + lf + "k90,x\"y,z\n" + lf, true},
      {"quote left open", "key,item,note\n" + lf + "k90,x,\"open\n" + lf, true},
  };
  const std::string tmpl = Write("t.txt", "^^T\n@00\nkey <\xBFKEY>????\n@03\n  <\xBFITEM>??????\n@15\nend\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("ranges.csv", c.csv);
    struct Seen {
      std::vector<std::string> records;
      std::map<std::string, std::string> reports;  // key: file content, or the error
      std::string fault;
    };
    auto burst = [&](int64_t rangeBytes, int jobs, const std::string& folder) {
      Seen seen;
      TCsvDataSet data;
      data.SetFileName(file);
      TBurst b(data);
      b.SetKeyColumn("key");
      b.SetFileNamePattern(Path(folder + "/{key}"));
      b.SetJobs(jobs);
      b.SetReadRangeBytes(rangeBytes);
      b.OnConfigure = [&](TVarlen& report, DataSetBinding&) -> std::unique_ptr<TComponent> {
        report.SetFormatFile(tmpl);
        report.SetFormatName("*");
        return nullptr;
      };
      b.OnRecord = [&](const TDataSet& records, int64_t number, bool key) {
        std::string r = std::to_string(number) + (key ? "*" : " ");
        for (int i = 0; i < records.GetFieldCount(); ++i) r += "|" + records.Fields(i).GetAsString();
        seen.records.push_back(r);
      };
      b.OnReport = [&](const TBurstReport& r) {
        seen.reports[r.Key] = r.Ok ? Read(r.FileName) : r.Error;
      };
      try {
        const TBurstResult result = b.Execute();
        EXPECT_EQ(result.Records, static_cast<int64_t>(seen.records.size()));
      } catch (const EDatabaseError& e) {
        seen.fault = e.what();
      }
      return seen;
    };
    const Seen one = burst(-1, 1, "one");
    for (const auto& [bytes, jobs] : {std::pair<int64_t, int>{16, 4}, {61, 4}, {16, 1}, {61, 1}}) {
      SCOPED_TRACE(std::to_string(bytes) + " bytes, jobs " + std::to_string(jobs));
      const Seen ranges = burst(bytes, jobs, "ranges" + std::to_string(bytes) + "-" + std::to_string(jobs));
      EXPECT_EQ(ranges.records, one.records);
      EXPECT_EQ(ranges.fault, one.fault);
      EXPECT_EQ(!one.fault.empty(), c.broken) << one.fault;
      if (!c.broken) {
        EXPECT_EQ(ranges.reports, one.reports);
      }
      for (const auto& [key, text] : ranges.reports) EXPECT_EQ(text, one.reports.at(key)) << key;  // whole
    }
  }
}

}  // namespace
}  // namespace varlen::testing
