// Release statements of plug-in packages, through the whole command of the
// test build, which names the demo signing and recovery keys: what is
// refused is refused before any request and leaves nothing on disk.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "commands/install/install_pipeline.hpp"
#include "commands/release/build_keys.hpp"
#include "commands/release/release_check.hpp"
#include "lib/build_config.hpp"
#include "support/loopback_server.hpp"
#include "support/release_signing.hpp"
#include "support/test_support.hpp"
#include "test_helpers.hpp"
#include "zip_builder.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;
using testing::ReleaseSigner;

// Runs the install command against a loopback server and checks how the release statement sent
// with the call decides the outcome. The fixture holds one package: call() describes it,
// statement() states it, and signed_call() joins the two under a chosen key. Tests then alter the
// statement before signing, the arguments after signing, or the bytes served, so that one check at
// a time is the one to refuse. Temp, program and settings folders all point into a scratch folder,
// whose contents the tests inspect afterwards. Members are built in the order declared, and later
// ones read earlier ones.
class SignedInstall : public ::testing::Test {
 protected:
  // Must come first: the environment and both paths below are made from it, and it is destroyed
  // after them.
  testing::TempDir scratch;
  testing::ScopedEnv env{{{testing::temp_folder_variable, (scratch / "tmp").string()},
                          {"ProgramFiles", (scratch / "Program Files").string()},
                          {"APPDATA", (scratch / "AppData").string()}}};
  const fs::path cache = scratch / "tmp/brinmoor-manager/downloads";
  const fs::path vst3 = scratch / "Program Files" / "Common Files" / "VST3";
  // Hash and size in the calls come from this constant, never from the bytes served, so a test
  // that alters those creates a real mismatch.
  const std::string package =
      testing::build_zip({testing::file_entry("Foo.vst3/Contents/x86_64-win/Foo.vst3", "foo binary")});
  // What the server sends; a test may change a byte of it.
  std::string served = package;
  // Atomic because the server's handler counts up on its own thread while the test resets and
  // reads the value.
  std::atomic<int> requests = 0;
  // Declared after the members its handler uses, so they exist before the first request and
  // outlive the server.
  testing::LoopbackServer server{[this](httplib::Server& routes) {
    routes.Get("/foo.zip", [this](const httplib::Request&, httplib::Response& response) {
      ++requests;
      response.set_content(served, "application/zip");
    });
  }};

 public:
  Json call() const {
    return Json{{"url", server.url("/foo.zip")},
                {"expectedSha256", testing::sha256_hex(package)},
                {"filename", "foo-1.0.0-windows-x64.zip"},
                {"pluginSlug", "foo"},
                {"onProgress", "__CHANNEL__:5"}};
  }
  // Returned by value, so a test can change one field and sign the result without affecting other
  // cases.
  release::Statement statement() const { return testing::statement_for_call(call(), package.size()); }
  Json signed_call(const release::Statement& stated,
                   ReleaseSigner signer = ReleaseSigner::demo_signing) const {
    Json args = call();
    // Adds the signed members to the plain call. Url, hash, file name and slug stay those of the
    // real package even when the statement says something else.
    args.update(testing::signed_release(stated, signer));
    return args;
  }
};

TEST_F(SignedInstall, TheTestBuildNamesTheDemoSigningAndRecoveryKeys) {
  EXPECT_EQ(release::build_keys().size(), 2u);
  // The notice is for builds without keys; with two keys named there is nothing to announce.
  EXPECT_EQ(release::unchecked_releases_notice(release::build_keys()), std::nullopt);
}

