/*
 * Tests for Registry, which resolves BASIC names through getters, a global table shared by all
 * threads, and a stack of scopes kept for each thread. At depth 1 an assignment to a new name
 * creates a global, while inside a pushed scope it creates a local of that scope. set_local binds
 * in the innermost scope, and reads look from the innermost scope outward before reaching the
 * globals. Constants refuse assignment from other threads too, unbound names read as 0, and
 * listings and snapshots report globals and per-thread scopes. FakeGetterContext and
 * on_other_thread make getters deterministic and let a test act as a second thread.
 */
#include "vezezavor/interp/registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vezezavor::interp {
namespace {

// A getter context with fixed answers: no graphics bus, always in the expected state, and a random
// draw of 0.25. This lets a context getter such as RND yield a known value.
class FakeGetterContext : public GetterContext {
  public:
    GraphicsBus* graphics() const override { return nullptr; }
    bool is_in_expected_state() const override { return true; }
    double next_random() const override { return 0.25; }
    // The view is built over this object's own mutex and state, so it is only valid while the fake
    // lives.
    PurchaseStateView purchase_state() const override { return PurchaseStateView(mutex_, state_); }

  private:
    mutable std::shared_mutex mutex_;
    PurchaseState state_;
};

// Runs f on a fresh thread and joins it at once, so the registry sees a second thread identity
// while the test stays sequential.
template <typename F>
void on_other_thread(F&& f) {
    std::thread t(std::forward<F>(f));
    t.join();
}

// Reads an integer Value, reporting its debug text when it is not one.
std::int64_t int_of(const Value& v) {
    EXPECT_TRUE(v.is_integer()) << v.debug_text();
    return v.as_integer();
}

// The binding stack seen through the registry's operations. Each case runs
// its steps on a fresh registry from the base scope: 'S' assigns (set), 'L'
// binds in the innermost scope (set_local, as parameters and FOR counters
// do), 'P' pushes a scope (a call), 'O' pops it, 'R' reads and expects.
TEST(RegistryBindingStack, Cases) {
    // Name and value default to empty and 0, which the P and O steps leave unused.
    struct Step {
        char op;
        const char* name = "";
        int value = 0;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Reading an unbound name yields 0, so a final R expecting 0 checks that the binding went away
    // with its scope.
    const Case cases[] = {
        {"a parameter shadows a global",
         {{'S', "G", 1}, {'P'}, {'L', "G", 2}, {'R', "G", 2}, {'O'}, {'R', "G", 1}}},
        {"a callee reads its caller's local",
         {{'P'}, {'L', "X", 5}, {'P'}, {'R', "X", 5}, {'O'}, {'O'}, {'R', "X", 0}}},
        {"assignment goes to the local first",
         {{'S', "G", 1}, {'P'}, {'L', "G", 2}, {'S', "G", 3}, {'R', "G", 3}, {'O'}, {'R', "G", 1}}},
        {"a callee's assignment reaches its caller's local",
         {{'P'}, {'L', "V", 1}, {'P'}, {'S', "V", 9}, {'O'}, {'R', "V", 9}, {'O'}, {'R', "V", 0}}},
        {"a local at depth 1 hides the global and takes assignments",
         {{'S', "A", 1}, {'L', "A", 2}, {'R', "A", 2}, {'S', "A", 3}, {'R', "A", 3}}},
        {"a new name inside a call is gone after the pop",
         {{'P'}, {'S', "T", 4}, {'R', "T", 4}, {'O'}, {'R', "T", 0}}},
        {"binding again in one scope replaces, not stacks",
         {{'P'}, {'L', "N", 1}, {'L', "N", 2}, {'O'}, {'R', "N", 0}}},
        {"recursion unwinds one level per pop",
         {{'P'},
          {'L', "N", 3},
          {'P'},
          {'L', "N", 2},
          {'P'},
          {'L', "N", 1},
          {'R', "N", 1},
          {'O'},
          {'R', "N", 2},
          {'O'},
          {'R', "N", 3},
          {'O'},
          {'R', "N", 0}}},
    };
    // A fresh Registry per case starts every case at depth 1 with no bindings.
    for (const Case& c : cases) {
        Registry registry;
        for (const Step& step : c.steps) {
            switch (step.op) {
                case 'S':
                    EXPECT_TRUE(registry.set(step.name, Value(step.value))) << c.what;
                    break;
                case 'L':
                    registry.set_local(step.name, Value(step.value));
                    break;
                case 'P':
                    registry.push_scope();
                    break;
                case 'O':
                    // pop_scope succeeds here because each case pops only scopes it pushed; at the
                    // base it would fail.
                    EXPECT_TRUE(registry.pop_scope()) << c.what;
                    break;
                case 'R':
                    EXPECT_EQ(int_of(registry.get(step.name)), step.value)
                        << c.what << ": " << step.name;
                    break;
            }
        }
    }
}

// Scope indexes start at 0 for the base scope while depth counts it as 1, so two pushes give depth
// 3 and scopes 0 to 2. The global G is absent from the per-thread listing, and within a scope
// variables come ordered by name, not by binding order (X before Y).
TEST(RegistryBindingStack, ListingPerScope) {
    Registry registry;
    registry.set("G", Value(0));
    registry.set_local("B", Value(1));
    registry.push_scope();
    registry.set_local("X", Value(2));
    registry.push_scope();
    registry.set_local("Y", Value(3));
    registry.set_local("X", Value(4));
    // ensure_thread returns the calling thread's id, registering the thread if it has none yet.
    const auto info = registry.get_thread_info(registry.ensure_thread());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->depth, 3u);
    std::vector<std::string> seen;
    for (const auto& var : info->variables)
        seen.push_back(std::to_string(var.scope) + ":" + var.name + "=" + var.value.display_text());
    // X appears once per scope that binds it, with the inner 4 hiding the outer 2.
    EXPECT_EQ(seen, (std::vector<std::string>{"0:B=1", "1:X=2", "2:X=4", "2:Y=3"}));
    registry.pop_scope();
    EXPECT_EQ(int_of(registry.get("X")), 2);
    // After the pop only B and the outer X remain, so the count is 2.
    EXPECT_EQ(registry.get_thread_info(registry.ensure_thread())->var_count, 2u);
}

// Reading an unknown name gives 0 without creating a global or a local.
TEST(RegistryScoping, UnassignedReadsZeroAndCreatesNothing) {
    Registry registry;
    EXPECT_EQ(int_of(registry.get("NOPE")), 0);
    EXPECT_TRUE(registry.list_globals().empty());
    EXPECT_TRUE(registry.list_variables_for_thread(registry.ensure_thread()).empty());
}

// At depth 1, set writes the shared globals, so a value written on another thread is read back
// here.
TEST(RegistryScoping, DepthOneAssignmentsAreGlobalsForEveryThread) {
    Registry registry;
    FakeGetterContext ctx;
    ASSERT_TRUE(registry.set("SCORE", Value(10)));
    on_other_thread([&] {
        EXPECT_EQ(int_of(registry.get_with_context("SCORE", ctx)), 10);
        EXPECT_TRUE(registry.set("SCORE", Value(11)));
        // At depth 1 of this thread a new name is a global too.
        EXPECT_TRUE(registry.set("LEVEL", Value(2)));
    });
    EXPECT_EQ(int_of(registry.get("SCORE")), 11);
    EXPECT_EQ(int_of(registry.get("LEVEL")), 2);
    // SCORE and LEVEL are the only globals; the second thread's update of SCORE did not add an
    // entry.
    EXPECT_EQ(registry.list_globals().size(), 2u);
}

// Inside a call, set on a new name makes a local of that scope, while set on an existing global
// updates the global.
TEST(RegistryScoping, ProcedureLocalsEndWithTheirScope) {
    Registry registry;
    registry.set("G", Value(1));
    registry.push_scope();
    ASSERT_EQ(registry.scope_depth(), 2u);
    registry.set("TMP", Value(5));
    registry.set("G", Value(2));  // an existing global is updated in place
    EXPECT_EQ(int_of(registry.get("TMP")), 5);
    EXPECT_TRUE(registry.has_local("TMP"));
    const auto popped = registry.pop_scope();
    ASSERT_TRUE(popped);
    // pop_scope hands back the popped scope's bindings, here only TMP, since the write to G went
    // to the global.
    EXPECT_EQ(popped->size(), 1u);
    EXPECT_EQ(popped->count("TMP"), 1u);
    EXPECT_EQ(int_of(registry.get("TMP")), 0);
    EXPECT_EQ(int_of(registry.get("G")), 2);
    // The base scope cannot be popped: the attempt fails and depth stays at 1.
    EXPECT_FALSE(registry.pop_scope());
    EXPECT_EQ(registry.scope_depth(), 1u);
}

// A parameter named like a global: reading and writing the name inside the
// procedure both reach the parameter, and the global keeps its value.
TEST(RegistryScoping, AssignmentToParameterShadowingGlobalUpdatesTheLocal) {
    Registry registry;
    registry.set("N", Value(100));
    registry.push_scope();
    registry.set_local("N", Value(1));
    ASSERT_TRUE(registry.set("N", Value(2)));
    EXPECT_EQ(int_of(registry.get("N")), 2);
    registry.pop_scope();
    EXPECT_EQ(int_of(registry.get("N")), 100);
}

TEST(RegistryScoping, BaseScopeLocalsBelongToTheirThread) {
    Registry registry;
    registry.set("I", Value(7));
    registry.set_local("I", Value(1));  // a FOR counter at the outermost level
    EXPECT_TRUE(registry.has_local("I"));
    EXPECT_EQ(int_of(registry.get("I")), 1);
    registry.set("I", Value(2));
    EXPECT_EQ(int_of(registry.get("I")), 2);
    on_other_thread([&] {
        EXPECT_FALSE(registry.has_local("I"));
        EXPECT_EQ(int_of(registry.get("I")), 7);
    });
}

// A local set by one thread reads as 0 on another, and each thread keeps its own scope depth.
TEST(RegistryScoping, LocalsAreInvisibleToOtherThreads) {
    Registry registry;
    registry.push_scope();
    registry.set("SECRET", Value(42));
    on_other_thread([&] {
        EXPECT_EQ(int_of(registry.get("SECRET")), 0);
        registry.push_scope();
        registry.set("MINE", Value(1));
        EXPECT_EQ(registry.scope_depth(), 2u);
    });
    EXPECT_EQ(int_of(registry.get("MINE")), 0);
    // The second thread's push did not change this thread's stack, so SECRET is still found.
    EXPECT_EQ(int_of(registry.get("SECRET")), 42);
}

// Enough names to make the globals table grow several times and a scope pass
// the size up to which it is searched name by name; names differ in length
// and in their last bytes only, so collisions and probing are exercised.
TEST(RegistryScoping, ManyGlobalsAndLocalsStayDistinct) {
    Registry registry;
    constexpr int kGlobals = 500;
    constexpr int kLocals = 40;
    for (int i = 0; i < kGlobals; ++i) registry.set("G" + std::to_string(i), Value(i));
    registry.set("G0", Value(-1));  // replaced, not added again
    registry.push_scope();
    for (int i = 0; i < kLocals; ++i) registry.set_local("L" + std::to_string(i), Value(i * 10));
    registry.set_local("G7", Value(700));  // shadows a global from the scope's hashed range
    // G7 is skipped because the local binding shadows it.
    for (int i = 1; i < kGlobals; ++i) {
        if (i == 7) continue;
        ASSERT_EQ(int_of(registry.get("G" + std::to_string(i))), i) << i;
    }
    EXPECT_EQ(int_of(registry.get("G0")), -1);
    EXPECT_EQ(int_of(registry.get("G7")), 700);
    for (int i = 0; i < kLocals; ++i) {
        ASSERT_EQ(int_of(registry.get("L" + std::to_string(i))), i * 10) << i;
    }
    // Names just past both ranges are unbound and read 0.
    EXPECT_EQ(int_of(registry.get("G500")), 0);
    EXPECT_EQ(int_of(registry.get("L40")), 0);
    // G0 was replaced in place, so the table holds exactly 500 globals.
    EXPECT_EQ(registry.list_globals().size(), static_cast<std::size_t>(kGlobals));
    // With a local G7 in the innermost scope, this assignment goes to the local, so the global
    // still reads 7 after the pop.
    registry.set("G7", Value(701));
    registry.pop_scope();
    EXPECT_EQ(int_of(registry.get("G7")), 7);
    EXPECT_EQ(int_of(registry.get("L3")), 0);
}

// set_const makes a name refuse set, and declaring it again replaces the value. A constant
// declared inside a call reads 0 once that scope is popped. Yet the name stays constant: a later
// set of INNER still fails, and is_const reports it.
TEST(RegistryConstants, Refusals) {
    Registry registry;
    registry.set_const("MAX", Value(3));
    EXPECT_FALSE(registry.set("MAX", Value(4)));
    EXPECT_EQ(int_of(registry.get("MAX")), 3);
    registry.set_const("MAX", Value(5));  // declaring again replaces the value
    EXPECT_EQ(int_of(registry.get("MAX")), 5);

    registry.push_scope();
    registry.set_const("INNER", Value(9));
    EXPECT_EQ(int_of(registry.get("INNER")), 9);
    registry.pop_scope();
    EXPECT_EQ(int_of(registry.get("INNER")), 0);
    EXPECT_FALSE(registry.set("INNER", Value(1)));
    // Constancy holds across threads.
    on_other_thread([&] { EXPECT_FALSE(registry.set("MAX", Value(6))); });
    EXPECT_TRUE(registry.is_const("INNER"));
    EXPECT_FALSE(registry.is_const("OTHER"));
}

// Getter names are upper-cased on registration and matched without regard to case. A plain getter
// overrides a variable of the same name for both get and get_with_context. A context getter
// applies only through get_with_context, so plain get of RND returns the variable's 2. Registering
// a name again replaces the getter, and list_getters and has_getter cover plain getters only.
TEST(RegistryGetters, PseudoVariablesWinAndContextGettersNeedAContext) {
    Registry registry;
    FakeGetterContext ctx;
    registry.register_getter("pi", [] { return Value(3.5); });
    registry.register_context_getter("rnd",
                                     [](const GetterContext& c) { return Value(c.next_random()); });
    // set on a getter name succeeds and stores a variable that the getter then hides.
    EXPECT_TRUE(registry.set("PI", Value(1)));
    EXPECT_TRUE(registry.set("RND", Value(2)));
    EXPECT_EQ(registry.get_with_context("PI", ctx).as_float(), 3.5);
    EXPECT_EQ(registry.get_with_context("RND", ctx).as_float(), 0.25);
    EXPECT_EQ(registry.get("PI").as_float(), 3.5);
    EXPECT_EQ(int_of(registry.get("RND")), 2);

    // PX shares only a first letter with PI and still reads its own value, and an empty name reads
    // 0.
    registry.set("PX", Value(8));  // shares the getter's first letter
    EXPECT_EQ(int_of(registry.get_with_context("PX", ctx)), 8);
    EXPECT_EQ(int_of(registry.get_with_context("", ctx)), 0);

    registry.register_getter("PI", [] { return Value(3.0); });
    EXPECT_EQ(registry.get("PI").as_float(), 3.0);
    EXPECT_EQ(registry.list_getters(), (std::vector<std::string>{"PI"}));
    EXPECT_TRUE(registry.has_getter("Pi"));
    EXPECT_FALSE(registry.has_getter("RND"));
    EXPECT_TRUE(registry.has_context_getter("rnd"));
}

// A context getter may call back into the registry during its own lookup; BASE 40 plus 2 gives 42.
TEST(RegistryGetters, GetterMayReadTheRegistry) {
    Registry registry;
    FakeGetterContext ctx;
    registry.set("BASE", Value(40));
    registry.register_context_getter("ANSWER", [&](const GetterContext&) {
        return Value(registry.get("BASE").as_integer() + 2);
    });
    EXPECT_EQ(int_of(registry.get_with_context("ANSWER", ctx)), 42);
}

// find_variable ignores case and lists the global first, with no thread, then the calling thread's
// local at scope 1. A thread's var_count counts only its locals, and unknown thread ids yield
// nothing.
TEST(RegistryListings, FindVariableAndThreadInfo) {
    Registry registry;
    registry.set("HP", Value(1));
    registry.push_scope();
    registry.set_local("HP", Value(2));
    const ThreadId me = registry.ensure_thread();
    const auto found = registry.find_variable("hp");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_FALSE(found[0].thread);
    EXPECT_EQ(found[1].thread, me);
    EXPECT_EQ(found[1].scope, 1u);
    EXPECT_TRUE(registry.find_variable("none").empty());

    const auto info = registry.get_thread_info(me);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->depth, 2u);
    EXPECT_EQ(info->var_count, 1u);
    const auto all = registry.list_all_variables();
    EXPECT_EQ(all.size(), 2u);
    EXPECT_FALSE(registry.get_thread_info(999'999'999));
    EXPECT_TRUE(registry.list_variables_for_thread(999'999'999).empty());
}

