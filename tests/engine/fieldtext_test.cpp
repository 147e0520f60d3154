// Field values on real data, through the component: text from data escaped
// after it is fitted, UTF-8 templates counting characters, RTF keeping the
// letters its code page lacks, numbers that do not fit, hyperlinks, and the
// sum lookups leaving the current field alone.
#include <gtest/gtest.h>

#include "FieldText.h"
#include "RunFixture.h"

namespace varlen {
namespace {

using testing::RunTest;

// Raw goes through SetAsString and keeps its markup, Text through setAsText and is escaped for the
// output kind, and Url through SetAsURL, which makes the value both target and text of a link.
enum class SetBy { Raw, Text, Url };

// Rows fill this by position, so a new member belongs at the end. The name becomes part of the
// test's name, so it must be unique within its suite and hold only letters, digits and
// underscores.
struct ValueCase {
  const char* name;
  const char* file;  // its extension gives the kind
  std::string templ;
  SetBy by;
  std::string value;
  TPrintOptions options;
  std::string out;  // the whole report
};

class FieldTextTest : public RunTest, public ::testing::WithParamInterface<ValueCase> {};

// One body serves every suite below: it runs the template with field F set by the row's setter and
// compares the complete output, so padding, line ends and stray bytes count too.
TEST_P(FieldTextTest, HeadLine) {
  const ValueCase& c = GetParam();
  TVarlen r;
  r.SetOptions(c.options);
  // The handler must be in place before RunFile, which calls it while printing. It captures by
  // reference, which works because r and c outlive the run.
  r.OnGetHeadLine = [&](TObject*) {
    tRNAMEList& f = r.FieldByName("F");
    if (c.by == SetBy::Raw) f.SetAsString(c.value);
    if (c.by == SetBy::Text) f.setAsText(c.value);
    if (c.by == SetBy::Url) f.SetAsURL(c.value);
  };
  EXPECT_EQ(RunFile(r, c.file, c.templ), c.out);
}

std::string Name(const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; }

// With neither prTrimField nor prDontCutField, values are both padded and cut to the field's
// width.
const TPrintOptions kDefault{prNumbersAlignRight, prScaled};

// Field F of width 12 (3 for the cut) in a UTF-8 HTML template.
const std::string kHtml12 = "^^T\n@00\n[<\xC2\xBF" "F>????????????]\n";
// The literal is split after \xBF because a hex escape takes every hex digit that follows, and F
// is one.
const std::string kHtml3 = "^^T\n@00\n[<\xC2\xBF" "F>???]\n";
// Same bytes as kHtml12; only the .txt name it is run under turns escaping off.
const std::string kTxt12 = "^^T\n@00\n[<\xC2\xBF" "F>????????????]\n";

// Width is spent on what the reader sees. "Smith & Sons <Ltd>" is cut to the 12 characters "Smith
// & Sons", and only then does & grow to &amp;. "<script>" shows 8 characters and so gets 4 spaces,
// though its escaped form is longer. Escaping first could cut a reference in half: "AT&T" at width
// 3 must give "AT&amp;".
INSTANTIATE_TEST_SUITE_P(
    Escaping, FieldTextTest,
    ::testing::Values(
        ValueCase{"html_cut_then_escaped", "t.htm", kHtml12, SetBy::Text, "Smith & Sons <Ltd>", kDefault,
                  "[Smith &amp; Sons]\r\n"},
        ValueCase{"html_padded_by_what_shows", "t.htm", kHtml12, SetBy::Text, "<script>", kDefault,
                  "[&lt;script&gt;    ]\r\n"},
        ValueCase{"html_quotes", "t.htm", kHtml12, SetBy::Text, "say \"hi\"", kDefault,
                  "[say &quot;hi&quot;    ]\r\n"},
        ValueCase{"html_cut_beside_a_reference", "t.htm", kHtml3, SetBy::Text, "AT&T", kDefault, "[AT&amp;]\r\n"},
        ValueCase{"html_link_text_is_text", "t.htm", kHtml12, SetBy::Text, "<A href=x>y</A>", kDefault,
                  "[&lt;A href=x&gt;y&lt;]\r\n"},
        ValueCase{"html_utf8_letters", "t.htm", kHtml12, SetBy::Text, "\xC5\xA0ilas & Co", kDefault,
                  "[\xC5\xA0ilas &amp; Co  ]\r\n"},
        ValueCase{"html_trimmed_then_escaped", "t.htm", kHtml12, SetBy::Text, "a<b", {prTrimField},
                  "[a&lt;b]\r\n"},
        ValueCase{"html_application_value_stays_raw", "t.htm", kHtml12, SetBy::Raw, "Smith & Sons <Ltd>", kDefault,
                  "[Smith & Sons]\r\n"},
        ValueCase{"txt_is_not_escaped", "t.txt", kTxt12, SetBy::Text, "Smith & Sons <Ltd>", kDefault,
                  "[Smith & Sons]\r\n"}),
    Name);

// Field F of width 8 in RTF templates of code pages 1252 and 1250.
const std::string kRtf = "{\\rtf1\\ansi\\ansicpg1252\n^^T\n@00\n[{\\strike F}????????]\\par\n}\n";
const std::string kRtf1250 = "{\\rtf1\\ansi\\ansicpg1250\n^^T\n@00\n[{\\strike F}????????]\\par\n}\n";
// The frame around the value: the ^^T header turns into \xyz, the @00 line disappears, and the
// struck-through name leaves an empty group.
std::string RtfOut(const std::string& field, const std::string& cp = "1252") {
  return "{\\rtf1\\ansi\\ansicpg" + cp + "\r\n\\xyz \r\n[{}" + field + "]\\par\r\n}\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Rtf, FieldTextTest,
    ::testing::Values(
        ValueCase{"letters_outside_the_code_page", "t.rtf", kRtf, SetBy::Text, "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87",
                  kDefault, RtfOut("Za\\u380?\xF3\\u322?\\u263?  ")},
        ValueCase{"lodz", "t.rtf", kRtf, SetBy::Text, "\xC5\x81\xC3\xB3" "d\xC5\xBA", kDefault,
                  RtfOut("\\u321?\xF3" "d\\u378?    ")},
        ValueCase{"cut_before_the_escapes", "t.rtf", kRtf, SetBy::Text,
                  "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85", kDefault,
                  RtfOut("Za\\u380?\xF3\\u322?\\u263? g")},
        ValueCase{"code_page_1250_has_them", "t.rtf", kRtf1250, SetBy::Text, "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87",
                  kDefault, RtfOut("Za\xBF\xF3\xB3\xE6  ", "1250")},
        ValueCase{"control_characters", "t.rtf", kRtf, SetBy::Text, "a\\b{c}", kDefault, RtfOut("a\\\\b\\{c\\}  ")},
        ValueCase{"beyond_the_basic_plane", "t.rtf", kRtf, SetBy::Text, "\xF0\x9F\x98\x80", kDefault,
                  RtfOut("\\u-10179?\\u-8704?       ")},
        ValueCase{"code_page_bytes_stay", "t.rtf", kRtf, SetBy::Text, "caf\xE9", kDefault, RtfOut("caf\xE9    ")},
        ValueCase{"application_markup_stays", "t.rtf", kRtf, SetBy::Raw, "\\b x", kDefault, RtfOut("\\b x    ")}),
    Name);

// The two-byte form of the marker is all that tells this template is UTF-8.
const std::string kUtf8 = "^^T\n@00\n[<\xC2\xBF" "F>????????]\n";
const std::string k8bit = "^^T\n@00\n[<\xBF" "F>????????]\n";
// The marker is the 8-bit one here, so only the declared charset can make the widths count
// characters.
const std::string kDeclared = "<META CHARSET=\"UTF-8\">\n^^T\n@00\n[<\xBF" "F>????????]\n";
// Five characters in six bytes, so the padding at width 8 shows which was counted: 3 spaces or 2.
const std::string kSilas = "\xC5\xA0ilas";
// Twelve characters in 19 bytes, too long for width 8 either way.
const std::string kZazolc = "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85";

// The byte order mark switches the 8-bit template to counting characters and is not printed. The
// link text is exactly 8 characters but 11 bytes, so it stays whole only if characters are
// counted.
INSTANTIATE_TEST_SUITE_P(
    Utf8, FieldTextTest,
    ::testing::Values(
        ValueCase{"padded_by_characters", "t.txt", kUtf8, SetBy::Raw, kSilas, kDefault, "[" + kSilas + "   ]\r\n"},
        ValueCase{"eight_bit_counts_bytes", "t.txt", k8bit, SetBy::Raw, kSilas, kDefault, "[" + kSilas + "  ]\r\n"},
        ValueCase{"declared_in_html", "t.htm", kDeclared, SetBy::Raw, kSilas, kDefault,
                  "<META CHARSET=\"UTF-8\">\r\n[" + kSilas + "   ]\r\n"},
        ValueCase{"byte_order_mark", "t.txt", "\xEF\xBB\xBF" + k8bit, SetBy::Raw, kSilas, kDefault,
                  "[" + kSilas + "   ]\r\n"},
        ValueCase{"cut_between_characters", "t.txt", kUtf8, SetBy::Raw, kZazolc, kDefault,
                  "[Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g]\r\n"},
        ValueCase{"not_cut", "t.txt", kUtf8, SetBy::Raw, kZazolc, {prDontCutField}, "[" + kZazolc + "]\r\n"},
        ValueCase{"trimmed", "t.txt", kUtf8, SetBy::Raw, kSilas, {prTrimField}, "[" + kSilas + "]\r\n"},
        ValueCase{"number_right_aligned", "t.txt", kUtf8, SetBy::Raw, "12", kDefault, "[      12]\r\n"},
        ValueCase{"link_text_counts_characters", "t.htm", kUtf8, SetBy::Url, "\xC5\x81\xC3\xB3" "d\xC5\xBA.htm",
                  kDefault,
                  "[<A href=\xC5\x81\xC3\xB3" "d\xC5\xBA.htm>\xC5\x81\xC3\xB3" "d\xC5\xBA.htm</A>]\r\n"}),
    Name);

// A price field: nine wide with two decimals.
const std::string kPrice = "^^T\n@00\n[<\xBF" "F>??????^??]\n";
const std::string kPlain = "^^T\n@00\n[<\xBF" "F>?????]\n";

// The price field is 6 + 1 + 2 = 9 wide. Whether a number fits is decided after rounding:
// 123456.789 becomes 123456.79 and just fits, while 999999.999 becomes 1000000.00, ten wide, and
// prints as # signs instead of losing digits. A raw number keeps the decimals it came with; one
// set as text gets two. As a double 2.675 lies slightly below its written value, so plain
// two-decimal printing would give 2.67, not the 2.68 wanted here.
INSTANTIATE_TEST_SUITE_P(
    Numbers, FieldTextTest,
    ::testing::Values(
        ValueCase{"whole_part_too_wide", "t.htm", kPrice, SetBy::Raw, "1234567.89", kDefault, "[#########]\r\n"},
        ValueCase{"decimals_rounded_to_fit", "t.htm", kPrice, SetBy::Raw, "123456.789", kDefault,
                  "[123456.79]\r\n"},
        ValueCase{"rounding_that_widens", "t.htm", kPrice, SetBy::Raw, "999999.999", kDefault, "[#########]\r\n"},
        ValueCase{"kept_whole_when_not_cut", "t.htm", kPrice, SetBy::Raw, "1234567.89", {prDontCutField},
                  "[1234567.89]\r\n"},
        ValueCase{"application_number_as_given", "t.htm", kPrice, SetBy::Raw, "12.5", kDefault, "[     12.5]\r\n"},
        ValueCase{"data_number_takes_the_decimals", "t.htm", kPrice, SetBy::Text, "4.5", kDefault,
                  "[     4.50]\r\n"},
        ValueCase{"data_integer", "t.htm", kPrice, SetBy::Text, "4", kDefault, "[     4.00]\r\n"},
        ValueCase{"half_away_from_zero", "t.htm", kPrice, SetBy::Text, "2.675", kDefault, "[     2.68]\r\n"},
        ValueCase{"no_minus_zero", "t.htm", kPrice, SetBy::Text, "-0.004", kDefault, "[     0.00]\r\n"},
        ValueCase{"exponent", "t.htm", kPrice, SetBy::Text, "1e3", kDefault, "[  1000.00]\r\n"},
        ValueCase{"data_number_too_wide", "t.htm", kPrice, SetBy::Text, "1234567.89", kDefault,
                  "[#########]\r\n"},
        ValueCase{"left_without_alignment", "t.htm", kPrice, SetBy::Text, "4.5", {}, "[4.50     ]\r\n"},
        ValueCase{"comma_is_text", "t.htm", kPrice, SetBy::Text, "4,5", kDefault, "[4,5      ]\r\n"},
        ValueCase{"field_without_decimals", "t.htm", kPlain, SetBy::Text, "4.5", kDefault, "[  4.5]\r\n"}),
    Name);

// Field F of width 10 in an 8-bit HTML template, values set raw.
const std::string kLink = "^^T\n@00\n[<\xBF" "F>??????????]\n";

// Only visible text uses up the width; tags are free and the closing </A> survives any cut. "see
// link here" is cut to the 10 characters "see link h". When the link text itself is shortened, its
// href stays whole, so the link still leads to the same place.
INSTANTIATE_TEST_SUITE_P(
    Hyperlinks, FieldTextTest,
    ::testing::Values(
        ValueCase{"tail_cut_after_the_markup", "t.htm", kLink, SetBy::Raw, "see <A href=x>link</A> here", kDefault,
                  "[see <A href=x>link</A> h]\r\n"},
        ValueCase{"short_link_padded", "t.htm", kLink, SetBy::Url, "a.htm", kDefault,
                  "[<A href=a.htm>a.htm</A>     ]\r\n"},
        ValueCase{"long_link_text_shortened", "t.htm", kLink, SetBy::Url, "a-very-long-file-name.htm", kDefault,
                  "[<A href=a-very-long-file-name.htm>a-very-lon</A>]\r\n"},
        ValueCase{"tail_goes_before_the_link_text", "t.htm", kLink, SetBy::Raw, "<A href=x>a long link</A> more",
                  kDefault, "[<A href=x>a long lin</A>]\r\n"},
        ValueCase{"text_before_the_link", "t.htm", kLink, SetBy::Raw, "see also <A href=x>link</A>", kDefault,
                  "[see also <A href=x>l</A>]\r\n"}),
    Name);

TEST_F(RunTest, TabAndBorderWindowsOfUtf8TemplatesCountCharacters) {
  TVarlen r;
  EXPECT_EQ(RunFile(r, "t.txt", "^^T\n@00\n|<\xC2\xBFTAB>???|\n"), "|\xC2\xA0\xC2\xA0\xC2\xA0|\r\n");
  // Set after the first run, since the windows would cut that line as well.
  r.SetBorder(2, 6, 8, 8, 0, 0);
  // The windows keep positions 2 to 6 and 8. Counted in characters, that is the five letters after
  // x, then B.
  EXPECT_EQ(RunFile(r, "t.txt", "^^T\n@00\n<\xC2\xBF>x\xC5\xA0ilas Bakery\n"), "\xC5\xA0ilasB\r\n");
  // The same line counted in bytes: the first letter takes positions 2 and 3, so the window ends
  // at "a" and position 8 is the space.
  EXPECT_EQ(RunFile(r, "t.txt", "^^T\n@00\n<\xBF>x\xC5\xA0ilas Bakery\n"), "\xC5\xA0ila \r\n");
}

// Every byte, at every place of short and long values, told plain or not
// as the byte table says: the values that go into the line as they are.
TEST(AppendFitted, TellsPlainAsciiForEveryByteAtEveryPlace) {
  detail::FieldFormat format;
  // Wider than the longest value, 24, so nothing is cut and the value can be read back from the
  // front of out.
  format.width = 40;
  std::string out, scratch;
  // An int counter, because an 8-bit one would wrap before reaching 256 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool plain = b >= 0x1C && b < 0x80 && c != '&' && c != '<' && c != '>' && c != '"';
    // Lengths on both sides of 8 and 16, where a scan by eight-byte words would pass from whole
    // words to a tail.
    for (const size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u})
      for (size_t at = 0; at < length; ++at) {
        std::string value(length, 'a');
        value[at] = c;
        // AppendFitted adds to what is there, so an earlier value would otherwise stay in front.
        out.clear();
        const detail::Appended how = detail::AppendFitted(out, value, false, format, scratch);
        ASSERT_EQ(how == detail::Appended::AsIsPlainAscii, plain) << b << " at " << at << " of " << length;
        ASSERT_EQ(out.substr(0, length), value);
      }
  }
}

