// The JSON form reader on a report's properties: values out of the range
// of a property are refused with its name, never converted with overflow.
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
      {R"({"Language": 200})", "Language"},
      {R"({"Language": -1})", "Language"},
      {R"({"Language": "200"})", "Language"},
      {R"({"Orientation": 3})", "Orientation"},
      {R"({"MultiLevel": 1})", "MultiLevel"},
      {R"({"Viewer": {"CharSet": 1e10}})", "CharSet"},
      {R"({"PgSize": 30, "Language": "laGerman", "Orientation": 2})", nullptr},
      {R"({"PgSize": -2147483648, "Language": 6})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    TVarlen r;
    const nlohmann::json j = nlohmann::json::parse(c.json);
    if (!c.property) {
      EXPECT_NO_THROW(ReadProperties(r, j));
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

}  // namespace
}  // namespace varlen