// A snapshot describes the globals and the calling thread only. A thread never registered gets a
// single no-data line, and with no globals the globals header is left out.
TEST(RegistryListings, SnapshotText) {
    Registry registry;
    on_other_thread([&] {
        const ThreadId me = current_thread_id();
        EXPECT_EQ(registry.snapshot(), "Thread " + thread_id_text(me) + ": <no data>");
    });
    registry.set("SCORE", Value(10));
    registry.set("NAME", Value("Ann"));
    registry.push_scope();
    // X is new at depth 2, so it becomes a local, listed under scope index 1.
    registry.set("X", Value(1.5));
    const ThreadId me = registry.ensure_thread();
    // Globals are listed by name, NAME before SCORE, whatever the assignment order.
    EXPECT_EQ(registry.snapshot(),
              "SHARED GLOBALS (2 vars):\n"
              "  NAME = Ann\n"
              "  SCORE = 10\n"
              "Thread " +
                  thread_id_text(me) +
                  " (depth=2, vars=1)\n"
                  "  [Scope 1] X = 1.5\n");
    registry.pop_scope();
    // Only this newly registered thread's section appears, at depth 1 with no variables; the main
    // thread's section is not included.
    on_other_thread([&] {
        registry.ensure_thread();
        EXPECT_EQ(registry.snapshot(),
                  "SHARED GLOBALS (2 vars):\n"
                  "  NAME = Ann\n"
                  "  SCORE = 10\n"
                  "Thread " +
                      thread_id_text(current_thread_id()) + " (depth=1, vars=0)\n");
    });
}

