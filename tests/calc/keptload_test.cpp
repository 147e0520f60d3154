// One component run again and again keeps its loaded template between
// runs while nothing it was read from changed: each run must still give
// what a new component gives, with its plans and prepared expressions made
// for the template of that run.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "../engine/EngineFixture.h"
#include "varlen/calc/RptCalculator.h"
#include "varlen/engine/Varlen.h"

namespace varlen {
namespace {

class KeptLoadTest : public testing::EngineTest {
 protected:
  // A run of the template in file over three records, by Report.
  std::string Run(TVarlen& report, TrptCalculator& calc, const std::string& format) {
    report.SetXCalcExt(&calc);
    report.SetFormatFile(Path("t.htm"));
    report.SetFormatName(format);
    report.SetPrnFile(Path("PRX"));
    TPrintOptions options = report.GetOptions();
    options.Include(prAutoSum);
    report.SetOptions(options);
    int at = -1;
    report.OnNext = [&](TObject*, bool& next) {
      if (report.BeginOfReport) at = -1;
      next = ++at < 3;
    };
    report.OnGetDetailLine = [&](TObject*) {
      report.FieldByName("NAME").SetAsString("n&" + std::to_string(at));
      report.FieldByName("QTY").SetAsString(std::to_string(at * 10 + 1));
    };
    EXPECT_TRUE(report.Execute(nullptr));
    report.OnNext = nullptr;
    report.OnGetDetailLine = nullptr;
    return Read(Path("PRX.htm"));
  }
  // The same run by a new component.
  std::string Fresh(const std::string& format) {
    TVarlen report;
    TrptCalculator calc;
    return Run(report, calc, format);
  }
};

TEST_F(KeptLoadTest, EveryRunGivesWhatANewComponentGives) {
  const std::string a =
      "^^A\r\n@00\r\nHead <\xBFT=2*3>??^??\r\n@03\r\n<\xBFNAME>???? <\xBFQTY>??? <\xBF"
      "D=qty*2>????\r\n@15\r\nEnd <\xBFQTY>????\r\n^^B\r\n@03\r\nB <\xBFQTY>?? <\xBFNAME>????\r\n@15\r\nB end\r\n";
  // The same size, other expressions and other text.
  std::string changed = a;
  changed.replace(changed.find("2*3"), 3, "7+1");
  changed.replace(changed.find("qty*2"), 5, "qty+5");
  changed.replace(changed.find("Head"), 4, "HEAD");
  ASSERT_EQ(changed.size(), a.size());
  const std::string path = Write("t.htm", a);

  for (const bool clear : {true, false}) {
    SCOPED_TRACE(clear ? "the field list cleared after each run" : "the field list kept");
    Write("t.htm", a);
    TVarlen report;
    TrptCalculator calc;
    report.SetClearFieldsList(clear);
    std::vector<std::string> outputs;
    auto step = [&](const std::string& what, const std::string& format) {
      SCOPED_TRACE(what);
      const std::string kept = Run(report, calc, format);
      EXPECT_EQ(kept, Fresh(format));
      outputs.push_back(kept);
    };
    step("first load", "A");
    step("kept", "A");
    EXPECT_EQ(outputs[1], outputs[0]);
    if (!clear) {
      // The application gives the list fields and values of its own: a
      // load starts the list afresh, so the kept load must too.
      tRNAMEList& list = report.FieldByName("NAME");
      list.ClrREK();
      list.AddName(rlHead, 1, "T=5*5");
      list.AddName(rlDetail, 3, "D=qty*100");
      report.FieldByName("QTY").SetAsString("7");
    }
    step("after the application's changes", "A");
    EXPECT_EQ(outputs[2], outputs[0]);
    step("another format of the file", "B");
    EXPECT_NE(outputs[3], outputs[0]);
    step("back to the first", "A");
    // Rewritten in place at once: the same inode and size, maybe the same times.
    Write("t.htm", changed);
    step("rewritten", "A");
    EXPECT_NE(outputs[5].find("HEAD  8.00"), std::string::npos) << outputs[5];
    EXPECT_NE(outputs[5].find("  16"), std::string::npos) << outputs[5];  // 11 + 5
    // Written again under its old modification time.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    step("an old time", "A");
    step("an old time, kept", "A");
    Write("t.htm", a);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    step("rewritten under its old time", "A");
    EXPECT_EQ(outputs[8], outputs[0]);
    EXPECT_NE(outputs[8], outputs[7]);
  }
}

// Files whose times are more than two seconds past are known by their
// identity alone, the template (kept by the component) and VARLEN.INI
// (kept for the process): a rewrite in place, of the same size, under the
// old modification time, still shows, by the change time.
TEST_F(KeptLoadTest, FilesLongUnchangedAreKnownByTheirIdentity) {
  const std::string path = Write("t.htm", "^^A\r\n@00\r\n<\xBF" "COMPANY>????????? <\xBFT=2*3>??^??\r\n@15\r\nEnd\r\n");
  UseIni("[DEFAULT]\r\nCOMPANY=Ini one\r\n");
  const std::string ini = Path("VARLEN.INI");
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));  // both settled
  TVarlen report;
  TrptCalculator calc;
  auto run = [&](const char* what) {
    SCOPED_TRACE(what);
    const std::string kept = Run(report, calc, "A");
    EXPECT_EQ(kept, Fresh("A"));
    return kept;
  };
  EXPECT_EQ(run("first"), "Ini one    6.00\r\nEnd\r\n");
  EXPECT_EQ(run("kept"), "Ini one    6.00\r\nEnd\r\n");
  auto rewrite = [](const std::string& file, const std::string& bytes) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    std::ofstream(file, std::ios::binary) << bytes;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  rewrite(ini, "[DEFAULT]\r\nCOMPANY=Ini two\r\n");
  EXPECT_EQ(run("the ini file rewritten"), "Ini two    6.00\r\nEnd\r\n");
  rewrite(path, "^^A\r\n@00\r\n<\xBF" "COMPANY>????????? <\xBFT=2*4>??^??\r\n@15\r\nEnd\r\n");
  EXPECT_EQ(run("the template rewritten"), "Ini two    8.00\r\nEnd\r\n");
}

}  // namespace
}  // namespace varlen
