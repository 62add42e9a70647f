// The command bridge as the host sees it: lookup, the call filter, argument
// reading, errors, threads and progress channels.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "lib/dispatcher.hpp"
#include "support/recording_sink.hpp"
#include "support/test_support.hpp"

namespace brinmoor {
namespace {

// A table of test commands, each reading its arguments the way real ones do.
CommandTable test_table() {
  CommandTable table;
  table.add("echo_two", CommandKind::immediate, [](const CommandArgs& args) -> CommandResult {
    // Arguments are read one after the other and the first error returns at once, which the test
    // of bad arguments relies on.
    auto first = args.string("first");
    if (!first) return std::unexpected(first.error());
    auto second = args.nullable_string("second");
    if (!second) return std::unexpected(second.error());
    // The outer result tells a mistyped value, the inner one a null or missing value, shown here
    // as <null>. Two strings in braces make a JSON array, so "a" alone gives ["a","<null>"].
    return Json{*first, second->value_or("<null>")};
  });
  table.add("throws", CommandKind::immediate,
            [](const CommandArgs&) -> CommandResult { throw std::runtime_error("boom inside"); });
  // Returns the id of the thread it runs on as text, so a test can compare it with its own.
  table.add("thread_of", CommandKind::background, [](const CommandArgs&) -> CommandResult {
    std::ostringstream id;
    id << std::this_thread::get_id();
    return Json(id.str());
  });
  // Sends two messages without numbering them or closing the channel; the numbers and the end that
  // the test expects must come from the code around the command.
  table.add("progress", CommandKind::background, [](const CommandArgs& args) -> CommandResult {
    auto channel = args.channel("onProgress");
    if (!channel) return std::unexpected(channel.error());
    (*channel)->send(Json{{"percent", 50}});
    (*channel)->send(Json{{"percent", 100}});
    return Json("done");
  });
  return table;
}

// The dispatcher is built from the table, the pool and the sink, so it has to be declared after
// them.
struct Fixture : ::testing::Test {
  CommandTable table = test_table();
  WorkerPool pool;
  testing::RecordingSink sink;
  Dispatcher dispatcher{table, pool, sink};

