/*
 * Serves the plugin catalogue, the answer to a download request and the package bytes themselves.
 * A download request leads from product and platform to a release, then to a package on the shelf,
 * and its answer carries a URL ending in that package's file name. The package route takes this
 * name from the path and looks it up on the same shelf. Every route first tries a queued
 * injection, so a simulated failure is sent before an account is asked for or a product looked up.
 */
#include <fstream>
#include <memory>

#include "http_util.hpp"
#include "route_helpers.hpp"
#include "routes.hpp"
#include "text.hpp"

namespace vendor {

namespace {

// Each check sends its own error and returns, so the answer is built only once account, body,
// product, release and package are all in hand. Bad input gives 400, an unknown product or
// platform 404, and a package that cannot be provided 500.
void answer_download_request(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
  if (answer_injected(context, Endpoint::download_request, res)) return;
  if (!require_account(context, req, res)) return;
  const auto body = read_json_object(req);
  if (!body) return send_error(res, 400, body.error());
  const auto& product_id = member(*body, "productId");
  const auto& platform = member(*body, "platform");
  if (!product_id.is_string() || product_id.get<std::string>().empty()) {
    return send_error(res, 400, "'productId' is required");
  }
  if (!platform.is_string() || platform.get<std::string>().empty()) {
    return send_error(res, 400, "'platform' is required");
  }
  if (!member(*body, "betaOnly").is_null() && !member(*body, "betaOnly").is_boolean()) {
    return send_error(res, 400, "'betaOnly' must be true or false");
  }

  const auto product = context.catalogue.find_by_id(product_id.get<std::string>());
  if (!product) return send_error(res, 404, concat("Unknown product '", product_id.get<std::string>(), "'"));
  const std::string key = catalogue_key(platform.get<std::string>());
  const PlatformRelease* release = product->release_for(key);
  if (release == nullptr) {
    return send_error(res, 404, concat(product->name, " has no release for ", platform.get<std::string>()));
  }
  const auto package = context.packages.provide(*product, key, *release);
  if (!package) return send_error(res, 500, concat("The package is not available: ", package.error()));

  nlohmann::ordered_json answer{{"url", context.base_url() + "/packages/" + package->file_name},
                                {"sha256", package->sha256},
                                {"version", release->version},
                                {"size", package->size}};
  // Runs after the answer is filled, because it adds members to it. Version, digest and size
  // repeat the answer's values, while the platform is the text the client sent, not the catalogue
  // key. The issue time stays empty here since sign_into sets it.
  context.signer.sign_into(answer, {.kind = "plugin",
                                    .product = product->slug,
                                    .platform = platform.get<std::string>(),
                                    .version = release->version,
                                    .sha256 = package->sha256,
                                    .size = package->size,
                                    .issued = {}});
  send_json(res, 200, answer);
}

void serve_package(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
  const auto injection = context.injections.take(Endpoint::package);
  // A corrupt injection does not replace the answer: it falls through to the real download, which
  // then gets one damaged byte.
  if (injection && !injection->corrupt) return send_injected(res, *injection);
  const auto package = context.packages.find(req.matches[1].str());
  if (!package) return send_error(res, 404, "No such package");
  std::optional<std::uint64_t> flipped_byte;
  // Picks the middle byte, so 1001 bytes give offset 500. A range that leaves this offset out
  // arrives undamaged.
  if (injection) flipped_byte = package->size / 2;
  // The reader below runs after this function has returned, so it must share ownership of the
  // stream. A shared pointer also keeps the lambda copyable, which std::function requires and a
  // bare ifstream would prevent.
  auto file = std::make_shared<std::ifstream>(package->path, std::ios::binary);
  if (!*file) return send_error(res, 500, "The package file cannot be read");
  send_download(context, req, res,
                {.size = package->size,
                 .content_type = "application/zip",
                 .sha256 = package->sha256,
                 .last_modified = http_date(package->path),
                 .read =
                     [file](std::uint64_t offset, std::size_t length, char* out) {
                       // An earlier short read leaves the fail bit set, and seekg does nothing on
                       // a failed stream.
                       file->clear();
                       file->seekg(static_cast<std::streamoff>(offset));
                       file->read(out, static_cast<std::streamsize>(length));
                       // A short read counts as failure, which makes send_download end the
                       // transfer instead of padding the body.
                       return file->gcount() == static_cast<std::streamsize>(length);
                     },
                 .flipped_byte = flipped_byte});
}

}  // namespace

void add_plugin_routes(RouteTable& routes, ServiceContext& context) {
  routes.get("/api/plugins/versions", [&context](const httplib::Request& req, httplib::Response& res) {
    if (answer_injected(context, Endpoint::catalogue, res)) return;
    if (!require_account(context, req, res)) return;
    send_json(res, 200, catalogue_json(context.catalogue.products()));
  });
  routes.post("/api/downloads/request", [&context](const httplib::Request& req, httplib::Response& res) {
    answer_download_request(context, req, res);
  });
  // The group matches one path component without a slash and becomes matches[1] in serve_package.
  routes.get(R"(/packages/([^/]+))", [&context](const httplib::Request& req, httplib::Response& res) {
    serve_package(context, req, res);
  });
}

}  // namespace vendor