// Twenty threads each get a distinct id, 21 counting the main thread, so ids are not reused. Once
// those threads end, list_threads keeps only the main thread.
TEST(RegistryThreads, IdentitiesAreNeverReusedAndEndedThreadsArePruned) {
    Registry registry;
    const ThreadId main_id = registry.ensure_thread();
    std::set<ThreadId> ids{main_id};
    for (int i = 0; i < 20; ++i) {
        on_other_thread([&] {
            ids.insert(registry.ensure_thread());
            registry.push_scope();
            registry.set("LOCAL", Value(i));
        });
    }
    EXPECT_EQ(ids.size(), 21u);
    EXPECT_EQ(registry.list_threads(), (std::vector<ThreadId>{main_id}));
}

// The thread writes to the registry, waits until the registry is destroyed, then exits. used makes
// the write happen before the reset, and go keeps the thread alive past it, so the test passes
// only if thread exit copes with a registry that is gone.
TEST(RegistryThreads, ThreadOutlivingItsRegistryEndsCleanly) {
    auto registry = std::make_unique<Registry>();
    std::atomic<bool> used{false};
    std::atomic<bool> go{false};
    std::thread t([&, r = registry.get()] {
        r->set("A", Value(1));
        used = true;
        while (!go.load()) std::this_thread::yield();
    });
    while (!used.load()) std::this_thread::yield();
    registry.reset();
    go = true;
    t.join();
}

