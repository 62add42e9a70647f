/*
 * Connects the release answers and installers to HTTP. The latest route checks the platform, asks
 * ManagerReleases for an answer and has it signed when it carries a digest; the version route
 * passes its answer straight on, and the installer route serves bytes that earlier requests caused
 * to be built. The handlers keep a reference to the service context, so the context must outlive
 * the route table.
 */
#include "http_util.hpp"
#include "route_helpers.hpp"
#include "routes.hpp"

namespace vendor {

void add_manager_routes(RouteTable& routes, ServiceContext& context) {
  routes.get("/api/manager/latest", [&context](const httplib::Request& req, httplib::Response& res) {
    if (answer_injected(context, Endpoint::manager_latest, res)) return;
    const std::string platform = req.get_param_value("platform");
    // A missing parameter reads as an empty string, so it gets its own message before the key
    // check, which would refuse it too.
    if (platform.empty()) return send_error(res, 400, "'platform' is required");
    if (!is_plain_platform_key(platform)) return send_error(res, 400, "'platform' is not a platform key");
    ReleaseAnswer answer = context.releases.latest_for(context.release_mode, platform, context.base_url());
    auto& release = answer.body["release"];
    // A nodigest release is sent unsigned, since the digest is one of the fields given to the
    // signer.
    if (answer.status == 200 && release.contains("sha256")) {
      const auto version = release["version"].get<std::string>();
      context.signer.sign_into(release, {.kind = "manager",
                                         .product = "manager",
                                         .platform = platform,
                                         .version = version,
                                         .sha256 = release["sha256"].get<std::string>(),
                                         .size = release["size"].get<std::uint64_t>(),
                                         .issued = {}});
    }
    send_json(res, answer.status, answer.body);
  });

  routes.get("/api/plugins/manager-version", [&context](const httplib::Request&, httplib::Response& res) {
    if (answer_injected(context, Endpoint::manager_version, res)) return;
    send_json(res, 200, ManagerReleases::version_info(context.release_mode, context.base_url()));
  });

  routes.get(R"(/installers/([^/]+))", [&context](const httplib::Request& req, httplib::Response& res) {
    // find builds nothing, so even a well-formed name gets 404 until installer has made the entry,
    // as the latest route and the download page do.
    const auto installer = context.releases.find(req.matches[1].str());
    if (!installer) return send_error(res, 404, "No such installer");
    // The reader holds its own copy of the bytes, because the local installer is gone once the
    // handler returns.
    send_download(context, req, res,
                  {.size = installer->bytes.size(),
                   .content_type = "application/octet-stream",
                   .sha256 = installer->sha256,
                   .last_modified = {},
                   .read =
                       [bytes = installer->bytes](std::uint64_t offset, std::size_t length, char* out) {
                         if (offset + length > bytes.size()) return false;
                         bytes.copy(out, length, static_cast<std::size_t>(offset));
                         return true;
                       },
                   .flipped_byte = std::nullopt});
  });
}

}  // namespace vendor
