// The bridge envelope: what the page sends, what it gets back, whatever text
// arrives.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "window/core/bridge_call.hpp"

namespace brinmoor {
namespace {

// Fills the place of the channel sink the dispatcher asks for and drops what it gets. No command
// in the test table sends on a channel.
class NoChannels : public ChannelSink {
 public:
  void message(std::uint64_t, std::uint64_t, const Json&) override {}
  void end(std::uint64_t, std::uint64_t) override {}
};

// One command for each way a call can go: "echo" needs an argument and answers at once, "later"
// answers from a worker, and "fails" returns an error.
CommandTable test_table() {
  CommandTable table;
  table.add("echo", CommandKind::immediate, {"text"}, [](const CommandArgs& args) -> CommandResult {
    auto text = args.string("text");
    // The error from reading the argument is passed on unchanged; the case without args below
    // compares its full text.
    if (!text) return std::unexpected(text.error());
    return Json(*text);
  });
  table.add("later", CommandKind::background, {},
            [](const CommandArgs&) -> CommandResult { return Json(7); });
  // The quotes and the line break are there to show that the error text is escaped in the reply.
  table.add("fails", CommandKind::immediate, {},
            [](const CommandArgs&) -> CommandResult { return std::unexpected("disk \"full\"\n"); });
  return table;
}

// The dispatcher is built from the three members above it, so it has to stay the last one: members
// are created in this order and destroyed in reverse.
struct BridgeCallTest : ::testing::Test {
  CommandTable table = test_table();
  WorkerPool pool;
  NoChannels sink;
  Dispatcher dispatcher{table, pool, sink};

  // The reply text, and whether it came more than once.
  std::string answer(std::string_view text) {
    // The callback refers to these local variables, so the reply has to come before answer()
    // returns. That holds for immediate commands and refused calls; the test of "later" keeps its
    // own promise.
    std::promise<std::string> reply;
    int replies = 0;
    answer_bridge_call(dispatcher, text, [&](std::string answer) {
      // Setting a promise twice throws, so only the first reply is kept and any further one is
      // just counted for the check below.
      if (++replies == 1) reply.set_value(std::move(answer));
    });
    auto future = reply.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << text;
    std::string result = future.get();
    EXPECT_EQ(replies, 1) << text;
    return result;
  }
};

// Compares whole reply texts, so the order of the members counts as well: the id if there is one,
// then "ok", then "value" or "error". The calls run from text that is no JSON, over calls with a
// bad command or id, to calls that reach a command.
TEST_F(BridgeCallTest, AnswersEveryTextWithOneEnvelope) {
  // The reply when no usable id could be read. Ids such as "4", -1 and 1.5 end here too, without
  // being sent back; a call with id 4 and a bad command gets its id in the reply.
  const std::string malformed = R"({"ok":false,"error":"malformed bridge call"})";
  struct Case {
    std::string_view call;
    std::string reply;
    const char* reason;
  };
  for (
      const Case& c : {
          Case{"", malformed, "empty text (a value that was no string)"},
          Case{"{\"command\":", malformed, "cut-off JSON"},
          Case{"[\"echo\"]", malformed, "an array, not an object"},
          Case{"\"echo\"", malformed, "a bare string"},
          Case{R"({"args":{"text":"a"}})", malformed, "no command"},
          Case{R"({"command":5})", malformed, "command not a string"},
          Case{R"({"command":null})", malformed, "command null"},
          Case{R"({"id":4,"command":["echo"]})", R"({"id":4,"ok":false,"error":"malformed bridge call"})",
               "a malformed call with a readable id is still matched to its promise"},
          Case{R"({"id":"4","command":"echo","args":{"text":"a"}})", malformed,
               "an id that is no number is refused, not echoed"},
          Case{R"({"id":-1,"command":"echo","args":{"text":"a"}})", malformed, "a negative id"},
          Case{R"({"id":1.5,"command":"echo","args":{"text":"a"}})", malformed, "a fractional id"},
          Case{R"({"command":"nope"})", R"({"ok":false,"error":"Command nope not found"})", "unknown name"},
          Case{R"({"command":"plugin:fs|read_file","args":{}})",
               R"({"ok":false,"error":"Command plugin:fs|read_file not allowed by ACL"})",
               "ACL-refused name"},
          Case{R"({"command":"plugin:shell|open","args":{}})",
               R"({"ok":false,"error":"Command plugin:shell|open not found"})",
               "the shell's open operation passes the ACL and is then looked up"},
          Case{R"({"command":"echo","args":{"text":"hi"}})", R"({"ok":true,"value":"hi"})", "a plain call"},
          Case{R"({"id":9,"command":"echo","args":{"text":"hi"}})", R"({"id":9,"ok":true,"value":"hi"})",
               "the id leads the reply"},
          Case{
              R"({"command":"echo"})",
              R"({"ok":false,"error":"invalid argument 'text' for command 'echo': [json.exception.out_of_range.403] key 'text' not found"})",
              "no args reads as an empty object"},
          Case{R"({"command":"fails","args":{}})", R"({"ok":false,"error":"disk \"full\"\n"})",
               "the command's error text unchanged, escaped as JSON"},
          Case{"{\"command\":\"echo\",\"args\":{\"text\":\"caf\xc3\xa9 \xe2\x99\xab\"}}",
               "{\"ok\":true,\"value\":\"caf\xc3\xa9 \xe2\x99\xab\"}", "non-ASCII text round-trips"},
      }) {
    EXPECT_EQ(answer(c.call), c.reply) << c.reason << "\n  call: " << c.call;
  }
}

// "later" is a background command, so the reply has to come from another thread than the one that
// made the call, and still carry id 12.
TEST_F(BridgeCallTest, ABackgroundCommandAnswersFromItsWorkerWithTheCallsId) {
  std::promise<std::pair<std::string, std::thread::id>> reply;
  answer_bridge_call(dispatcher, R"({"id":12,"command":"later","args":{}})", [&](std::string text) {
    // The thread id is taken inside the callback, which makes it the id of the thread that
    // delivers the reply.
    reply.set_value({std::move(text), std::this_thread::get_id()});
  });
  auto future = reply.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto [text, thread] = future.get();
  EXPECT_EQ(text, R"({"id":12,"ok":true,"value":7})");
  EXPECT_NE(thread, std::this_thread::get_id());
}

// The byte ff cannot occur in UTF-8, and nlohmann's dump throws on it by default. It has to come
// out as U+FFFD, the bytes ef bf bd, so that an odd error text still reaches the page. Without an
// id the reply starts at "ok".
TEST(BridgeReplyText, TurnsInvalidUtf8InAnErrorIntoReplacementCharacters) {
  EXPECT_EQ(bridge_reply_text(std::nullopt, std::unexpected(std::string("bad \xff byte"))),
            "{\"ok\":false,\"error\":\"bad \xef\xbf\xbd byte\"}");
}

}  // namespace
}  // namespace brinmoor
