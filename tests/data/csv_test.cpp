// The CSV source: RFC 4180 records, line ends, bytes, faults with their
// place, streaming through block boundaries and pipes, going back, widths.
#include <sys/stat.h>

#include <random>
#include <thread>

#include "DataFixture.h"
#include "CsvReader.h"
#include "varlen/data/CsvDataSet.h"

namespace varlen::testing {
namespace {

using detail::CsvReader;

using Table = std::vector<std::vector<std::string>>;

class CsvTest : public DataTest {
 protected:
  std::unique_ptr<TCsvDataSet> OpenCsv(const std::string& bytes) {
    auto ds = std::make_unique<TCsvDataSet>();
    ds->SetFileName(Write("in.csv", bytes));
    ds->Open();
    return ds;
  }
  // The message of the fault that opening and reading to the end raise.
  std::string FaultOf(const std::string& bytes) {
    try {
      auto ds = OpenCsv(bytes);
      Rows(*ds);
    } catch (const EDatabaseError& e) {
      return e.Message();
    }
    return "no fault";
  }
};

struct ParseCase {
  const char* name;
  std::string input;
  Table rows;  // after the header a,b
};

TEST_F(CsvTest, RecordsAsRfc4180ReadsThem) {
  const std::vector<ParseCase> cases = {
      {"lf", "a,b\n1,2\n3,4\n", {{"1", "2"}, {"3", "4"}}},
      {"crlf", "a,b\r\n1,2\r\n3,4\r\n", {{"1", "2"}, {"3", "4"}}},
      {"lone cr", "a,b\r1,2\r3,4", {{"1", "2"}, {"3", "4"}}},
      {"no final line end", "a,b\n1,2", {{"1", "2"}}},
      {"quoted delimiter", "a,b\n\"x,y\",2\n", {{"x,y", "2"}}},
      {"doubled quote", "a,b\n\"say \"\"hi\"\"\",\"\"\"\"\n", {{"say \"hi\"", "\""}}},
      {"line break inside quotes", "a,b\n\"one\ntwo\",\"three\r\nfour\"\n5,6\n",
       {{"one\ntwo", "three\r\nfour"}, {"5", "6"}}},
      {"empty fields", "a,b\n,\n\"\",x\n", {{"", ""}, {"", "x"}}},
      {"empty lines skipped", "a,b\n\n1,2\r\n\r\n\n3,4\n\n", {{"1", "2"}, {"3", "4"}}},
      {"spaces kept in values", "a,b\n  1 , 2  \n", {{"  1 ", " 2  "}}},
      {"utf-8 bytes", "a,b\nMüller,Łódź\n", {{"Müller", "Łódź"}}},
      {"single-byte bytes", "a,b\n\xFC\xE9,\xBF\n", {{"\xFC\xE9", "\xBF"}}},
      {"byte-order mark", "\xEF\xBB\xBF" "a,b\n1,2\n", {{"1", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = OpenCsv(c.input);
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Rows(*ds), c.rows);
  }
}

TEST_F(CsvTest, HeaderNamesAreTrimmedAndFoundInAnyCase) {
  auto ds = OpenCsv(" Order No ,Customer\n7,Ann\n");
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Order No", "Customer"}));
  EXPECT_EQ(ds->FieldByName("order no").GetAsString(), "7");
  EXPECT_EQ(ds->FindField("CUSTOMER"), &ds->Fields(1));
  EXPECT_EQ(ds->FindField("city"), nullptr);
  try {
    ds->FieldByName("city");
    FAIL() << "no fault";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("no field named \"city\""), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("in.csv"), std::string::npos) << e.Message();
  }
  EXPECT_THROW(ds->Fields(2), EDatabaseError);
}

TEST_F(CsvTest, EmptyInputAndHeaderOnly) {
  // No header row is an error, not a data set without fields.
  for (const std::string empty : {"", "\xEF\xBB\xBF", "\r\n\n"}) {
    const std::string msg = FaultOf(empty);
    EXPECT_EQ(msg, Path("in.csv") + ": no header row (the data is empty)");
  }
  auto header = OpenCsv("a,b\r\n");
  EXPECT_EQ(header->GetFieldCount(), 2);
  EXPECT_TRUE(header->Eof());
  EXPECT_EQ(header->GetRecNo(), 0);
  EXPECT_EQ(header->Fields(0).GetAsString(), "");
}

struct FaultCase {
  const char* name;
  std::string input;
  std::string where;  // ":line:column: " after the file name
  std::string what;
};

TEST_F(CsvTest, MalformedInputNamesFileLineAndColumn) {
  const std::vector<FaultCase> cases = {
      {"unterminated quote", "a,b\n1,2\n3,\"open\nstill open\n", ":3:3: ", "quoted field is not closed"},
      {"text after closing quote", "a,b\n\"x\"y,2\n", ":2:4: ", "after the closing quote"},
      {"quote inside unquoted field", "a,b\n1,2\n12\" pipe,3\n", ":3:3: ", "quote inside an unquoted field"},
      {"too few fields", "a,b\n1,2\n3\n", ":3:1: ", "record has 1 fields, the header has 2"},
      {"too many fields", "a,b\n1,2,3\n", ":2:1: ", "record has 3 fields, the header has 2"},
      {"line counted inside quotes", "a,b\n\"x\ny\",2\n\"z\"!,1\n", ":4:4: ", "after the closing quote"},
      // Bounds: the line where the record starts.
      {"too many fields", "a,b\n1,2\n" + std::string(CsvReader::kMaxFields + 10, ',') + "\n", ":3:4097: ",
       "record has more than 4096 fields"},
      {"record too long", "a\n1\n" + std::string(CsvReader::kMaxRecordBytes + 1, 'x'), ":3:1: ",
       "record is longer than 16 MiB"},
      {"quoted record too long", "a\n1\n\"" + std::string(CsvReader::kMaxRecordBytes + 1, 'x') + "\"\n", ":3:1: ",
       "record is longer than 16 MiB"},
      {"fields of a record too long together", "a,b\n1,2\n" + std::string(CsvReader::kMaxRecordBytes / 2, 'x') + ",\"" +
       std::string(CsvReader::kMaxRecordBytes / 2, 'y') + "\n\"\n", ":3:1: ", "record is longer than 16 MiB"},
      {"quoted record too long", "a\n\"" + std::string(CsvReader::kMaxRecordBytes / 2, '\n') +
       std::string(CsvReader::kMaxRecordBytes / 2 + 1, 'y'), ":2:1: ", "record is longer than 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string msg = FaultOf(c.input);
    EXPECT_EQ(msg.rfind(Path("in.csv") + c.where, 0), 0u) << msg;
    EXPECT_NE(msg.find(c.what), std::string::npos) << msg;
    EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
  }
}

// Records of every kind one after another over several blocks: plain ones
// (read sixteen bytes a step), quoted ones, empty fields and lines, long
// fields and every line end, each landing at every offset of a block. A
// fault after them is still told at its line and column.
TEST_F(CsvTest, MixedRecordsOverManyBlocksReadAsWritten) {
  std::mt19937 random(31);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::string in = "a,b,c,d\n";
  Table rows;
  int64_t lines = 1;
  while (in.size() < 3 * 256 * 1024) {
    std::vector<std::string> row;
    for (int f = 0; f < 4; ++f) {
      if (f > 0) in += ',';
      std::string value;
      switch (pick(8)) {
        case 0: break;  // empty
        case 1: value = std::string(static_cast<size_t>(1 + pick(40)), static_cast<char>('a' + pick(26))); break;
        case 2: value = std::string(16, 'x'); break;
        case 3: value = "\xC3\xA9t\xC3\xA9 " + std::to_string(pick(1000)); break;
        case 4: {  // quoted, with what only quotes can hold
          value = pick(2) ? "x,\"y\"" : "one\r\ntwo";
          in += '"';
          for (const char c : value) in += c == '"' ? std::string("\"\"") : std::string(1, c);
          in += '"';
          lines += value.find('\n') != std::string::npos;
          row.push_back(value);
          continue;
        }
        default: value = std::to_string(pick(100000)) + "." + std::to_string(pick(100)); break;
      }
      in += value;
      row.push_back(value);
    }
    static const char* const kEnds[] = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n"};
    const std::string end = kEnds[pick(5)];
    in += end;
    lines += end.size() == 4 ? 2 : end.size() == 2 && end[0] == '\n' ? 2 : 1;
    rows.push_back(std::move(row));
  }
  auto ds = OpenCsv(in + "1,2,3,4");  // no line end: read the slow way
  rows.push_back({"1", "2", "3", "4"});
  EXPECT_EQ(Rows(*ds), rows);
  // A record told plain ASCII is so; most plain ones are told.
  ds = OpenCsv(in + "1,2,3,4");
  size_t told = 0, plain = 0;
  for (; !ds->Eof(); ds->Next()) {
    bool all = true;
    for (int f = 0; f < 4; ++f)
      for (const char c : ds->Fields(f).asView())
        all &= c >= 0x1C && c != '&' && c != '<' && c != '>' && c != '"';  // char is signed: >= 0x80 is negative
    plain += all;
    if (ds->CurrentIsPlainAscii()) {
      ++told;
      ASSERT_TRUE(all) << "record " << ds->GetRecNo();
    }
  }
  EXPECT_GT(told, plain * 9 / 10);
  const std::string msg = FaultOf(in + "1,2,34\" pipe,4\n" + std::string(100, 'z') + "\n");
  EXPECT_EQ(msg.rfind(Path("in.csv") + ":" + std::to_string(lines + 1) + ":7: quote inside", 0), 0u) << msg;
}

// An unquoted field scanned across the end of the reader's 256 KiB block,
// ending (or meeting a quote) on each byte around it.
TEST_F(CsvTest, UnquotedFieldAcrossTheReadersBlock) {
  constexpr size_t kBlock = 256 * 1024;
  for (size_t n = kBlock - 10; n <= kBlock + 2; ++n) {
    SCOPED_TRACE(n);
    const std::string value(n - 6, 'y');  // the field starts at offset 6
    auto ds = OpenCsv("a,b\nx," + value + "\n1,2\n");
    EXPECT_EQ(Rows(*ds), (Table{{"x", value}, {"1", "2"}}));
    const std::string msg = FaultOf("a,b\nx," + value + "\"z\n");
    EXPECT_EQ(msg.rfind(Path("in.csv") + ":2:" + std::to_string(value.size() + 3) + ": quote inside", 0), 0u) << msg;
  }
}

TEST_F(CsvTest, FaultBeyondTheSampleShowsWhenReached) {
  std::string in = "a\n";
  for (size_t i = 0; i < TCsvDataSet::kWidthSample + 50; ++i) in += std::to_string(i) + "\n";
  in += "\"broken\n";
  auto ds = OpenCsv(in);  // the sample is fine
  EXPECT_THROW(Rows(*ds), EDatabaseError);
}

TEST_F(CsvTest, MissingFileAndDirectory) {
  TCsvDataSet ds;
  ds.SetFileName(Path("none.csv"));
  try {
    ds.Open();
    FAIL() << "no fault";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), Path("none.csv") + ": cannot open: No such file or directory");
  }
  EXPECT_FALSE(ds.GetActive());
  ds.SetFileName(dir_);
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.GetActive());
}

// Quoted line breaks, CRLF pairs and doubled quotes land on every offset of
// the reader's blocks; every value must come back whole.
TEST_F(CsvTest, LargeInputAcrossBlockBoundaries) {
  std::string in = "id,text,n\r\n";
  std::vector<std::string> texts;
  for (int i = 0; i < 40000; ++i) {
    const std::string t = std::string(static_cast<size_t>(i % 23), 'x') + (i % 3 == 0 ? "\r\n\"," : "") + "end";
    texts.push_back(t);
    std::string quoted;
    for (char c : t) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    in += std::to_string(i) + ",\"" + quoted + "\"," + std::to_string(i * 7) + "\r\n";
  }
  ASSERT_GT(in.size(), 3u * 256 * 1024);
  auto ds = OpenCsv(in);
  int i = 0;
  for (; !ds->Eof(); ds->Next(), ++i) {
    ASSERT_EQ(ds->Fields(0).asView(), std::to_string(i));
    ASSERT_EQ(ds->Fields(1).asView(), texts[static_cast<size_t>(i)]) << "record " << i;
    ASSERT_EQ(ds->Fields(2).asView(), std::to_string(i * 7));
    ASSERT_EQ(ds->GetRecNo(), i + 1);
  }
  EXPECT_EQ(i, 40000);
}

// A pipe delivers the input in small pieces and cannot go back.
TEST_F(CsvTest, StreamsFromAPipe) {
  const std::string fifo = Path("pipe.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string in = "\xEF\xBB\xBFk,v\r\n";
  for (int i = 0; i < 500; ++i) in += std::to_string(i) + ",\"a\r\nb,\"\"" + std::to_string(i) + "\"\"\"\r\n";
  std::thread writer([&] {
    FILE* f = std::fopen(fifo.c_str(), "wb");
    for (size_t at = 0; at < in.size(); at += 7) {
      std::fwrite(in.data() + at, 1, std::min<size_t>(7, in.size() - at), f);
      std::fflush(f);
    }
    std::fclose(f);
  });
  TCsvDataSet ds;
  ds.SetFileName(fifo);
  ds.Open();
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"k", "v"}));
  ds.First();  // still on the first record: allowed
  int n = 0;
  for (; !ds.Eof(); ds.Next(), ++n)
    ASSERT_EQ(ds.Fields(1).GetAsString(), "a\r\nb,\"" + std::to_string(n) + "\"");
  writer.join();
  EXPECT_EQ(n, 500);
  try {
    ds.First();
    FAIL() << "went back on a pipe";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("cannot go back"), std::string::npos) << e.Message();
  }
}

