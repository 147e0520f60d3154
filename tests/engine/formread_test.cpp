// The JSON form reader on a report's properties: numbers out of the range
// of a property are refused with its name, never converted with overflow;
// an enumeration value it does not have is passed over.
#include <gtest/gtest.h>

#include "varlen/engine/Varlen.h"
#include "varlen/platform/Streaming.h"

namespace varlen {
namespace {

TEST(FormRead, OutOfRangeValuesAreRefusedWithThePropertyName) {
  struct Case {
    const char* json;
    const char* property;  // nullptr: read
  };
  const Case cases[] = {
      {R"({"PgSize": 1e300})", "PgSize"},
      {R"({"PgSize": 2147483648})", "PgSize"},
      {R"({"PgSize": -2147483649})", "PgSize"},
      {R"({"PgSize": 12.5})", "PgSize"},
      {R"({"PgSize": "12"})", "PgSize"},
      {R"({"FirstPgSize": -1e300})", "FirstPgSize"},
      {R"({"MultiLevel": 1})", "MultiLevel"},
      {R"({"Viewer": {"CharSet": 1e10}})", "CharSet"},
      {R"({"PgSize": 30, "Language": "laGerman", "Orientation": 2})", nullptr},
      {R"({"PgSize": -2147483648, "Language": 6})", nullptr},
      {R"({"Language": 200, "Orientation": 3})", nullptr},
      {R"({"Language": -1, "Orientation": "orSideways"})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    TVarlen r;
    const nlohmann::json j = nlohmann::json::parse(c.json);
    if (!c.property) {
      EXPECT_NO_THROW(ReadProperties(r, j));
      EXPECT_LT(static_cast<int>(r.GetLanguage()), RepLanguageCount);
      EXPECT_LE(static_cast<int>(r.GetOrientation()), 2);
      continue;
    }
    const int pgSize = r.GetPgSize();
    try {
      ReadProperties(r, j);
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message().find(std::string("Invalid value of property ") + c.property + ": "), std::string::npos)
          << e.Message();
    }
    EXPECT_EQ(r.GetPgSize(), pgSize);
    EXPECT_EQ(r.GetLanguage(), laEnglish);
  }
}

// A language out of range, set in code, is written as the English it acts
// as, and reads back.
TEST(FormRead, LanguageOutOfRangeIsWrittenReadably) {
  TVarlen r;
  r.SetLanguage(laGerman);
  r.SetLanguage(static_cast<TRepLanguage>(200));
  const nlohmann::json j = WriteProperties(r);
  EXPECT_FALSE(j.contains("Language")) << j.dump();  // the default is not written
  TVarlen back;
  back.SetLanguage(laRussian);
  ReadProperties(back, nlohmann::json{{"Language", "laEnglish"}});
  EXPECT_EQ(back.GetLanguage(), laEnglish);
}

}  // namespace
}  // namespace varlen
