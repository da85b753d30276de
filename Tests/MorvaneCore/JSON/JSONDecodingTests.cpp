/*
 * Checks the helpers that read typed members out of a parsed JSON object. One shared record has a
 * member for each situation, and the tests read it for the right type, for absent optional members
 * and for exact failure messages. In the cases shown, a required read throws JSONDecodingError
 * when the member is missing or null, while an optional read gives an empty result. A present
 * member of the wrong type throws in both forms. The record is const, so the tests do not depend
 * on their order.
 */
#include "MorvaneCore/JSON/JSONDecoding.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace morvane {
namespace {

// The parsed value is a temporary, so the object is copied out of it here. Several members serve
// more than one test: "title" is a good string and also the wrong type for an integer, a boolean
// and a UUID, so changing one member can break cases far from it.
const JSONValue::Object record = *JSONValue::parse(R"({
    "title": "Opening",
    "pinned": true,
    "targetWPM": 145,
    "integralDouble": 150.0,
    "fraction": 2.5,
    "huge": 1e300,
    "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
    "createdAt": "2024-03-05T07:08:09Z",
    "fractionalDate": "2024-03-05T07:08:09.5Z",
    "folderID": null,
    "list": [1],
    "nested": {}
})")
                                      .objectValue();

TEST(JSONDecoding, ReadsMembersOfTheRightType) {
    EXPECT_EQ(JSONDecoding::requiredString(record, "title"), "Opening");
    EXPECT_TRUE(JSONDecoding::requiredBool(record, "pinned"));
    EXPECT_EQ(JSONDecoding::requiredInteger(record, "targetWPM"), 145);
    // The text 150.0 has a fraction part, yet the integer read takes it because its value is whole
    // and in range; 2.5 and 1e300 are refused below.
    EXPECT_EQ(JSONDecoding::requiredInteger(record, "integralDouble"), 150);
    // The other direction works too: the integer 145 is widened to 145.0.
    EXPECT_EQ(JSONDecoding::requiredNumber(record, "targetWPM"), 145.0);
    EXPECT_EQ(JSONDecoding::requiredNumber(record, "fraction"), 2.5);
    EXPECT_EQ(JSONDecoding::requiredUUID(record, "id").uuidString(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // 19787 days of 86400 seconds from 1970 to 2024-03-05, plus 25689 seconds for 07:08:09, make
    // 1709622489.
    EXPECT_EQ(JSONDecoding::requiredDate(record, "createdAt"),
              std::chrono::system_clock::time_point(std::chrono::seconds(1709622489)));
    EXPECT_EQ(JSONDecoding::array(*JSONDecoding::optionalMember(record, "list"), "list").size(), 1u);
    EXPECT_TRUE(JSONDecoding::object(JSONDecoding::requiredMember(record, "nested"), "nested").empty());
}

TEST(JSONDecoding, OptionalMembersTreatMissingAndNullAsAbsent) {
    // A null member and a missing one give the same nullptr, so a caller of optionalMember cannot
    // tell them apart.
    EXPECT_EQ(JSONDecoding::optionalMember(record, "folderID"), nullptr);
    EXPECT_EQ(JSONDecoding::optionalMember(record, "nothing"), nullptr);
    EXPECT_EQ(JSONDecoding::optionalUUID(record, "folderID"), std::nullopt);
    EXPECT_EQ(JSONDecoding::optionalString(record, "nothing"), std::nullopt);
    EXPECT_EQ(JSONDecoding::optionalBool(record, "nothing"), std::nullopt);
    EXPECT_EQ(JSONDecoding::optionalInteger(record, "folderID"), std::nullopt);
    EXPECT_EQ(JSONDecoding::optionalNumber(record, "nothing"), std::nullopt);
    EXPECT_EQ(JSONDecoding::optionalDate(record, "nothing"), std::nullopt);
    EXPECT_EQ(JSONDecoding::optionalString(record, "title"), "Opening");
    EXPECT_EQ(JSONDecoding::optionalInteger(record, "targetWPM"), 145);
}

TEST(JSONDecoding, FailuresNameTheKeyAndTheProblem) {
    struct Case {
        const char* name;
        std::function<void()> read;
        std::string message;
    };
    // The UUID read has two stages with their own messages: 145 fails as not being a string, while
    // "Opening" is a string but not a UUID.
    const Case cases[] = {
        {"missing", [] { JSONDecoding::requiredString(record, "body"); }, R"(Missing key "body")"},
        {"null counts as missing", [] { JSONDecoding::requiredUUID(record, "folderID"); },
         R"(Missing key "folderID")"},
        {"string expected", [] { JSONDecoding::requiredString(record, "targetWPM"); },
         R"(Key "targetWPM": expected a string)"},
        {"boolean expected", [] { JSONDecoding::requiredBool(record, "targetWPM"); },
         R"(Key "targetWPM": expected a boolean)"},
        {"integer expected", [] { JSONDecoding::requiredInteger(record, "title"); },
         R"(Key "title": expected an integer)"},
        {"fractional integer", [] { JSONDecoding::requiredInteger(record, "fraction"); },
         R"(Key "fraction": expected an integer, found a number with a fraction or out of range)"},
        {"integer out of range", [] { JSONDecoding::requiredInteger(record, "huge"); },
         R"(Key "huge": expected an integer, found a number with a fraction or out of range)"},
        {"number expected", [] { JSONDecoding::requiredNumber(record, "pinned"); },
         R"(Key "pinned": expected a number)"},
        {"UUID expected", [] { JSONDecoding::requiredUUID(record, "title"); },
         R"(Key "title": expected a UUID string)"},
        {"UUID must be a string", [] { JSONDecoding::requiredUUID(record, "targetWPM"); },
         R"(Key "targetWPM": expected a string)"},
        {"date expected", [] { JSONDecoding::requiredDate(record, "fractionalDate"); },
         R"(Key "fractionalDate": expected an ISO 8601 date in whole seconds ending in "Z")"},
        {"array expected", [] { JSONDecoding::array(record.find("nested")->second, "nested"); },
         R"(Key "nested": expected an array)"},
        {"object expected", [] { JSONDecoding::object(record.find("list")->second, "list"); },
         R"(Key "list": expected an object)"},
        {"optional present with the wrong type", [] { JSONDecoding::optionalBool(record, "title"); },
         R"(Key "title": expected a boolean)"},
        {"optional integer with a fraction", [] { JSONDecoding::optionalInteger(record, "fraction"); },
         R"(Key "fraction": expected an integer, found a number with a fraction or out of range)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read();
            // ADD_FAILURE records the failure without leaving the loop, so the remaining cases
            // still run.
            ADD_FAILURE() << "read succeeded";
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

} // namespace
} // namespace morvane