TEST_F(SignedInstall, InstallsWhatADemoKeySignedAndRefusesTheRestBeforeAnyRequest) {
  const std::string not_signed = "package is not signed by a Brinmoor Audio release key";
  const std::string mismatch = "release statement does not match this package: ";
  struct Case {
    const char* reason;
    // A function rather than ready arguments: each row builds its call from the fixture only when
    // its turn comes.
    std::function<Json(const SignedInstall&)> args;
    std::string error;  // empty: installed
  };
  // Changes the statement before signing, so the signature holds and any refusal comes from what
  // the statement says. Both helpers capture by value because the function they return is called
  // after they have ended.
  const auto signed_with = [](std::function<void(release::Statement&)> change,
                              ReleaseSigner signer = ReleaseSigner::demo_signing) {
    return [change, signer](const SignedInstall& t) {
      auto stated = t.statement();
      change(stated);
      return t.signed_call(stated, signer);
    };
  };
  const auto unchanged = [](release::Statement&) {};
  // Changes a member after signing, so the text and the signature no longer belong together. The
  // row that edits the statement needs "1.0.0" to occur in its text, as the position found is used
  // as an index unchecked.
  const auto edited = [](const char* member, std::function<void(std::string&)> edit) {
    return [member, edit](const SignedInstall& t) {
      Json args = t.signed_call(t.statement());
      auto text = args[member].get<std::string>();
      edit(text);
      args[member] = text;
      return args;
    };
  };
  for (const Case& c : {
           Case{"signed by the demo signing key", signed_with(unchanged), ""},
           Case{"signed by the recovery key, which a build names beside it",
                signed_with(unchanged, ReleaseSigner::demo_recovery), ""},
           Case{"a beta product's statement names the slug with the \"-beta\" the call leaves off",
                signed_with([](auto& s) { s.product = "foo-beta"; }), ""},
           Case{"no statement at all, as from a vendor service that does not sign",
                [](const SignedInstall& t) { return t.call(); },
                "package is not signed: no release statement came with it"},
           Case{"a statement without its signature",
                [](const SignedInstall& t) {
                  // Half a pair counts as none: the expected error is the same as for a call with
                  // no statement.
                  Json args = t.signed_call(t.statement());
                  args.erase("signature");
                  return args;
                },
                "package is not signed: no release statement came with it"},
           Case{"signed by a key the build does not name", signed_with(unchanged, ReleaseSigner::foreign),
                not_signed},
           Case{"one byte of the statement changed after signing",
                edited("statement", [](std::string& text) { text[text.find("1.0.0")] = '9'; }), not_signed},
           Case{"one byte of the signature changed",
                edited("signature", [](std::string& text) { text[0] = text[0] == 'A' ? 'B' : 'A'; }),
                not_signed},
           Case{"a signature that is no base64", edited("signature", [](std::string& text) { text = "%%"; }),
                not_signed},
           Case{"the right statement of another product", signed_with([](auto& s) { s.product = "bar"; }),
                mismatch + "it is for \"bar\", not \"foo\""},
           Case{"the right statement for another platform",
                signed_with([](auto& s) { s.platform = "macos-arm64"; }),
                mismatch + "it is for platform \"macos-arm64\", not \"" + config::platform_key + "\""},
           Case{"the right statement of a manager release", signed_with([](auto& s) { s.kind = "manager"; }),
                mismatch + "it is for a manager release"},
           Case{"a statement of other bytes",
                signed_with([](auto& s) { s.sha256 = testing::sha256_hex("other"); }),
                mismatch + "its SHA-256 differs from the one to download"},
           Case{"a signed text that is not in the canonical form",
                [](const SignedInstall& t) {
                  // The leading space is part of what gets signed, so the signature is good and
                  // only the form check can refuse it.
                  Json args = t.call();
                  args.update(testing::signed_text(" " + release::statement_text(t.statement())));
                  return args;
                },
                "release statement is not valid: it is not in canonical form"},
       }) {
    // The first rows install successfully. Without this reset their files and request count would
    // fail the refused rows, which expect no folders and zero requests.
    fs::remove_all(scratch / "tmp");
    fs::remove_all(vst3);
    requests = 0;
    const auto result = testing::run_command("download_and_install_plugin", c.args(*this));
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << c.reason << ": " << result.error();
      EXPECT_TRUE(fs::exists(vst3 / "Foo.vst3/Contents/x86_64-win/Foo.vst3")) << c.reason;
      continue;
    }
    ASSERT_FALSE(result.has_value()) << c.reason;
    EXPECT_EQ(result.error(), c.error) << c.reason;
    // Zero requests shows that the refusal came from the arguments alone, not from anything
    // downloaded.
    EXPECT_EQ(requests, 0) << c.reason << ": nothing is downloaded";
    // Checks the manager's whole temp folder, which is stricter than an empty download cache: not
    // even the folder may have been made.
    EXPECT_FALSE(fs::exists(scratch / "tmp/brinmoor-manager")) << c.reason << ": nothing is written";
    EXPECT_FALSE(fs::exists(vst3)) << c.reason;
  }
}

