// The GUI verbs of the varlen command, run as a user runs them: without a
// display, "pdf" prints through the offscreen platform and "view" takes a
// screenshot.
#include <gtest/gtest.h>

#include <QImage>

#include "ViewerFixture.h"

#ifdef VARLEN_CLI

namespace varlen {
namespace {

using guitest::PdfPages;
using guitest::PdfText;
constexpr auto Shell = guitest::Run;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varlen-cli-test.XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // No display, no platform chosen, no runtime folder: as on a server.
  std::string Cli(const std::string& args) const {
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR '" + std::string(VARLEN_CLI) +
           "' " + args;
  }
  std::string dir_;
};

TEST_F(CliTest, PdfPrintsEveryPageWithTheTitleLine) {
  const std::string out = dir_ + "/orders.pdf";
  std::string output;
  ASSERT_EQ(Shell(Cli("pdf '" + guitest::Sample() + "' --out '" + out + "' --margins 1,1,2,2"), &output), 0) << output;
  EXPECT_EQ(output, "");
  EXPECT_EQ(PdfPages(out), 3);
  // The document's title goes on top once a title line is asked for.
  ASSERT_EQ(Shell(Cli("pdf '" + guitest::Sample() + "' --out '" + out + "' --title-style top --from 2"), &output), 0)
      << output;
  EXPECT_EQ(PdfPages(out), 2);
  const std::string text = PdfText(out);
  EXPECT_EQ(text.find_first_not_of(" \n"), text.find("Orders by region"));
  // A document without a title takes the one given.
  const std::string plain = dir_ + "/plain.htm";
  std::ofstream(plain) << "<BODY><P>one</P><PAGE><P>two</P></BODY>";
  ASSERT_EQ(Shell(Cli("pdf '" + plain + "' --out '" + out + "' --title 'Monthly sales' --title-style bottom"), &output), 0);
  EXPECT_EQ(PdfPages(out), 2);
  EXPECT_NE(PdfText(out).find("Monthly sales"), std::string::npos);
}

TEST_F(CliTest, PdfFailuresEndWithTheirCodes) {
  std::string output;
  EXPECT_EQ(Shell(Cli("pdf '" + guitest::Sample() + "' --out '" + dir_ + "/x.pdf' --margins 1,2"), &output), 2);
  EXPECT_NE(output.find("--margins"), std::string::npos);
  EXPECT_EQ(Shell(Cli("pdf '" + guitest::Sample() + "' --out '" + dir_ + "/x.pdf' --title-style middle"), &output), 2);
  EXPECT_EQ(Shell(Cli("pdf '" + guitest::Sample() + "' --out '" + dir_ + "/no/such/dir/x.pdf'"), &output), 1);
  EXPECT_NE(output.find("x.pdf"), std::string::npos) << output;
  EXPECT_EQ(Shell(Cli("pdf '" + guitest::Sample() + "' --out '" + dir_ + "/x.pdf' --from 9"), &output), 1);
  const std::string odd = dir_ + "/report.xyz";
  std::ofstream(odd) << "x";
  EXPECT_EQ(Shell(Cli("pdf '" + odd + "' --out '" + dir_ + "/x.pdf'"), &output), 1);
  EXPECT_NE(output.find("no viewer"), std::string::npos);
}

TEST_F(CliTest, ViewTakesAScreenshotWithoutADisplay) {
  const std::string png = dir_ + "/view.png";
  std::string output;
  ASSERT_EQ(Shell(Cli("view '" + guitest::Sample() + "' --screenshot '" + png + "' --width 640 --height 480"), &output),
            0)
      << output;
  const QImage shot(QString::fromStdString(png));
  EXPECT_EQ(shot.size(), QSize(640, 480));
  // Without a screenshot it needs a user and a display.
  EXPECT_EQ(Shell(Cli("view '" + guitest::Sample() + "'"), &output), 2);
  EXPECT_NE(output.find("no display"), std::string::npos);
}

}  // namespace
}  // namespace varlen

#endif