  // Turns the callback into a plain return value. It blocks until the reply comes, which suits
  // both kinds of command: an immediate one has replied before `get`, a background one replies
  // from its worker. The promise on the stack stays valid because nothing returns before the
  // reply; a command that never replied would hang the test.
  CommandResult call(std::string_view name, Json args) {
    std::promise<CommandResult> done;
    dispatcher.dispatch(name, std::move(args), [&done](CommandResult r) { done.set_value(std::move(r)); });
    return done.get_future().get();
  }
};

// Two refusals are told apart: the plugin names listed here are not allowed, while other unknown
// names are not found. The last case differs from a real command only in its capital letter.
TEST_F(Fixture, RefusesUnknownAndDisallowedNamesWithTheExactTexts) {
  struct Case {
    const char* name;
    const char* error;
    const char* reason;
  };
  for (const Case& c : {
           Case{"nope", "Command nope not found", "not in the table"},
           Case{"plugin:fs|read_file", "Command plugin:fs|read_file not allowed by ACL", "a shell facility"},
           Case{"plugin:shell|execute", "Command plugin:shell|execute not allowed by ACL",
                "only the open operation of the shell is allowed"},
           Case{"Echo_two", "Command Echo_two not found", "names are case-sensitive"},
       }) {
    EXPECT_EQ(call(c.name, Json::object()).error(), c.error) << c.reason;
  }
}

// In the second case both keys are mistyped, yet the error names only `first`, as the command
// stops there. The expected texts include the JSON library's own wording, so a change in that
// wording fails the test.
TEST_F(Fixture, ReportsTheFirstBadArgumentByKeyAndCommandWithTheReaderMessage) {
  struct Case {
    Json args;
    std::string error;
    const char* reason;
  };
  const std::string prefix = "invalid argument '";
  for (const Case& c : {
           Case{Json::object(),
                prefix +
                    "first' for command 'echo_two': [json.exception.out_of_range.403] key 'first' not found",
                "missing key"},
           Case{Json{{"first", 7}, {"second", 8}},
                prefix + "first' for command 'echo_two': [json.exception.type_error.302] type must be "
                         "string, but is "
                         "number",
                "wrong type; the later bad key is not looked at"},
           Case{
               Json{{"first", "a"}, {"second", true}},
               prefix +
                   "second' for command 'echo_two': [json.exception.type_error.302] type must be string, but "
                   "is boolean",
               "second key mistyped"},
           Case{Json::array(), prefix + "first' for command 'echo_two': arguments must be a JSON object",
                "arguments that are not an object"},
       }) {
    EXPECT_EQ(call("echo_two", c.args).error(), c.error) << c.reason;
  }
}

// A null `second` and an absent one give the same answer, and the key `extra` causes no error.
TEST_F(Fixture, ReadsNullAndMissingNullableArgumentsAsNothingAndIgnoresUnknownKeys) {
  EXPECT_EQ(*call("echo_two", Json{{"first", "a"}, {"second", nullptr}, {"extra", 1}}),
            (Json{"a", "<null>"}));
  EXPECT_EQ(*call("echo_two", Json{{"first", "a"}}), (Json{"a", "<null>"}));
}

TEST_F(Fixture, TurnsAnExceptionIntoTheCallsErrorAndGoesOn) {
  EXPECT_EQ(call("throws", Json::object()).error(), "boom inside");
  // The second call shows that the dispatcher still works after a command has thrown.
  EXPECT_EQ(*call("echo_two", Json{{"first", "still"}}), (Json{"still", "<null>"}));
}

TEST_F(Fixture, RunsImmediateCommandsOnTheCallingThreadAndBackgroundOnesElsewhere) {
  bool replied_inline = false;
  dispatcher.dispatch("echo_two", Json{{"first", "x"}}, [&](CommandResult) { replied_inline = true; });
  // Checked right after `dispatch` with no waiting, so it holds only if the reply was made within
  // the call.
  EXPECT_TRUE(replied_inline);

  std::ostringstream here;
  here << std::this_thread::get_id();
  // `call` waits for the worker's answer, so the two thread ids can be compared directly.
  EXPECT_NE(call("thread_of", Json::object())->get<std::string>(), here.str());
}

// The first command waits at a gate that opens only after the second has replied. If both shared
// one worker, the second could never finish.
TEST(Dispatcher, AStalledBackgroundCommandDoesNotHoldUpAnother) {
  CommandTable table;
  testing::Gate release;
  table.add("stall", CommandKind::background, [&](const CommandArgs&) -> CommandResult {
    release.wait();
    return Json("stalled");
  });
  table.add("quick", CommandKind::background,
            [](const CommandArgs&) -> CommandResult { return Json("quick"); });
  WorkerPool pool;
  testing::RecordingSink sink;
  Dispatcher dispatcher(table, pool, sink);

  std::promise<CommandResult> stalled;
  std::promise<CommandResult> quick;
  dispatcher.dispatch("stall", Json::object(), [&](CommandResult r) { stalled.set_value(std::move(r)); });
  dispatcher.dispatch("quick", Json::object(), [&](CommandResult r) { quick.set_value(std::move(r)); });
  auto quick_result = quick.get_future();
  // The time limit turns a blocked pool into a failed check where a plain `get` would wait
  // forever.
  ASSERT_EQ(quick_result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(*quick_result.get(), "quick");
  // Lets the stalled command go, whose reply must then still arrive.
  release.open();
  EXPECT_EQ(*stalled.get_future().get(), "stalled");
}

TEST_F(Fixture, NumbersChannelMessagesAndEndsWithTheCountBeforeReplying) {
  // The digits after the prefix are the channel's id, so 42 appears in each recorded event.
  EXPECT_EQ(*call("progress", Json{{"onProgress", "__CHANNEL__:42"}}), "done");
  // The messages are numbered 0 and 1 and the end carries the count, 2. The events are read as
  // soon as `call` returns, so the end must have reached the sink before the reply.
  EXPECT_EQ(sink.events(), (std::vector<std::string>{"channel 42 0 {\"percent\":50}",
                                                     "channel 42 1 {\"percent\":100}", "channel 42 end 2"}));
}

TEST_F(Fixture, RefusesAChannelArgumentThatIsNotAChannelValue) {
  // In turn: no number after the prefix, a letter before the digit, no prefix, and a negative
  // number.
  for (const char* value : {"__CHANNEL__:", "__CHANNEL__:x1", "42", "__CHANNEL__:-1"}) {
    // Only the start of the message is compared, so the wording of the cause after it is left
    // open.
    EXPECT_TRUE(call("progress", Json{{"onProgress", value}})
                    .error()
                    .starts_with("invalid argument 'onProgress' for command 'progress': "))
        << value;
  }
}

}  // namespace
}  // namespace brinmoor