// The signature holds, and the download is checked against what it states.
TEST_F(SignedInstall, BytesThatAreNotTheStatedOnesAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* reason;
    std::string served;
    std::uint64_t stated_size;
    std::string error;
  };
  std::string changed = package;
  // Flips one bit in the middle. The length stays the same, so the size check would pass and only
  // the hash can catch it.
  changed[changed.size() / 2] ^= 0x20;
  for (const Case& c : {
           // The rows separate the two checks: first right size with wrong bytes, then right bytes
           // with a stated size one too large.
           Case{"one byte of the package changed", changed, package.size(),
                "file integrity check failed (SHA-256 mismatch)"},
           Case{"a statement whose size is not the package's", package, package.size() + 1,
                "package size does not match its release statement (" + std::to_string(package.size()) +
                    " bytes downloaded, " + std::to_string(package.size() + 1) + " stated)"},
       }) {
    fs::remove_all(scratch / "tmp");
    // Set before the command runs, so the handler sees this row's bytes when the request comes.
    served = c.served;
    auto stated = statement();
    stated.size = c.stated_size;
    const auto result = testing::run_command("download_and_install_plugin", signed_call(stated));
    ASSERT_FALSE(result.has_value()) << c.reason;
    EXPECT_EQ(result.error(), c.error) << c.reason;
    // tree_of gives an empty list for a missing folder too, so the cache folder may exist here as
    // long as it holds nothing.
    EXPECT_EQ(testing::tree_of(scratch / "tmp/brinmoor-manager/downloads"), std::vector<std::string>{})
        << c.reason << ": neither the package nor the plug-in's cache folder";
    EXPECT_FALSE(fs::exists(vst3)) << c.reason;
  }
}

// A build that names no keys installs as it always did, statement or not.
TEST_F(SignedInstall, WithoutKeysNothingIsCheckedAndTheStartSaysSo) {
  // The foreign key's statement is refused when the command runs with the build's keys; here the
  // same arguments must install.
  for (const auto& [reason, args] :
       {std::pair{"no statement", call()},
        {"a foreign key's statement", signed_call(statement(), ReleaseSigner::foreign)}}) {
    fs::remove_all(scratch / "tmp");
    fs::remove_all(vst3);
    // Gives nullopt for an absent member, so the first row passes neither statement nor signature.
    const auto text = [&args](const char* key) {
      return args.contains(key) ? std::optional(args[key].get<std::string>()) : std::nullopt;
    };
    // Calls install_plugin directly with default options, because the command of this build would
    // bring its own keys.
    const InstallRequest request{args["url"],
                                 args["expectedSha256"],
                                 args["filename"],
                                 args["pluginSlug"],
                                 {text("statement"), text("signature")}};
    testing::RecordingSink sink;
    ProgressChannel channel(sink, 1);
    const auto installed = install_plugin(request, channel, InstallOptions{});
    ASSERT_TRUE(installed.has_value()) << reason << ": " << installed.error();
    EXPECT_TRUE(fs::exists(vst3 / "Foo.vst3")) << reason;
  }
  EXPECT_EQ(release::unchecked_releases_notice({}),
            "this build names no release keys: packages and updates are installed without checking release "
            "statements");
}

}  // namespace
}  // namespace brinmoor::install
