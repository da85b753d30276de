/*
 * Checks that reading a field inside a tracker's track call registers that tracker, and that later
 * changes to the field call its handler. The fields of one Model share a registrar and are told
 * apart by their number. The tests count handler calls to pin down who is registered, what counts
 * as a change and when a registration ends.
 */
#include "MorvaneCore/Workspace/Observation.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace morvane {
namespace {

// An observable object with two fields.
struct Model {
    // Must stay above the fields: members are initialised in declaration order, and both fields
    // are built from it.
    ObservationRegistrar registrar;
    ObservableField<std::vector<int>> numbers{registrar, 0, {1, 2, 3}};
    ObservableField<std::string> name{registrar, 1, "first"};
};

TEST(ObservationTests, AReaderHearsOfChangesToTheFieldsItReadAndOnlyThose) {
    Model model;
    int numbersReader = 0;
    int nameReader = 0;
    ObservationTracker readsNumbers([&] { ++numbersReader; });
    ObservationTracker readsName([&] { ++nameReader; });
    // track hands back what the function returns, so a read can be used and registered in one
    // step.
    EXPECT_EQ(readsNumbers.track([&] { return model.numbers.get().size(); }), 3u);
    readsName.track([&] { return model.name.get(); });
    model.numbers.peek(); // peeking registers nobody
    model.name.get();     // a read outside any tracker registers nobody

    model.numbers.set({4});
    EXPECT_EQ(numbersReader, 1);
    EXPECT_EQ(nameReader, 0);
    model.name.set("second");
    EXPECT_EQ(numbersReader, 1);
    EXPECT_EQ(nameReader, 1);
}

// set compares first and is silent for an equal value, while modify notifies once per call even if
// its function does nothing.
TEST(ObservationTests, AssignmentsAndInPlaceChangesNotifyAsManyTimesAsTheyChange) {
    struct Case {
        const char* name;
        void (*change)(Model&);
        int notifications;
        std::vector<int> after;
    };
    const Case cases[] = {
        {"an equal value",
         [](Model& m) {
             m.numbers.set({1, 2, 3});
         },
         0,
         {1, 2, 3}},
        {"a different value",
         [](Model& m) {
             m.numbers.set({3, 2, 1});
         },
         1,
         {3, 2, 1}},
        {"one in-place change",
         [](Model& m) { m.numbers.modify([](auto& v) { v.push_back(4); }); },
         1,
         {1, 2, 3, 4}},
        {"an in-place change that changes nothing",
         [](Model& m) { m.numbers.modify([](auto&) {}); },
         1,
         {1, 2, 3}},
        {"three in-place changes",
         [](Model& m) {
             m.numbers.modify([](auto& v) { v[0] = 7; });
             m.numbers.modify([](auto& v) { v[1] = 8; });
             m.numbers.modify([](auto& v) { v[2] = 9; });
         },
         3,
         {7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        int heard = 0;
        ObservationTracker reader([&] { ++heard; });
        // This registration outlasts a notification: the three in-place changes are heard three
        // times with no read in between.
        reader.track([&] { model.numbers.get(); });
        reader.track([&] { model.numbers.get(); }); // reading again does not register twice
        c.change(model);
        EXPECT_EQ(heard, c.notifications);
        EXPECT_EQ(model.numbers.peek(), c.after);
    }
}

TEST(ObservationTests, AStoppedOrDestroyedReaderIsNotCalledAndNestedReadsRegisterTheInnerReader) {
    Model model;
    int outer = 0;
    int inner = 0;
    int stopped = 0;
    ObservationTracker outerReader([&] { ++outer; });
    ObservationTracker innerReader([&] { ++inner; });
    ObservationTracker stoppedReader([&] { ++stopped; });
    // The inner track takes over while it runs, so numbers belongs to innerReader alone and name
    // to outerReader.
    outerReader.track([&] {
        model.name.get();
        innerReader.track([&] { model.numbers.get(); });
    });
    stoppedReader.track([&] { model.numbers.get(); });
    stoppedReader.stop();
    {
        // Destroyed at the end of this block, before numbers changes, so its handler would fail
        // the test if the registration outlived it.
        auto temporary =
            std::make_unique<ObservationTracker>([&] { ADD_FAILURE() << "destroyed reader called"; });
        temporary->track([&] { model.numbers.get(); });
    }
    model.numbers.set({});
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 0) << "the outer reader did not read numbers itself";
    EXPECT_EQ(stopped, 0);
    model.name.set("changed");
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
}

TEST(ObservationTests, AHandlerThatReadsAgainKeepsHearingLaterChanges) {
    Model model;
    std::vector<std::size_t> sizesSeen;
    std::unique_ptr<ObservationTracker> reader;
    // The handler calls track on the tracker that owns it, so reader is declared first and
    // captured by reference. Registering again during a notification must neither lose nor double
    // the registration: the sizes seen are exactly 4 and 0.
    reader = std::make_unique<ObservationTracker>(
        [&] { sizesSeen.push_back(reader->track([&] { return model.numbers.get().size(); })); });
    reader->track([&] { model.numbers.get(); });
    model.numbers.modify([](auto& v) { v.push_back(4); });
    model.numbers.set({});
    EXPECT_EQ(sizesSeen, (std::vector<std::size_t>{4, 0}));
}

} // namespace
} // namespace morvane
