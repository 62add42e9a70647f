/*
 * Turns the command line into an Options value, driven by one table of flags. Each entry pairs a
 * flag's name and help text with a setter that checks and stores the value, so the parser and the
 * help text work from the same list. Options start at their defaults and arguments apply from left
 * to right; the first one that fails ends parsing with a message and the partly filled result is
 * dropped.
 */
#include "options.hpp"

#include <charconv>
#include <functional>
#include <limits>
#include <optional>

#include "text.hpp"

namespace vendor {

namespace {

// Accepts text only if the whole of it is a number from min to max. from_chars skips no spaces and
// stops at the first character it can't use, so "80x" leaves ptr short of end and is refused, as
// are " 80" and "+80". A number too large for the type is reported through ec.
template <typename Number>
std::optional<Number> parse_number(std::string_view text, Number min, Number max) {
  Number value{};
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

using Setter = std::function<std::expected<void, std::string>(Options&, std::string_view)>;

// The setter does all checking of the value; the parser hands it the raw text, which may be empty,
// as in "--port=".
struct Flag {
  std::string_view name;
  std::string_view value_name;
  std::string_view help;
  Setter set;
};

std::unexpected<std::string> bad_value(std::string_view flag, std::string_view value,
                                       std::string_view expected) {
  return std::unexpected(concat(flag, ": '", value, "' is not ", expected));
}

// Built on the first call and not changed afterwards, so the Flag pointer the parser takes stays
// valid. An entry here is enough for a flag to be parsed and listed in the help.
const std::vector<Flag>& flags() {
  static const std::vector<Flag> table{
      {"--port", "PORT", "port on 127.0.0.1 to listen on; 0 picks a free one (default 8787)",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         const auto port = parse_number<int>(v, 0, 65535);
         if (!port) return bad_value("--port", v, "a port number from 0 to 65535");
         o.port = *port;
         return {};
       }},
      {"--data", "DIR",
       "folder for the package cache and received support messages "
       "(default: brinmoor-vendor in the temporary folder)",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         if (v.empty()) return std::unexpected("--data: the folder must not be empty");
         o.data_dir = std::filesystem::path(v);
         return {};
       }},
      {"--email", "ADDRESS", "e-mail address of the demo account (default demo@brinmoor.example)",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         if (v.empty()) return std::unexpected("--email: the address must not be empty");
         o.email = v;
         return {};
       }},
      {"--password", "TEXT", "password of the demo account (default brinmoor-demo)",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         if (v.empty()) return std::unexpected("--password: the password must not be empty");
         o.password = v;
         return {};
       }},
      {"--token-ttl", "SECONDS", "lifetime of access tokens (default 600)",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         // The upper bound is seven days, 7 * 24 * 3600 = 604800, which the message repeats as a
         // figure, so the two must change together.
         const auto ttl = parse_number<int>(v, 1, 7 * 24 * 3600);
         if (!ttl) return bad_value("--token-ttl", v, "a number of seconds from 1 to 604800");
         o.token_ttl_seconds = *ttl;
         return {};
       }},
      {"--release", "MODE",
       "what the manager release endpoints announce: none, installable, nodigest or "
       "fallback (default none)",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         const auto mode = parse_release_mode(v);
         if (!mode) return bad_value("--release", v, "one of none, installable, nodigest, fallback");
         o.release = *mode;
         return {};
       }},
      {"--throttle", "BYTES_PER_SECOND", "limit package and installer downloads; 0 is unlimited (default 0)",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         const auto rate = parse_number<std::uint64_t>(v, 0, std::numeric_limits<std::uint64_t>::max());
         if (!rate) return bad_value("--throttle", v, "a number of bytes per second");
         o.throttle_bytes_per_second = *rate;
         return {};
       }},
      {"--allow-origin", "ORIGIN",
       "also answer CORS requests from this origin; repeatable (brinmoor://localhost always is)",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         if (v.empty()) return std::unexpected("--allow-origin: the origin must not be empty");
         // Appending makes this flag repeatable; the other setters overwrite, so their last use
         // wins.
         o.extra_origins.emplace_back(v);
         return {};
       }},
      {"--big-package-mb", "MB", "size of the sample content in the large package (default 100)",
       [](Options& o, std::string_view v) -> std::expected<void, std::string> {
         // At 4000 the sample content of one bundle is 4000 * 1048576 = 4194304000 bytes, just
         // under 4 GiB.
         const auto size = parse_number<int>(v, 0, 4000);
         if (!size) return bad_value("--big-package-mb", v, "a number from 0 to 4000");
         o.big_package_mb = *size;
         return {};
       }},
  };
  return table;
}

}  // namespace

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args) {
  CommandLine result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on, so a bad argument after --help is still reported as an error.
      result.show_help = true;
      continue;
    }
    const auto equals = arg.find('=');
    // Without an equals sign find gives npos and substr takes the whole argument; "--port=0"
    // splits into "--port" and "0".
    const std::string_view name = arg.substr(0, equals);
    const Flag* flag = nullptr;
    for (const auto& candidate : flags()) {
      if (candidate.name == name) flag = &candidate;
    }
    if (flag == nullptr) return std::unexpected(concat("unknown argument '", arg, "'"));

    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Moves past the value so the loop does not read it as a flag. It is taken as it stands,
      // dashes included: "--port --help" fails as a bad port.
      value = args[++i];
    } else {
      return std::unexpected(concat(name, " needs a value"));
    }
    if (auto set = flag->set(result.options, value); !set) return std::unexpected(set.error());
  }
  return result;
}

std::string help_text() {
  std::string text =
      "Usage: brinmoor-vendor [FLAGS]\n"
      "Demo vendor service for the Brinmoor Audio Download Manager, on 127.0.0.1 only.\n\n";
  for (const auto& flag : flags()) {
    text += concat("  ", flag.name, " ", flag.value_name, "\n      ", flag.help, "\n");
  }
  text += "  --help\n      print this text\n";
  return text;
}

}  // namespace vendor
