#include <format>

#include "routes.hpp"

namespace vendor {

namespace {

std::string escape_html(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string page(std::string_view title, std::string_view body) {
  return std::format(
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>{0} · Brinmoor Audio</title>\n<style>\n"
      "body{{margin:0;font-family:system-ui,sans-serif;background:rgb(216,223,230);color:rgb(13,30,45)}}\n"
      "header{{background:rgb(22,37,58);color:#fff;padding:1rem 2rem;font-weight:700}}\n"
      "header span{{color:rgb(44,191,185)}}\n"
      "main{{max-width:40rem;margin:2rem auto;background:rgb(242,245,247);padding:2rem;border-radius:8px}}\n"
      "a.button,button{{display:inline-block;background:rgb(44,191,185);color:#fff;border:0;padding:.6rem 1.2rem;"
      "border-radius:6px;text-decoration:none;font-size:1rem}}\n"
      "label{{display:block;margin:1rem 0 .3rem}} input{{width:100%;padding:.5rem;box-sizing:border-box}}\n"
      ".note{{color:rgb(106,143,168);font-size:.9rem}}\n"
      "</style>\n</head>\n<body>\n<header>Brinmoor <span>Audio</span></header>\n<main>\n{1}</main>\n</body>\n</html>\n",
      escape_html(title), body);
}

std::string download_page(ServiceContext& context) {
  const ReleaseMode mode = context.release_mode;
  const std::string_view version = ManagerReleases::offered_version(mode);
  const InstallerFile& installer = context.releases.installer(version, "windows-x64");
  return page("Download",
              std::format("<h1>Brinmoor Audio Download Manager</h1>\n"
                          "<p>The latest version is <strong>{0}</strong>.</p>\n"
                          "<p><a class=\"button\" href=\"/installers/{1}\">Download {0} for Windows</a></p>\n"
                          "<p class=\"note\">SHA-256: <code>{2}</code></p>\n",
                          escape_html(version), escape_html(installer.file_name), installer.sha256));
}

std::string account_page(const ServiceContext& context, bool forgot) {
  if (forgot) {
    return page("Reset your password",
                "<h1>Reset your password</h1>\n"
                "<p>Enter the e-mail address of your account and we will send you a link to choose a new "
                "password.</p>\n"
                "<form onsubmit=\"event.preventDefault();document.getElementById('sent').hidden=false\">\n"
                "<label for=\"email\">Email</label><input id=\"email\" type=\"email\" required>\n"
                "<p><button type=\"submit\">Send reset link</button></p>\n</form>\n"
                "<p id=\"sent\" class=\"note\" hidden>If the address belongs to an account, a link is on its "
                "way.</p>\n"
                "<p class=\"note\">This is the demo service: no e-mail is sent. The demo password is printed "
                "when the service starts.</p>\n");
  }
  return page("Your account",
              std::format("<h1>Your account</h1>\n<p>Demo account: <strong>{}</strong></p>\n"
                          "<p><a href=\"/account?forgot=1\">Forgot password?</a></p>\n",
                          escape_html(context.options.email)));
}

}  // namespace

void add_page_routes(RouteTable& routes, ServiceContext& context) {
  routes.get("/download", [&context](const httplib::Request&, httplib::Response& res) {
    res.set_content(download_page(context), "text/html; charset=utf-8");
  });
  routes.get("/account", [&context](const httplib::Request& req, httplib::Response& res) {
    res.set_content(account_page(context, req.get_param_value("forgot") == "1"), "text/html; charset=utf-8");
  });
}

}  // namespace vendor