// The line writer's own fast case: exactly the values AppendFitted gives
// as they are in plain ASCII, the same bytes, and nothing written else.
TEST(AppendFitted, WritePlainAsciiIsItsPlainAsciiCase) {
  // Besides plain numbers there are near misses such as "+7", ".5", "-" and "12 ", a control byte,
  // UTF-8, markup, and an 18-letter text that is one too long for width 17.
  const std::vector<std::string> values = {"", "a", "12", "-3.50", "3.5", "+7", "1e5", " 12", "12 ", "0.10", "-0.00",
                                           "007.25", "12345678901234", "a&b", "x\x01", "\xC3\xA9t\xC3\xA9", ".5", "-",
                                           "<A href=x>x</A>", "1.234,50", "abcdefghijklmnopqr"};
  std::string out, scratch;
  for (const bool text : {false, true})
    for (const int width : {0, 3, 5, 8, 17, 30})
      for (const int decimals : {0, 2})
        for (const int options : {0, 1, 2, 4, 8, 16}) {
          detail::FieldFormat format;
          format.width = width;
          format.decimals = decimals;
          // Each options value sets a single bit, or none, so the switches are tried one at a time
          // and not in combination.
          format.alignRight = options & 1;
          format.trim = options & 2;
          format.decimalComma = options & 4;
          format.utf8 = options & 8;
          if (options & 16) format.kind = detail::OutputKind::Rtf;
          for (const std::string& value : values) {
            SCOPED_TRACE(value + " width " + std::to_string(width) + " decimals " + std::to_string(decimals) +
                         " options " + std::to_string(options) + (text ? " text" : " raw"));
            // The leading character shows that AppendFitted keeps what out already holds.
            out = "<";
            const detail::Appended how = detail::AppendFitted(out, value, text, format, scratch);
            // One guard byte on each side of the field: width 3 gives 5 bytes, with writing
            // starting at the second.
            std::string room(static_cast<size_t>(std::max(width, 0)) + 2, '~');
            const bool wrote = detail::WritePlainAscii(room.data() + 1, value, text, format);
            ASSERT_EQ(wrote, how == detail::Appended::AsIsPlainAscii);
            EXPECT_EQ(room.back(), '~');
            if (wrote) {
              // The whole width is compared, so a written value must fill it exactly; a shorter
              // one would leave tildes that out does not have.
              EXPECT_EQ("<" + room.substr(1, room.size() - 2), out);
              // Known beforehand to be plain: the same bytes.
              std::string known(room.size(), '~');
              EXPECT_TRUE(detail::WritePlainAscii(known.data() + 1, value, text, format, true));
              EXPECT_EQ(known, room);
            } else {
              // A refusal must leave the buffer untouched, not half written.
              EXPECT_EQ(room, std::string(room.size(), '~'));
            }
          }
        }
}