TEST_F(CsvTest, FirstGoesBackOnAFile) {
  auto ds = OpenCsv("a\n1\n2\n3\n");
  ds->Next();
  ds->Next();
  ds->First();
  EXPECT_EQ(Rows(*ds), (Table{{"1"}, {"2"}, {"3"}}));
  ds->First();
  EXPECT_EQ(ds->GetRecNo(), 1);
  EXPECT_EQ(ds->Fields(0).GetAsString(), "1");
}

TEST_F(CsvTest, DisplayWidthIsTheLongestSampleValueAtLeastTheName) {
  std::string in = "id,description,x\n";
  for (size_t i = 0; i < TCsvDataSet::kWidthSample; ++i)
    in += std::to_string(i) + "," + std::string(i % 10 + 1, 'd') + ",\n";
  in += "12345678,ddddddddddddddddddddddddddddd,\n";  // beyond the sample
  auto ds = OpenCsv(in);
  EXPECT_EQ(ds->Fields(0).GetDisplayWidth(), 2);   // "99"; the name "id" is as long
  EXPECT_EQ(ds->Fields(1).GetDisplayWidth(), 11);  // the name is longer than every value
  EXPECT_EQ(ds->Fields(2).GetDisplayWidth(), 1);   // no value at all
  EXPECT_EQ(ds->Fields(1).GetDisplayLabel(), "description");
  ds->Fields(1).SetDisplayLabel("Text");
  ds->Fields(1).SetDisplayWidth(40);
  EXPECT_EQ(ds->Fields(1).GetDisplayLabel(), "Text");
  EXPECT_EQ(ds->Fields(1).GetDisplayWidth(), 40);
  auto wide = OpenCsv("n\nMüller\n");
  EXPECT_EQ(wide->Fields(0).GetDisplayWidth(), 7);  // bytes, as field runs count them
}

TEST_F(CsvTest, ClosedDataSetRefusesAndReopens) {
  auto ds = OpenCsv("a\n1\n2\n");
  ds->Next();
  ds->Close();
  EXPECT_FALSE(ds->GetActive());
  EXPECT_TRUE(ds->Eof());
  EXPECT_THROW(ds->Next(), EDatabaseError);
  EXPECT_THROW(ds->FieldByName("a"), EDatabaseError);
  ds->Open();
  EXPECT_EQ(Rows(*ds), (Table{{"1"}, {"2"}}));
}

TEST_F(CsvTest, OtherDelimiter) {
  TCsvDataSet ds;
  ds.SetDelimiter(';');
  ds.SetFileName(Write("semi.csv", "a;b\n\"1;5\";2,5\n"));
  ds.Open();
  EXPECT_EQ(Rows(ds), (Table{{"1;5", "2,5"}}));
}

}  // namespace
}  // namespace varlen::testing
