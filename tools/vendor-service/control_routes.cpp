/*
 * Lets a test read and change the running service over HTTP under /__control/. The GET routes
 * return the settings, the received support messages, the recorded requests and the issued tokens.
 * A single POST route serves the actions: it looks up the last path segment in the map from
 * control_actions, checks the content type, parses the body and calls the action. Handlers share
 * the ServiceContext by reference, so it has to outlive the route table. Actions check their
 * fields before they change anything, and those that alter a setting answer with the full state
 * afterwards.
 */
#include <functional>
#include <map>
#include <regex>

#include "http_util.hpp"
#include "route_helpers.hpp"
#include "routes.hpp"
#include "text.hpp"

namespace vendor {

namespace {

using Json = nlohmann::ordered_json;
using ControlAction = std::function<void(const Json& body, httplib::Response& res)>;

// Gives nullopt for a missing member, a non-integer and a value out of range alike, so a caller
// needs one message for all three. A number written as 5.0 is parsed as floating point and refused
// too.
std::optional<int> integer_member(const Json& body, const char* name, int min, int max) {
  // contains has to come first: operator[] on a const JSON object must not be given an absent key.
  if (!body.contains(name) || !body[name].is_number_integer()) return std::nullopt;
  // The range is checked at 64 bits, before narrowing to int; otherwise 4294967297 could turn into
  // 1 and pass as a valid count.
  const auto value = body[name].get<std::int64_t>();
  if (value < min || value > max) return std::nullopt;
  return static_cast<int>(value);
}

// Reads the live context on each call, so an action must make its change before calling this to
// report the new value.
Json state_json(ServiceContext& context) {
  return {{"releaseMode", release_mode_name(context.release_mode)},
          {"tokenTtlSeconds", context.tokens.ttl_seconds()},
          {"throttleBytesPerSecond", context.throttle_bytes_per_second.load()},
          {"pendingInjections", context.injections.pending_json()},
          {"transferCut", context.cuts.state_json()},
          {"offersRanges", context.offers_ranges.load()},
          {"statements", statement_mode_name(context.signer.mode)},
          {"allowedOrigins", context.origins.origins()},
          {"account", context.options.email},
          {"dataFolder", context.options.data_dir.string()},
          {"supportFile", context.inbox.file().string()}};
}

// Built from endpoint_names, so a new endpoint in that table appears here by itself. The separator
// is left out while names is empty, which gives "login, refresh, ..." without a leading comma.
std::string unknown_endpoint_message() {
  std::string names;
  for (const auto name : endpoint_names()) names += concat(names.empty() ? "" : ", ", name);
  return concat("'endpoint' must be one of ", names);
}

// Turns the body into one Injection and queues it. Queuing is the last step, so a refused request
// leaves the pending answers as they were. With only an endpoint given the defaults hold:
// {"endpoint":"login"} queues a single answer with status 500.
void inject(ServiceContext& context, const Json& body, httplib::Response& res) {
  const auto endpoint = body.contains("endpoint") && body["endpoint"].is_string()
                            ? parse_endpoint(body["endpoint"].get<std::string>())
                            : std::nullopt;
  if (!endpoint) return send_error(res, 400, unknown_endpoint_message());
  Injection injection;
  if (body.contains("corrupt")) {
    if (!body["corrupt"].is_boolean()) return send_error(res, 400, "'corrupt' must be true or false");
    injection.corrupt = body["corrupt"].get<bool>();
    // An explicit false is accepted for every endpoint, since it asks for nothing.
    if (injection.corrupt && *endpoint != Endpoint::package) {
      return send_error(res, 400, "'corrupt' applies to the package endpoint only");
    }
  }
  if (body.contains("status")) {
    const auto status = integer_member(body, "status", 200, 599);
    if (!status) return send_error(res, 400, "'status' must be a status code from 200 to 599");
    injection.status = *status;
  }
  // No type check here: any JSON value will do, and it is kept as JSON until the answer is sent.
  if (body.contains("body")) injection.body = body["body"];
  if (body.contains("bodyBase64")) {
    // Base64 lets a test send bytes that a JSON string cannot hold. A member that is not a string
    // and text that does not decode both end as nullopt and share one message.
    const auto bytes =
        body["bodyBase64"].is_string() ? base64_decode(body["bodyBase64"].get<std::string>()) : std::nullopt;
    if (!bytes) return send_error(res, 400, "'bodyBase64' must be base64 text");
    // Comes after decoding, so when both members are given and the base64 is bad, the caller hears
    // about the base64 first.
    if (injection.body) return send_error(res, 400, "give 'body' or 'bodyBase64', not both");
    injection.raw_body = *bytes;
  }
  int times = 1;
  if (body.contains("times")) {
    // The upper limit bounds how far one request can grow the queue, because Injections::add
    // stores a copy for each count.
    const auto count = integer_member(body, "times", 1, 1000);
    if (!count) return send_error(res, 400, "'times' must be a number from 1 to 1000");
    times = *count;
  }
  context.injections.add(*endpoint, injection, times);
  send_json(res, 200, {{"pendingInjections", context.injections.pending_json()}});
}

// Puts a new version of a known product on offer: check the fields, find the product, make the
// package, update the catalogue. If the package fails, the answer is 500 and the catalogue keeps
// its former version.
void publish(ServiceContext& context, const Json& body, httplib::Response& res) {
  // One letter or digit, then up to 31 more characters, so 32 at most. regex_match needs the whole
  // string to fit: 1.4.3 and 2.0.0-rc.1 pass, while an empty string, .5 and 1/2 do not.
  static const std::regex kVersionPattern(R"([0-9A-Za-z][0-9A-Za-z.+-]{0,31})");
  if (!body.contains("slug") || !body["slug"].is_string()) return send_error(res, 400, "'slug' is required");
  if (!body.contains("version") || !body["version"].is_string() ||
      !std::regex_match(body["version"].get<std::string>(), kVersionPattern)) {
    return send_error(res, 400, "'version' must be a version such as 1.4.3");
  }
  std::string platform = "windows_x64";
  if (body.contains("platform")) {
    if (!body["platform"].is_string() || !is_plain_platform_key(body["platform"].get<std::string>())) {
      return send_error(res, 400, "'platform' must be a platform key such as windows_x64");
    }
    // Catalogue entries are keyed with underscores. Without this step a hyphenated key would add a
    // second platform beside the existing one.
    platform = catalogue_key(body["platform"].get<std::string>());
  }
  // A release starts as stable, so leaving out betaOnly clears the mark: publishing lumen-eq 3.1.1
  // for windows_x64 without it replaces the beta 3.1.0 with a stable release.
  PlatformRelease release{body["version"].get<std::string>(), false};
  if (body.contains("betaOnly")) {
    if (!body["betaOnly"].is_boolean()) return send_error(res, 400, "'betaOnly' must be true or false");
    release.beta_only = body["betaOnly"].get<bool>();
  }
  const auto slug = body["slug"].get<std::string>();
  // This is a copy from before the update, which is why the new release is passed to provide
  // separately.
  const auto product = context.catalogue.find_by_slug(slug);
  if (!product) return send_error(res, 404, concat("Unknown slug '", slug, "'"));
  // The package exists before the catalogue names the version, so a
  // download request can follow at once.
  const auto package = context.packages.provide(*product, platform, release);
  if (!package) return send_error(res, 500, package.error());
  const auto updated = context.catalogue.publish(slug, platform, release);
  if (!updated) return send_error(res, 404, concat("Unknown slug '", slug, "'"));
  // catalogue_json takes a list, so the product is wrapped in a vector and its entry is picked out
  // of "plugins" again.
  send_json(res, 200,
            {{"product", catalogue_json({*updated})["plugins"][0]},
             {"package",
              {{"fileName", package->file_name}, {"sha256", package->sha256}, {"size", package->size}}}});
}

// Maps the action name in the URL to its code. A new entry is reachable without another route, as
// long as its name has only lower-case letters and hyphens.
std::map<std::string, ControlAction> control_actions(ServiceContext& context) {
  return {
      {"inject", [&context](const Json& body, httplib::Response& res) { inject(context, body, res); }},
      {"publish", [&context](const Json& body, httplib::Response& res) { publish(context, body, res); }},
      {"token-ttl",
       [&context](const Json& body, httplib::Response& res) {
         // 7 * 24 * 3600 is 604800, one week in seconds; the message quotes the figure, so the two
         // must change together.
         const auto seconds = integer_member(body, "seconds", 1, 7 * 24 * 3600);
         if (!seconds) return send_error(res, 400, "'seconds' must be a number from 1 to 604800");
         context.tokens.set_ttl_seconds(*seconds);
         send_json(res, 200, state_json(context));
       }},
      {"expire-access-tokens",
       [&context](const Json&, httplib::Response& res) {
         context.tokens.expire_access_tokens();
         send_json(res, 200, state_json(context));
       }},
      {"revoke-refresh-tokens",
       [&context](const Json&, httplib::Response& res) {
         context.tokens.revoke_refresh_tokens();
         send_json(res, 200, state_json(context));
       }},
      {"release",
       [&context](const Json& body, httplib::Response& res) {
         // A missing mode or one that is not a string is handled like an unknown name.
         const auto mode = body.contains("mode") && body["mode"].is_string()
                               ? parse_release_mode(body["mode"].get<std::string>())
                               : std::nullopt;
         if (!mode)
           return send_error(res, 400, "'mode' must be one of none, installable, nodigest, fallback");
         context.release_mode = *mode;
         send_json(res, 200, state_json(context));
       }},
      {"throttle",
       [&context](const Json& body, httplib::Response& res) {
         // The parser stores non-negative integers as unsigned, so this refuses -1 and 1.5 but
         // lets 0 through.
         if (!body.contains("bytesPerSecond") || !body["bytesPerSecond"].is_number_unsigned()) {
           return send_error(res, 400, "'bytesPerSecond' must be a number; 0 is unlimited");
         }
         context.throttle_bytes_per_second = body["bytesPerSecond"].get<std::uint64_t>();
         send_json(res, 200, state_json(context));
       }},
      {"cut",
       [&context](const Json& body, httplib::Response& res) {
         if (!body.contains("afterBytes") || !body["afterBytes"].is_number_unsigned()) {
           return send_error(res, 400, "'afterBytes' must be a number of bytes");
         }
         if (body.contains("every") && !body["every"].is_boolean()) {
           return send_error(res, 400, "'every' must be true or false");
         }
         // value() falls back to false when "every" is absent but throws on a wrong type, hence
         // the check above.
         context.cuts.set(body["afterBytes"].get<std::uint64_t>(), body.value("every", false));
         send_json(res, 200, state_json(context));
       }},
      {"ranges",
       [&context](const Json& body, httplib::Response& res) {
         if (!body.contains("enabled") || !body["enabled"].is_boolean()) {
           return send_error(res, 400, "'enabled' must be true or false");
         }
         context.offers_ranges = body["enabled"].get<bool>();
         send_json(res, 200, state_json(context));
       }},
      {"statements",
       [&context](const Json& body, httplib::Response& res) {
         const auto mode = body.contains("mode") && body["mode"].is_string()
                               ? parse_statement_mode(body["mode"].get<std::string>())
                               : std::nullopt;
         if (!mode) {
           return send_error(res, 400, "'mode' must be one of signed, missing, wrong, foreign, mismatch");
         }
         context.signer.mode = *mode;
         send_json(res, 200, state_json(context));
       }},
      {"reset",
       [&context](const Json&, httplib::Response& res) {
         context.reset();
         send_json(res, 200, state_json(context));
       }},
  };
}

}  // namespace

void add_control_routes(RouteTable& routes, ServiceContext& context) {
  routes.get("/__control/state", [&context](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, state_json(context));
  });
  routes.get("/__control/support", [&context](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, {{"messages", context.inbox.received()}});
  });
  routes.get("/__control/requests", [&context](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, {{"requests", context.requests.entries()}});
  });
  routes.get("/__control/tokens", [&context](const httplib::Request&, httplib::Response& res) {
    Json issued = Json::array();
    for (const auto& pair : context.tokens.issued()) {
      issued.push_back({{"accessToken", pair.access_token}, {"refreshToken", pair.refresh_token}});
    }
    send_json(res, 200, {{"issued", issued}});
  });
  // The map is built once, at registration, and lives inside the handler.
  routes.post(R"(/__control/([a-z-]+))",
              [actions = control_actions(context)](const httplib::Request& req, httplib::Response& res) {
                // The name is looked up first, so an unknown action gets 404 whatever its content
                // type or body.
                const auto action = actions.find(req.matches[1].str());
                if (action == actions.end()) return send_error(res, 404, "Unknown control action");
                // A JSON content type keeps plain HTML forms from reaching these actions.
                if (!req.get_header_value("Content-Type").starts_with("application/json")) {
                  return send_error(res, 415, "Control requests must be sent as application/json");
                }
                // An empty body counts as an empty object, so an action without fields, such as
                // reset, can be posted without one; the Content-Type header is still needed.
                Json body = Json::object();
                if (!req.body.empty()) {
                  auto parsed = read_json_object(req);
                  if (!parsed) return send_error(res, 400, parsed.error());
                  body = std::move(*parsed);
                }
                action->second(body, res);
              });
}

}  // namespace vendor
