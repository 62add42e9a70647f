/*
 * Finds out whether a newer manager exists by asking up to two endpoints and turning loosely typed
 * JSON into a ManagerUpdateInfo. The release endpoint comes first, and an unusable answer there
 * moves the check on to the version endpoint, whose request and parse failures do reach the
 * caller. The member helpers treat a missing key, a wrong type and a non-object alike, so odd
 * answers become empty values instead of exceptions. Only the release endpoint can mark an update
 * as installable automatically.
 */
#include "commands/update/update_check.hpp"

#include "commands/http/http_get.hpp"
#include "commands/update/update_file_name.hpp"
#include "lib/build_config.hpp"
#include "lib/version_triple.hpp"

namespace brinmoor {
namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The false argument turns exceptions off; bad input then comes back as a discarded value.
std::optional<Json> parse_json(const std::string& body) {
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// What the release endpoint settled: an update, or nothing newer (nullopt).
using Settled = std::optional<ManagerUpdateInfo>;

// Nothing (not even Settled) when the version endpoint has to be asked; every
// failure here is silent.
std::optional<Settled> ask_release_endpoint(const std::string& base, std::string_view platform) {
  const auto answer = http::http_get(base + "/api/manager/latest?platform=" + std::string(platform));
  if (!answer || !is_success(answer->status)) return std::nullopt;
  const auto body = parse_json(answer->body);
  if (!body) return std::nullopt;

  // Static because `fields` may refer to it. An answer without a release, or with a null one,
  // gives an empty version below and so goes on to the version endpoint.
  static const Json no_release = Json::object();
  const Json* release = member(*body, "release");
  const Json& fields = release != nullptr ? *release : no_release;
  const std::string version = text_member(fields, "version").value_or("");
  const std::string download_url = text_member(fields, "downloadUrl").value_or("");
  const std::string sha256 = text_member(fields, "sha256").value_or("");

  if (version.empty()) return std::nullopt;
  // An engaged outer value around an empty inner one: the question is settled and the version
  // endpoint is not asked. A plain nullopt would mean the opposite.
  if (!is_newer_than_running(version)) return Settled{};
  if (download_url.empty()) return std::nullopt;
  return ManagerUpdateInfo{.version = version,
                           .download_url = download_url,
                           .sha256 = sha256,
                           .filename = update_file_name(download_url),
                           .release_notes = text_member(fields, "releaseNotes"),
                           .can_auto_install = !sha256.empty(),
                           .statement = text_member(fields, "statement"),
                           .signature = text_member(fields, "signature")};
}

std::expected<Settled, std::string> ask_version_endpoint(const std::string& base) {
  const auto answer = http::http_get(base + "/api/plugins/manager-version");
  if (!answer) return std::unexpected("version check request failed: " + answer.error());
  // A status outside 200 to 299, such as 404, counts as nothing newer, while a request that got no
  // answer is an error.
  if (!is_success(answer->status)) return std::nullopt;
  Json body;
  try {
    body = Json::parse(answer->body);
  } catch (const Json::exception& e) {
    return std::unexpected("failed to parse version response: " + std::string(e.what()));
  }
  const std::string version = text_member(body, "latestVersion").value_or("");
  if (version.empty() || !is_newer_than_running(version)) return std::nullopt;
  // No digest is taken from this endpoint, so automatic install stays off; when downloadUrl is
  // missing, the download page takes its place.
  return ManagerUpdateInfo{
      .version = version,
      .download_url = text_member(body, "downloadUrl").value_or(config::download_page_url),
      .sha256 = "",
      .filename = "",
      .release_notes = text_member(body, "releaseNotes"),
      .can_auto_install = false};
}

}  // namespace

Json to_json(const ManagerUpdateInfo& info) {
  Json json{{"version", info.version},
            {"downloadUrl", info.download_url},
            {"sha256", info.sha256},
            {"filename", info.filename},
            {"releaseNotes", info.release_notes ? Json(*info.release_notes) : Json(nullptr)},
            {"canAutoInstall", info.can_auto_install}};
  // Left out when absent, whereas missing release notes are sent as null.
  if (info.statement) json["statement"] = *info.statement;
  if (info.signature) json["signature"] = *info.signature;
  return json;
}

std::expected<std::optional<ManagerUpdateInfo>, std::string> check_manager_update(std::string_view api_base,
                                                                                  std::string_view platform) {
  while (api_base.ends_with('/')) api_base.remove_suffix(1);
  // Both endpoint paths start with a slash, so the base must not end with one.
  const std::string base(api_base);
  if (auto answer = ask_release_endpoint(base, platform)) return *answer;
  return ask_version_endpoint(base);
}

}  // namespace brinmoor