// Several threads read and write shared globals and their own locals at once;
// run under ThreadSanitizer as well.
TEST(RegistryThreads, ConcurrentGlobalsAndLocals) {
    Registry registry;
    FakeGetterContext ctx;
    registry.register_getter("PI", [] { return Value(3.0); });
    registry.set("COUNTER", Value(0));
    registry.set_const("LIMIT", Value(1000));
    constexpr int kThreads = 6;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes its own global, binds N locally and checks that it reads back its own
        // values; any mismatch bumps wrong. COUNTER is a global written by all threads, so its
        // value is never checked.
        threads.emplace_back([&, t] {
            const std::string own = "G" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                registry.set(own, Value(i));
                registry.push_scope();
                registry.set_local("N", Value(t * 100000 + i));
                // TMP has no global, so at depth 2 it becomes this thread's local and threads
                // never see each other's; the final read of 0 confirms none reached the globals.
                registry.set("TMP", Value(i));
                registry.set("COUNTER", Value(i));
                if (registry.get_with_context("N", ctx).as_integer() != t * 100000 + i) ++wrong;
                if (registry.get_with_context("TMP", ctx).as_integer() != i) ++wrong;
                if (registry.get_with_context("PI", ctx).as_float() != 3.0) ++wrong;
                // LIMIT is a constant, so any successful set counts as wrong.
                if (registry.set("LIMIT", Value(1))) ++wrong;
                registry.get_with_context("COUNTER", ctx);
                if (i % 200 == 0) registry.snapshot();
                registry.pop_scope();
                if (registry.get(own).as_integer() != i) ++wrong;
            }
        });
    }
    // The lister enumerates threads and searches variables while the workers keep changing them.
    std::thread lister([&] {
        for (int i = 0; i < 200; ++i) {
            for (const ThreadId id : registry.list_threads()) registry.get_thread_info(id);
            registry.find_variable("n");
        }
    });
    for (auto& t : threads) t.join();
    lister.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(int_of(registry.get("TMP")), 0);
    // The globals are G0 to G5, COUNTER and LIMIT, eight in all, so constants count among globals
    // and getters do not.
    EXPECT_EQ(registry.list_globals().size(), static_cast<std::size_t>(kThreads + 2));
}

}  // namespace
}  // namespace vezezavor::interp
