/*
 * Parses JSON while watching the reader's events, to add refusal of repeated keys and text
 * positions for array elements. TrackedChar feeds the text to the reader and publishes its
 * progress in `reached`; the callback turns that into line and column through position_after. All
 * of this state is local to parse_strict_json, so calls do not affect each other.
 */
#include "commands/store/strict_json.hpp"

#include <iterator>
#include <optional>
#include <set>

namespace brinmoor::store {
namespace {

// Walks the text like a plain character pointer and publishes how far the
// reader has got, so that parser events can be given a position.
class TrackedChar {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // The reader may copy the iterator, so progress goes through a shared pointer; postfix increment
  // uses the prefix form and so publishes as well.
  TrackedChar(const char* at, const char** reached) : at_(at), reached_(reached) {}
  reference operator*() const { return *at_; }
  TrackedChar& operator++() {
    *reached_ = ++at_;
    return *this;
  }
  TrackedChar operator++(int) {
    TrackedChar before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackedChar& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** reached_;
};

// The position of the last character read when `consumed` characters of
// `text` have been read.
TextPosition position_after(std::string_view text, std::size_t consumed) {
  const std::size_t last = consumed == 0 ? 0 : consumed - 1;
  TextPosition position;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < last && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++position.line;
      line_start = i + 1;
    }
  }
  position.column = consumed == 0 ? 0 : last - line_start + 1;
  return position;
}

std::size_t end_of_content(std::string_view text) {
  const auto last = text.find_last_not_of(" \t\r\n");
  return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace

std::string at(TextPosition position) {
  return " at line " + std::to_string(position.line) + ", column " + std::to_string(position.column);
}

std::expected<StrictJson, std::string> parse_strict_json(std::string_view text) {
  const char* reached = text.data();
  const auto consumed = [&] { return static_cast<std::size_t>(reached - text.data()); };
  std::vector<std::set<std::string>> keys_per_object;
  std::optional<std::string> duplicate;
  StrictJson parsed;

  const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& value) {
    using Event = Json::parse_event_t;
    switch (event) {
      case Event::object_start:
        keys_per_object.emplace_back();
        return true;
      case Event::array_start:
        return true;
      case Event::key:
        // The last set belongs to the innermost open object, so a key may recur in another object:
        // [{"a":1},{"a":2}] passes, {"a":1,"a":2} does not. Only the first repeat is kept.
        if (!keys_per_object.back().insert(value.get<std::string>()).second && !duplicate) {
          duplicate =
              "duplicate key '" + value.get<std::string>() + "'" + at(position_after(text, consumed()));
        }
        return true;
      case Event::object_end:
        keys_per_object.pop_back();
        break;
      case Event::array_end:
      case Event::value:
        break;
    }
    // Depth 1 is a direct child of the document; deeper values end without being recorded.
    if (depth == 1) parsed.element_ends.push_back(position_after(text, consumed()));
    return true;
  };

  try {
    parsed.value = Json::parse(TrackedChar(text.data(), &reached),
                               TrackedChar(text.data() + text.size(), &reached), watch);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // Checked after parsing, so a syntax error anywhere in the text is reported ahead of a
  // duplicate.
  if (duplicate) return std::unexpected(*duplicate);
  parsed.end = position_after(text, end_of_content(text));
  return parsed;
}

}  // namespace brinmoor::store
