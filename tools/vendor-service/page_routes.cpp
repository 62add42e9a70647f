
/*
 * Serves two HTML pages of the demo service, one for downloading the manager and one for the
 * account. Each handler builds its page afresh from the context, so the download page shows the
 * release mode in force at that request, and page supplies the shared frame and style. The
 * handlers hold a reference to the context, which must outlive the route table.
 */
#include "routes.hpp"
#include "text.hpp"

namespace vendor {

namespace {

// Goes through the text once, so the ampersands it writes are not escaped again. Single quotes
// pass unchanged, which means the result suits element text and double-quoted attributes, not
// single-quoted ones.
std::string escape_html(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The title is escaped here but the body goes in as it stands, because it is markup; callers must
// escape the values they put into it.
std::string page(std::string_view title, std::string_view body) {
  constexpr std::string_view kStyle =
      "body{margin:0;font-family:system-ui,sans-serif;background:rgb(216,223,230);color:rgb(13,30,45)}\n"
      "header{background:rgb(22,37,58);color:#fff;padding:1rem 2rem;font-weight:700}\n"
      "header span{color:rgb(44,191,185)}\n"
      "main{max-width:40rem;margin:2rem auto;background:rgb(242,245,247);padding:2rem;border-radius:8px}\n"
      "a.button,button{display:inline-block;background:rgb(44,191,185);color:#fff;border:0;padding:.6rem "
      "1.2rem;"
      "border-radius:6px;text-decoration:none;font-size:1rem}\n"
      "label{display:block;margin:1rem 0 .3rem} input{width:100%;padding:.5rem;box-sizing:border-box}\n"
      ".note{color:rgb(106,143,168);font-size:.9rem}\n";
  return concat("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n",
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n", "<title>",
                escape_html(title), " · Brinmoor Audio</title>\n<style>\n", kStyle,
                "</style>\n</head>\n<body>\n<header>Brinmoor <span>Audio</span></header>\n<main>\n", body,
                "</main>\n</body>\n</html>\n");
}

std::string download_page(ServiceContext& context) {
  const ReleaseMode mode = context.release_mode;
  const std::string version = escape_html(ManagerReleases::offered_version(mode));
  // Asking for the installer also creates it on first use, so the /installers/ link on this page
  // has something to serve. For version 0.4.0 the file name is
  // BrinmoorAudioManager-0.4.0-windows-x64-setup.exe.
  const InstallerFile& installer =
      context.releases.installer(ManagerReleases::offered_version(mode), "windows-x64");
  return page("Download",
              concat("<h1>Brinmoor Audio Download Manager</h1>\n", "<p>The latest version is <strong>",
                     version, "</strong>.</p>\n", R"(<p><a class="button" href="/installers/)",
                     escape_html(installer.file_name), "\">Download ", version, " for Windows</a></p>\n",
                     "<p class=\"note\">SHA-256: <code>", installer.sha256, "</code></p>\n"));
}

// The reset form works in the browser alone: its submit handler cancels the request and reveals
// the hidden note, which reads the same whatever address was typed.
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
              concat("<h1>Your account</h1>\n<p>Demo account: <strong>", escape_html(context.options.email),
                     "</strong></p>\n<p><a href=\"/account?forgot=1\">Forgot password?</a></p>\n"));
}

}  // namespace

void add_page_routes(RouteTable& routes, ServiceContext& context) {
  routes.get("/download", [&context](const httplib::Request&, httplib::Response& res) {
    res.set_content(download_page(context), "text/html; charset=utf-8");
  });
  routes.get("/account", [&context](const httplib::Request& req, httplib::Response& res) {
    // Only the exact value 1 selects the reset page; a missing parameter reads as an empty string
    // and gives the account page.
    res.set_content(account_page(context, req.get_param_value("forgot") == "1"), "text/html; charset=utf-8");
  });
}

}  // namespace vendor
