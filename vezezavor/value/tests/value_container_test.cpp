/*
 * Exercises the shared containers: ArrayRef, a handle whose copies share one multi-dimensional
 * body, and Object, whose keys are upper-cased. It also covers the size limits, the Mutation and
 * Coordinate records, containers that hold themselves, the RwLock used across threads, and the
 * state a container enters when a write callback throws. Arrays come from new_with_dimensions,
 * which answers either an ArrayRef or an error text. They are then read and changed through get,
 * set, push, pop and shift.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/testing/thread_sanitizer.hpp"
#include "value_test_util.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor {
namespace {

using Sizes = std::vector<std::size_t>;

using value_testing::array_of;

// Unwraps new_with_dimensions for shapes expected to succeed. A refusal is recorded as a test
// failure and an empty ArrayRef comes back, so the caller never dereferences the empty result.
ArrayRef grid(Sizes sizes, const Value& fill) {
    auto a = ArrayRef::new_with_dimensions(std::move(sizes), fill);
    EXPECT_TRUE(a);
    return a ? *a : ArrayRef();
}

TEST(ValueArray, IndexingIsRowMajorAndChecked) {
    // With sizes {2, 3}, index {i, j} is element i*3 + j, so {1, 2} is element 5 and {1, 0} is
    // element 3.
    ArrayRef a = grid({2, 3}, 0);
    EXPECT_EQ(a.len(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        a.set({i / 3, i % 3}, static_cast<std::int64_t>(i));
    }
    EXPECT_EQ(a.elements()[5].as_integer(), 5);
    EXPECT_EQ(a.get({1, 2})->as_integer(), 5);
    EXPECT_EQ(a.get({1, 0})->as_integer(), 3);
    // An index past a dimension, or with the wrong number of indices, makes get answer empty and
    // set answer false, and the refused set leaves the element as it was.
    EXPECT_FALSE(a.get({2, 0}));
    EXPECT_FALSE(a.get({1}));
    EXPECT_FALSE(a.get({0, 0, 0}));
    EXPECT_FALSE(a.set({0, 3}, 9));
    EXPECT_EQ(a.get({0, 2})->as_integer(), 2);

    // For sizes {3, 4}, index {2, 1} maps to 2*4 + 1 = 9.
    ArrayRef b = grid({3, 4}, 0);
    b.set({2, 1}, "here");
    EXPECT_EQ(b.elements()[9].as_string(), "here");
}

TEST(ValueArray, ZeroDimensionsHoldOneElement) {
    // An empty size list is a scalar: the product of no sizes is 1, reached with an empty index.
    ArrayRef a = grid({}, 5);
    EXPECT_EQ(a.len(), 1u);
    EXPECT_EQ(a.get({})->as_integer(), 5);
    EXPECT_TRUE(a.shape().empty());
}

TEST(ValueArray, ContainerFillGivesEveryElementItsOwnCopy) {
    Object fill;
    fill.set("hp", 1);
    // The fill is deep-copied into each element. Changing element 0 through set_property therefore
    // touches neither element 1 nor the original fill. Looking it up as "HP" works because keys
    // are upper-cased.
    ArrayRef objects = grid({2}, Value(fill));
    objects.get({0})->set_property("hp", 99);
    EXPECT_EQ(objects.get({1})->as_object().get("HP")->as_integer(), 1);
    EXPECT_EQ(fill.get("hp")->as_integer(), 1);

    ArrayRef arrays = grid({2}, array_of({0}));
    arrays.get({0})->as_array().set({0}, 7);
    EXPECT_EQ(arrays.get({1})->as_array().get({0})->as_integer(), 0);
}

TEST(ValueArray, PushPopShiftKeepOneDimensionInStep) {
    ArrayRef a = ArrayRef::new_1d({"a", "b", "c"});
    a.push("d");
    EXPECT_EQ(a.shape(), Sizes{4});
    EXPECT_EQ(a.shift()->as_string(), "a");
    EXPECT_EQ(a.pop()->as_string(), "d");
    EXPECT_EQ(a.shape(), Sizes{2});
    EXPECT_EQ(Value(a).display_text(), "[b, c]");

    // A default ArrayRef is one-dimensional with shape {0}, and pop and shift on it answer empty.
    ArrayRef empty;
    EXPECT_FALSE(empty.pop());
    EXPECT_FALSE(empty.shift());
    EXPECT_EQ(empty.shape(), Sizes{0});

    // With more than one dimension, push grows the length to 5 while the shape stays {2, 2}, so
    // get cannot reach the fifth element.
    ArrayRef square = grid({2, 2}, 0);
    square.push(5);
    EXPECT_EQ(square.len(), 5u);
    EXPECT_EQ(square.shape(), (Sizes{2, 2}));
    EXPECT_FALSE(square.get({2, 0}));
}

TEST(ValueArray, HugeDimensionsAreRefusedNotAllocated) {
    // Each shape is refused before any allocation. The cases include a total above
    // kMaxArrayElements and products whose true value overflows size_t. Four sizes of 65536 wrap
    // to zero on a 64-bit size_t, and the maximum times 2 also overflows.
    const Sizes refused[] = {
        {kMaxArrayElements + 1},
        {1u << 13, 1u << 13},
        {std::size_t{1} << 40, std::size_t{1} << 40},
        {~std::size_t{0}, 2},
        {65536, 65536, 65536, 65536},
        {0, std::size_t{1} << 40},
    };
    for (const auto& sizes : refused) {
        auto a = ArrayRef::new_with_dimensions(sizes, 0);
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error(), kArrayTooLargeMessage);
    }
    // {0, 2^20} is accepted, yet {0, 2^40} above is refused although its product is also zero, so
    // a zero size does not exempt the other sizes from the check.
    EXPECT_TRUE(ArrayRef::new_with_dimensions({0, 1u << 20}, 0));
}

// Each element of an array of records is a record of its own: the element
// cap alone would let 2^25 of them take gigabytes.
TEST(ValueArray, ArraysOfRecordsAreCappedByTheirSize) {
    Object record;
    record.set("X", Value(0));
    record.set("NAME", Value("n"));
    const Value fill(record);
    // The refusal names the byte size of the copies of the record fill rather than the element
    // count, while 3000 copies of the same record are accepted.
    auto refused = ArrayRef::new_with_dimensions({5200159, 4}, fill);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "array too large: copies of its initial element would take more than 512 MiB");
    auto fine = ArrayRef::new_with_dimensions({1000, 3}, fill);
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->len(), 3000u);
}

// Copying a Value shares the array and the object inside it, so a change through the copy shows in
// the original. deep_clone copies down to the inner object, which keeps the value 1, and gives an
// array that same reports as different.
TEST(ValueArray, CopiesShareAndDeepClonesDoNot) {
    Object inner;
    inner.set("v", 1);
    Value original = array_of({Value(inner)});
    Value shared = original;
    Value cloned = original.deep_clone();
    shared.as_array().get({0})->set_property("v", 2);
    EXPECT_EQ(original.as_array().get({0})->as_object().get("v")->as_integer(), 2);
    EXPECT_EQ(cloned.as_array().get({0})->as_object().get("v")->as_integer(), 1);
    EXPECT_FALSE(cloned.as_array().same(original.as_array()));
}

// Keys are stored with full Unicode upper-casing, so "straße" becomes "STRASSE", one letter
// longer. Lookups upper-case the asked name too. Setting "SCORE" after "score" replaces the member
// instead of adding one.
TEST(ValueObject, KeysAreUpperCased) {
    Object o;
    o.set("score", 10);
    EXPECT_EQ(o.get("SCORE")->as_integer(), 10);
    EXPECT_EQ(o.get("Score")->as_integer(), 10);
    EXPECT_EQ(o.keys(), std::vector<std::string>{"SCORE"});
    o.set("straße", 1);
    EXPECT_EQ(o.get("STRASSE")->as_integer(), 1);
    EXPECT_EQ(o.get("Strasse")->as_integer(), 1);
    EXPECT_FALSE(o.get("missing"));
    o.set("SCORE", 11);
    EXPECT_EQ(o.len(), 2u);
    EXPECT_EQ(o.get("score")->as_integer(), 11);
}

// The map holds "a" and "A" as separate keys, and from_map merges them into one key "A". The keys
// are sorted before the check so their order does not matter.
TEST(ValueObject, FromMapMergesNamesThatUpperCaseAlike) {
    ObjectMap members;
    members.emplace("a", 1);
    members.emplace("A", 2);
    members.emplace("b", 3);
    Object o = Object::from_map(std::move(members));
    auto keys = o.keys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "B"}));
}

// set_property stores the member on an Object and answers false for an integer, a string or an
// array.
TEST(ValueObject, SetPropertyOnlyOnObjects) {
    Value o{Object()};
    EXPECT_TRUE(o.set_property("x", 1));
    EXPECT_EQ(o.as_object().get("X")->as_integer(), 1);
    for (Value v : {Value(1), Value("s"), array_of({})}) EXPECT_FALSE(v.set_property("x", 1));
}

// extend joins the coordinate lists in order and takes name and registered from the left operand.
// add and sub work component by component and treat the missing components of the shorter
// coordinate as 0, so {1, 2} minus {10, 20, 30} is {-9, -18, -30}.
TEST(ValueRecords, MutationExtendAndCoordinateArithmetic) {
    Mutation left{{{1, 2}}, "first", true};
    Mutation right{{{3, 4}}, "second", false};
    Mutation joined = Mutation::extend(left, right);
    EXPECT_EQ(joined.coords, (std::vector<Coord2D>{{1, 2}, {3, 4}}));
    EXPECT_EQ(joined.name, "first");
    EXPECT_TRUE(joined.registered);
    EXPECT_EQ(Coordinate::add({{1, 2}}, {{10, 20, 30}}).components,
              (std::vector<double>{11, 22, 30}));
    EXPECT_EQ(Coordinate::sub({{1, 2}}, {{10, 20, 30}}).components,
              (std::vector<double>{-9, -18, -30}));
}

// Self-containing structures leak under reference counting, so each test
// breaks its cycle before it ends.
TEST(ValueCycles, SelfContainingArrayDisplaysComparesAndClones) {
    // Pushing the handle into its own array makes element 1 the array itself. Display shows the
    // revisit as [...] instead of recursing. eq of the value with itself is true while no NaN is
    // inside.
    ArrayRef a = ArrayRef::new_1d({1});
    a.push(Value(a));
    Value v(a);
    EXPECT_EQ(v.display_text(), "[1, [...]]");
    EXPECT_EQ(v.debug_text(),
              "Array(ArrayRef { inner: Array { data: [Integer(1), Array(ArrayRef { inner: [...] "
              "})], dimensions: [2] } })");
    EXPECT_TRUE(eq(v, v));
    EXPECT_TRUE(v.is_truthy());

    // deep_clone rebuilds the cycle inside the copy: element 1 of the clone is the clone itself,
    // not the original, and eq still matches the two cycles.
    Value copy = v.deep_clone();
    ArrayRef c = copy.as_array();
    EXPECT_FALSE(c.same(a));
    EXPECT_TRUE(c.get({1})->as_array().same(c));
    EXPECT_TRUE(eq(v, copy));
    EXPECT_EQ(copy.display_text(), "[1, [...]]");

    // A NaN anywhere still makes it unequal to itself.
    a.push(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(eq(v, v));

    // The original and the clone each hold themselves, so both self-references are overwritten.
    a.set({1}, 0);
    c.set({1}, 0);
}

TEST(ValueCycles, MutuallyContainingObjects) {
    Object x, y;
    x.set("other", Value(y));
    y.set("other", Value(x));
    x.set("n", 1);
    // x's members come in map order, so either of its two texts may show.
    std::string y_text = Value(y).display_text();
    // y's member is x, whose own member leads back to y and so shows as {...}.
    EXPECT_TRUE(y_text == "{OTHER: {OTHER: {...}, N: 1}}" ||
                y_text == "{OTHER: {N: 1, OTHER: {...}}}")
        << y_text;
    EXPECT_TRUE(eq(Value(x), Value(x)));
    // x and y differ because x has a member N that y lacks.
    EXPECT_FALSE(eq(Value(x), Value(y)));
    Value copy = Value(x).deep_clone();
    Object cx = copy.as_object();
    Object cy = cx.get("other")->as_object();
    // The clone keeps the cycle's shape: cx holds cy, which holds cx itself and not x.
    EXPECT_TRUE(cy.get("other")->as_object().same(cx));
    EXPECT_FALSE(cx.same(x));
    // Each cycle passes through x or cx, so cutting those two members frees both pairs.
    x.set("other", 0);
    cx.set("other", 0);
}

TEST(ValueCycles, ArrayThroughObject) {
    ArrayRef a;
    Object o;
    o.set("list", Value(a));
    a.push(Value(o));
    // The marker follows the kind revisited: [...] for an array, {...} for an object.
    EXPECT_EQ(Value(a).display_text(), "[{LIST: [...]}]");
    EXPECT_EQ(Value(o).display_text(), "{LIST: [{...}]}");
    // Popping o out of a cuts the cycle.
    a.pop();
}

TEST(ValueCycles, DeepNestingNeitherOverflowsNorHangs) {
    Value nest = array_of({});
    // Each round wraps the previous value in a new one-element array, making a chain 100000 deep.
    // The text still contains [...] although no array repeats, so display stops at some depth
    // instead of recursing to the bottom.
    for (int i = 0; i < 100000; ++i) nest = array_of({nest});
    std::string text = nest.display_text();
    EXPECT_NE(text.find("[...]"), std::string::npos);
    EXPECT_TRUE(nest.is_truthy());
    // Releasing the last handle frees the chain without deep recursion.
    nest = Value();
}

TEST(ValueLock, SharedHoldsNestAndWritersWait) {
    RwLock lock;
    lock.lock_shared();
    lock.lock_shared();
    // Two shared holds stack, and while they are held try_lock fails.
    EXPECT_FALSE(lock.try_lock());
    std::atomic<bool> written{false};
    std::thread writer([&] {
        lock.lock();
        written = true;
        lock.unlock();
    });
    // A queued writer does not block a further shared hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lock.lock_shared();
    EXPECT_FALSE(written);
    // The writer can finish only after all three shared holds, including the one taken after it
    // queued, are released.
    lock.unlock_shared();
    lock.unlock_shared();
    lock.unlock_shared();
    writer.join();
    EXPECT_TRUE(written);
    // Once the writer is done the lock is free. While it is held exclusively, try_lock_shared is
    // refused.
    EXPECT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock_shared());
    lock.unlock();
}

TEST(ValueLock, ConcurrentReadersAndWritersOfOneArray) {
    ArrayRef shared = ArrayRef::new_1d({0});
    Value self(shared);
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // Two writers push, overwrite element 0 and pop, while two readers compare, display and
        // deep-clone a Value sharing the same array. Each push is matched by a pop, so the length
        // ends at its starting 1.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                shared.push(i);
                shared.set({0}, t);
                shared.pop();
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                (void)eq(self, self);
                (void)self.display_text();
                (void)self.deep_clone();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(shared.len(), 1u);
}

// Readers walk a <-> b in both orders while writers change both: shared
// holds only ever wait for a writer that holds nothing else, so this ends.
TEST(ValueLock, CrossWalksOfTwoContainersDoNotDeadlock) {
    ArrayRef a = ArrayRef::new_1d({1});
    ArrayRef b = ArrayRef::new_1d({1});
    // a and b each hold the other, so a walk from either reaches the other and comes back.
    a.push(Value(b));
    b.push(Value(a));
    constexpr int kRounds = 1000;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) (void)eq(Value(a), Value(b));
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) (void)eq(Value(b), Value(a));
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) (void)Value(b).display_text();
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            a.set({0}, i);
            b.set({0}, i);
        }
    });
    for (auto& th : threads) th.join();
    // After the writer's last round both first elements are 999. Replacing the cross links with 0
    // breaks the cycle and fixes the expected text.
    a.set({1}, 0);
    b.set({1}, 0);
    EXPECT_EQ(Value(a).display_text(), "[999, 0]");
}

}  // namespace
}  // namespace vezezavor

namespace vezezavor {
namespace {

// An empty type thrown from write callbacks to make them fail.
struct Boom {};

TEST(ValueFailedState, ArrayFailedDuringAWriteStaysUnusable) {
    ArrayRef a = ArrayRef::new_1d({1, 2});
    // write answers false when its callback throws. From then on the array reads as locked: text
    // "[locked]", integer 0, not truthy, no element, an empty shape, and eq false even on itself.
    // A push is accepted without effect, as the failed pop after it shows.
    EXPECT_FALSE(a.write([](Array&) { throw Boom{}; }));
    Value v(a);
    EXPECT_EQ(v.display_text(), "[locked]");
    EXPECT_EQ(v.debug_text(), "Array(ArrayRef { inner: <locked> })");
    EXPECT_EQ(v.to_integer(), 0);
    EXPECT_FALSE(v.is_truthy());
    EXPECT_FALSE(a.get({0}));
    EXPECT_FALSE(a.set({0}, 5));
    a.push(3);
    EXPECT_FALSE(a.pop());
    EXPECT_TRUE(a.shape().empty());
    EXPECT_FALSE(eq(v, v));
    // A deep clone of the failed array is a new empty array of shape {0}, not a failed one.
    ArrayRef copy = a.deep_clone();
    EXPECT_EQ(copy.shape(), std::vector<std::size_t>{0});
    EXPECT_EQ(copy.len(), 0u);
}

TEST(ValueFailedState, ObjectFailedDuringAWriteStaysUnusable) {
    Object o;
    o.set("a", 1);
    // An object fails the same way but displays as {} and converts to 0.0. A set after the failure
    // stores nothing, so keys stays empty.
    EXPECT_FALSE(o.write([](ObjectMap&) { throw Boom{}; }));
    Value v(o);
    EXPECT_EQ(v.display_text(), "{}");
    EXPECT_EQ(v.to_float(), 0.0);
    EXPECT_FALSE(o.get("a"));
    o.set("b", 2);
    EXPECT_TRUE(o.keys().empty());
    EXPECT_FALSE(eq(v, v));
    EXPECT_EQ(o.deep_clone().len(), 0u);
}

// An endless PUSH loop stops at the element limit, not at the OOM killer.
TEST(ValueContainer, PushOntoAFullArrayThrowsSizeLimitError) {
    // Filling exactly kMaxArrayElements succeeds. The one push past it throws SizeLimitError with
    // kArrayLimitMessage and leaves the shape unchanged. The test is skipped under the thread
    // sanitizer because of its size.
    VZ_SKIP_HEAVY_UNDER_THREAD_SANITIZER();
    auto full = ArrayRef::new_with_dimensions({kMaxArrayElements}, Value(0));
    ASSERT_TRUE(full);
    try {
        full->push(Value(1));
        ADD_FAILURE() << "no error";
    } catch (const SizeLimitError& error) {
        EXPECT_EQ(error.what(), kArrayLimitMessage);
    }
    EXPECT_EQ(full->shape(), (std::vector<std::size_t>{kMaxArrayElements}));
}

}  // namespace
}  // namespace vezezavor