// report.FieldByName("T").SetAsString(...SumByName(...)) sets T.
TEST_F(RunTest, SumLookupsLeaveTheCurrentFieldAlone) {
  TVarlen r;
  // Adds to the default options instead of replacing them.
  r.SetOptions(r.GetOptions() + TPrintOptions{prAutoSum});
  Bind(r, {{{"QTY", "2"}}, {{"QTY", "3"}}});
  r.OnGetSumLine = [&](TObject*, TReportLevel level) {
    if (level != rlEnd) return;
    // FieldByName finds T before the argument is evaluated. If SumByName moved the current field
    // to QTY, SetAsString would write there and T would print without its sum.
    r.FieldByName("T").SetAsString(std::to_string(r.SumByName(rlEnd, "QTY")));
    // The same sum by position: QTY is field 1 of the detail level.
    r.FieldByName("N").SetAsString(std::to_string(r.SumByNumber(rlEnd, rlDetail, 1)));
  };
  // The two rows print 2 and 3, then the end level prints 2 + 3 as to_string writes it,
  // "5.000000", whose 8 characters exactly fill each field.
  EXPECT_EQ(RunFile(r, "s.txt", "^^S\n@03\n<\xBFQTY>?\n@15\n<\xBFT>???????? <\xBFN>????????\n"),
            "2\r\n3\r\n5.000000 5.000000\r\n");
}

}  // namespace
}  // namespace varlen
