// Streams: file modes and their errors, a full disk, memory streams, and
// the output stream on a descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestEnv.h"
#include "varlen/platform/Stream.h"

namespace varlen {
namespace {

using testenv::TempDir;

// Reads from the current position, not from the start, so a caller that has just written must
// rewind first.
std::string ReadAll(TStream& s) {
  std::string out;
  char buffer[7];  // small, so that reads come in pieces
  // The loop ends at 0 (end of data) and at a negative result (error) alike. The 12 bytes of
  // "hello WORLD!" need at least two reads, as 7 is the most one can give.
  for (int64_t n; (n = s.Read(buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  return out;
}

TEST(FileStream, ModesCreateOpenAndRefuse) {
  TempDir dir;
  const std::string name = dir.Path() + "/out.txt";
  {
    TFileStream f(name, fmCreate);
    f.WriteString("hello world");
    EXPECT_EQ(f.GetSize(), 11);
    // Five back from the end of 11 bytes is 6, the start of "world". The six characters written
    // there replace five and add one, so the position ends at 6 + 6 = 12.
    EXPECT_EQ(f.Seek(-5, soEnd), 6);
    f.WriteString("WORLD!");
    EXPECT_EQ(f.GetPosition(), 12);
    ASSERT_TRUE(f.SetPosition(0));
    EXPECT_EQ(ReadAll(f), "hello WORLD!");
    f.Close();
  }
  {
    TFileStream f(name, fmOpenRead);
    EXPECT_TRUE(f.CanRead());
    EXPECT_FALSE(f.CanWrite());
    // Write reports the refusal through its count, while WriteString turns the same refusal into
    // an exception.
    EXPECT_EQ(f.Write("x", 1), 0);
    EXPECT_THROW(f.WriteString("x"), EWriteError);
    EXPECT_EQ(ReadAll(f), "hello WORLD!");
  }
  {
    TFileStream f(name, fmOpenReadWrite);
    // Cuts the 12 bytes down to 5. The position is still 0 after opening, so ReadAll needs no
    // rewind.
    ASSERT_TRUE(f.SetSize(5));
    EXPECT_EQ(ReadAll(f), "hello");
  }
  {
    TFileStream f(name, fmCreate);  // an existing file is emptied
    EXPECT_EQ(f.GetSize(), 0);
  }
}

TEST(FileStream, OpenErrorsNameTheFile) {
  TempDir dir;
  // Links planted where a file is to be created are not followed.
  const std::string target = dir.Path() + "/target.txt";
  // The temporary ofstream is closed at the end of the statement, so "kept" is in the file before
  // the cases run.
  std::ofstream(target) << "kept";
  ASSERT_EQ(::symlink(target.c_str(), (dir.Path() + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink((dir.Path() + "/nowhere").c_str(), (dir.Path() + "/dangling.txt").c_str()), 0);
  // One link gives two errors: ELOOP under fmCreate, which accepts an existing plain file but no
  // link, and EEXIST under fmCreateNew, which refuses a name that is already taken, even by a link
  // leading nowhere.
  const struct {
    std::string name;
    TFileMode mode;
    int errorCode;
  } cases[] = {
      {dir.Path() + "/absent.txt", fmOpenRead, ENOENT},
      {dir.Path() + "/absent.txt", fmOpenReadWrite, ENOENT},
      {dir.Path() + "/no/such/dir/new.txt", fmCreate, ENOENT},
      {dir.Path(), fmOpenRead, EISDIR},
      {dir.Path(), fmCreate, EISDIR},
      {dir.Path() + "/link.txt", fmCreate, ELOOP},
      {dir.Path() + "/dangling.txt", fmCreate, ELOOP},
      {dir.Path() + "/link.txt", fmCreateNew, EEXIST},
      {dir.Path() + "/dangling.txt", fmCreateNew, EEXIST},
      {target, fmCreateNew, EEXIST},
  };
  for (const auto& c : cases) {
    try {
      TFileStream f(c.name, c.mode);
      // Reached only when the constructor did not throw. The failure is recorded without leaving
      // the loop, so the remaining cases still run.
      ADD_FAILURE() << "opened " << c.name;
    } catch (const EFileStreamError& e) {
      EXPECT_EQ(e.FileName(), c.name);
      EXPECT_NE(e.Message().find(c.name), std::string::npos) << e.Message();
      EXPECT_EQ(e.ErrorCode(), c.errorCode) << c.name;
      // Both creating modes must throw EFCreateError and the opening modes must not, so the two
      // sides have to agree for each case.
      EXPECT_EQ(dynamic_cast<const EFCreateError*>(&e) != nullptr, c.mode == fmCreate || c.mode == fmCreateNew)
          << c.name;
      if (c.errorCode == ELOOP) {
        EXPECT_NE(e.Message().find("symbolic link"), std::string::npos) << e.Message();
      }
      const Exception* base = &e;  // one root for every error of the system
      EXPECT_FALSE(base->Message().empty());
    }
  }
  EXPECT_THROW(TMemoryStream().LoadFromFile(dir.Path() + "/absent.txt"), EFOpenError);
  // Creating through the dangling link would have made this file.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/nowhere"));
  TFileStream check(target, fmOpenRead);
  char kept[8] = {};
  // Four bytes read shows that no fmCreate case emptied the target through the link. The zeroed
  // buffer of 8 leaves a terminator for the string comparison.
  EXPECT_EQ(check.Read(kept, sizeof kept), 4);
  EXPECT_STREQ(kept, "kept");
}

TEST(FileStream, FullDiskFailsTheWrite) {
  // On Linux this device fails writes with ENOSPC, which gives a full disk without filling one.
  TFileStream full("/dev/full", fmOpenWrite);
  const std::string line(100, 'x');
  // The raw Write signals the failure by a count below 100 and leaves the reason in LastError;
  // WriteString below carries the same code in its exception.
  EXPECT_LT(full.Write(line.data(), static_cast<int64_t>(line.size())), 100);
  EXPECT_EQ(full.LastError(), ENOSPC);
  try {
    full.WriteString(line);
    ADD_FAILURE() << "a write to a full disk passed";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOSPC);
    EXPECT_NE(e.Message().find("/dev/full"), std::string::npos) << e.Message();
  }
}

TEST(MemoryStream, PositionSizeAndGaps) {
  TMemoryStream m;
  m.WriteString("abc");
  // The position goes from 3 to 5 while the data still ends at 3. The next write fills bytes 3 and
  // 4 with zeros and puts "z" at 5, so the size becomes 6.
  EXPECT_EQ(m.Seek(2, soCurrent), 5);  // beyond the end is allowed
  m.WriteString("z");
  // The length is given because the literal holds zero bytes, at which a plain C string would end.
  EXPECT_EQ(m.Data(), std::string("abc\0\0z", 6));
  // A seek before the start fails with -1 and leaves the position where it was, at 6.
  EXPECT_EQ(m.Seek(-1, soBeginning), -1);
  EXPECT_EQ(m.GetPosition(), 6);
  ASSERT_TRUE(m.SetPosition(1));
  char two[2];
  m.ReadBuffer(two, 2);
  EXPECT_EQ(std::string(two, 2), "bc");
  // The read above ended at 3. Shrinking to 2 bytes pulls the position back to the new end.
  ASSERT_TRUE(m.SetSize(2));
  EXPECT_EQ(m.GetPosition(), 2);
  // ReadBuffer delivers the full count or throws, unlike Read, which may return less.
  EXPECT_THROW(m.ReadBuffer(two, 1), EStreamError);  // at the end

  TempDir dir;
  // The position is at the end here, yet both bytes are saved: the whole content is written, not
  // the part after the position.
  m.SaveToFile(dir.Path() + "/m.bin");
  TMemoryStream back;
  back.LoadFromFile(dir.Path() + "/m.bin");
  EXPECT_EQ(back.Data(), "ab");
  TMemoryStream copy;
  EXPECT_EQ(copy.CopyFrom(back, 0), 2);  // 0: the whole source
  EXPECT_EQ(copy.Data(), "ab");
}

TEST(FdOutputStream, WritesThroughAndCannotSeekOrRead) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TFdOutputStream out(fds[1]);
  EXPECT_FALSE(out.CanSeek());
  EXPECT_FALSE(out.CanRead());
  out.WriteString("line 1\r\n");
  out.WriteString("\f");
  // Without seeking, the position is a count of the bytes written: 8 for the line with its CR and
  // LF, 1 for the form feed.
  EXPECT_EQ(out.GetPosition(), 9);
  EXPECT_EQ(out.Seek(0, soBeginning), -1);  // a message page cannot rewind standard output
  EXPECT_EQ(out.GetSize(), -1);
  char c;
  EXPECT_EQ(out.Read(&c, 1), -1);
  ::close(fds[1]);
  char buffer[32];
  ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "line 1\r\n\f");
  ::close(fds[0]);

  TFdOutputStream closed(-1);  // no descriptor
  EXPECT_THROW(closed.WriteString("x"), EWriteError);
  // The system refuses descriptor -1 with EBADF, and the code stays readable on the stream after
  // the exception.
  EXPECT_EQ(closed.LastError(), EBADF);
}

}  // namespace
}  // namespace varlen
