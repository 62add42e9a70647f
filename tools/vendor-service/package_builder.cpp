/*
 * Writes demo VST3 packages as ZIP files filled with generated content. write_package opens the
 * archive and adds a README, then for each bundle gathers module, metadata and presets in memory,
 * adds them compressed, and follows with optional WAV files that are stored uncompressed. One
 * ByteNoise, seeded from the recipe, runs through all bundles, so the order in which the helpers
 * draw from it decides the bytes that follow. The first failed step ends the work and its error
 * goes to the caller, which has to deal with the unfinished file.
 */
#include "package_builder.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <nlohmann/json.hpp>

#include "byte_noise.hpp"
#include "text.hpp"
#include "zip_writer.hpp"

namespace vendor {

namespace {

// Caps the audio in one WAV file, so add_samples builds one block of this size at a time and the
// 32-bit sizes in the header can't overflow.
constexpr std::uint64_t kSampleFileBytes = 16ULL << 20;

// The argument's type sets the number of bytes written, so callers choose the field size by type:
// std::uint16_t{6} gives 06 00, std::uint32_t{1} gives 01 00 00 00.
template <typename Integer>
void append_le(std::string& out, Integer value) {
  for (std::size_t i = 0; i < sizeof(Integer); ++i) {
    out += static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xff);
  }
}

bool is_macos(const std::string& platform_key) { return platform_key.starts_with("macos"); }

// Sixteen noise bytes become 32 upper-case hex digits, the length that kHeaderBytes in preset
// counts on.
std::string class_id(ByteNoise& noise) {
  std::array<unsigned char, 16> bytes{};
  for (auto& byte : bytes) byte = static_cast<unsigned char>(noise.next());
  std::string id = hex_lower(bytes.data(), bytes.size());
  std::ranges::transform(id, id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return id;
}

// The class id must be the one the presets carry, which is why add_bundle makes it once and passes
// it to both.
std::string module_info(const std::string& bundle, const PackageRecipe& recipe, const std::string& cid) {
  nlohmann::ordered_json info{
      {"Name", bundle},
      {"Version", recipe.version},
      {"Factory Info",
       {{"Vendor", "Brinmoor Audio"},
        {"URL", "https://brinmoor.example"},
        {"E-Mail", "support@brinmoor.example"},
        {"Flags",
         {{"Unicode", true}, {"Classes Discardable", false}, {"Component Non Discardable", false}}}}},
      {"Compatibility", nlohmann::ordered_json::array()},
      {"Classes",
       {{{"CID", cid},
         {"Category", "Audio Module Class"},
         {"Name", bundle},
         {"Vendor", "Brinmoor Audio"},
         {"Version", recipe.version},
         {"SDKVersion", "VST 3.7.9"},
         {"Sub Categories", recipe.layout.subcategories},
         {"Class Flags", 0},
         {"Cardinality", 2147483647},
         {"Snapshots", nlohmann::ordered_json::array()}}}}};
  return info.dump(2);
}

// A module image of plausible size: a short header, code-like noise, then
// padding and strings that compress well.
std::string module_binary(const std::string& bundle, const PackageRecipe& recipe, ByteNoise& noise) {
  std::string image = is_macos(recipe.platform_key) ? std::string("\xcf\xfa\xed\xfe", 4) : std::string("MZ");
  noise.append(image, std::size_t{96} * 1024);
  image.append(std::size_t{64} * 1024, '\0');
  for (int i = 0; i < 256; ++i) {
    image += concat(bundle, " ", recipe.version, " Brinmoor Audio VST3 module parameter ", i, "\n");
  }
  return image;
}

// A preset in the VST3 preset file layout: header, component state, chunk list.
std::string preset(const std::string& cid, ByteNoise& noise) {
  // Magic, version, class id and the 8-byte offset of the chunk list make 48 bytes, so the
  // component state starts at 48.
  constexpr std::uint64_t kHeaderBytes = 4 + 4 + 32 + 8;
  std::string state;
  // The length is drawn before the content and lies between 512 and 1535 bytes.
  noise.append(state, 512 + noise.next() % 1024);
  std::string file = "VST3";
  append_le(file, std::uint32_t{1});
  file += cid;
  // The chunk list follows the state, so with 600 bytes of state its offset is 48 + 600 = 648.
  append_le(file, kHeaderBytes + state.size());
  file += state;
  file += "List";
  append_le(file, std::uint32_t{1});
  file += "Comp";
  append_le(file, kHeaderBytes);
  append_le(file, static_cast<std::uint64_t>(state.size()));
  return file;
}

// The executable name must equal the file name that add_bundle puts under MacOS/. The identifier
// gets hyphens for spaces, so a bundle "Two Words" ends in "Two-Words" there.
std::string info_plist(const std::string& bundle, const PackageRecipe& recipe) {
  std::string identifier = bundle;
  std::ranges::replace(identifier, ' ', '-');
  return concat("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n",
                "  <key>CFBundleExecutable</key><string>", bundle, "</string>\n",
                "  <key>CFBundleIdentifier</key><string>com.brinmooraudio.", identifier, "</string>\n",
                "  <key>CFBundlePackageType</key><string>BNDL</string>\n",
                "  <key>CFBundleShortVersionString</key><string>", recipe.version, "</string>\n",
                "</dict>\n</plist>\n");
}

std::string wav_header(std::uint32_t data_bytes) {
  std::string header = "RIFF";
  // RIFF counts what follows this field: the 36 header bytes still to come, 4 + 8 + 16 + 8, plus
  // the audio.
  append_le(header, data_bytes + 36);
  header += "WAVEfmt ";
  append_le(header, std::uint32_t{16});
  append_le(header, std::uint16_t{1});  // PCM
  append_le(header, std::uint16_t{2});  // stereo
  append_le(header, std::uint32_t{48000});
  // Bytes per second: 48000 frames of 2 channels at 3 bytes, 288000. The next two fields rest on
  // the same figures, 6 bytes a frame and 24 bits a sample, so change them together.
  append_le(header, std::uint32_t{48000 * 2 * 3});
  append_le(header, std::uint16_t{6});
  append_le(header, std::uint16_t{24});
  header += "data";
  append_le(header, data_bytes);
  return header;
}

// total counts audio bytes without the headers. With 100 MiB the loop writes six files of 16 MiB
// and one of 4 MiB, numbered 01 to 07; zero writes nothing.
std::expected<void, std::string> add_samples(ZipWriter& zip, const std::string& resources,
                                             const std::string& bundle, std::uint64_t total,
                                             ByteNoise& noise) {
  for (std::uint64_t written = 0, index = 1; written < total; ++index) {
    const auto size = static_cast<std::uint32_t>(std::min(kSampleFileBytes, total - written));
    std::string wav = wav_header(size);
    noise.append(wav, size);
    written += size;
    const auto name = concat(resources, "Samples/", bundle, ' ', index < 10 ? "0" : "", index, ".wav");
    if (auto added = zip.add_file(name, std::move(wav), Compression::store); !added) return added;
  }
  return {};
}

std::expected<void, std::string> add_bundle(ZipWriter& zip, const std::string& prefix,
                                            const std::string& bundle, const PackageRecipe& recipe,
                                            ByteNoise& noise) {
  const std::string contents = prefix + bundle + ".vst3/Contents/";
  const std::string resources = contents + "Resources/";
  // Drawn before the module and the presets. Moving this line changes the generated bytes for the
  // same seed, which calls for a new kPackageContentVersion.
  const std::string cid = class_id(noise);
  std::vector<std::pair<std::string, std::string>> files;
  if (is_macos(recipe.platform_key)) {
    files.emplace_back(contents + "Info.plist", info_plist(bundle, recipe));
    files.emplace_back(contents + "PkgInfo", "BNDL????");
    files.emplace_back(contents + "MacOS/" + bundle, module_binary(bundle, recipe, noise));
  } else {
    // A key that doesn't start with "macos" gets the Windows layout, whatever it is.
    files.emplace_back(contents + "x86_64-win/" + bundle + ".vst3", module_binary(bundle, recipe, noise));
  }
  files.emplace_back(resources + "moduleinfo.json", module_info(bundle, recipe, cid));
  for (const char* name : {"Init", "Wide Open", "Late Night"}) {
    files.emplace_back(concat(resources, "Presets/", bundle, "/", name, ".vstpreset"), preset(cid, noise));
  }
  for (auto& [name, content] : files) {
    if (auto added = zip.add_file(name, std::move(content), Compression::deflate_fast); !added) return added;
  }
  if (recipe.sample_bytes > 0) {
    return add_samples(zip, resources, bundle, recipe.sample_bytes, noise);
  }
  return {};
}

std::expected<void, std::string> add_mac_metadata(ZipWriter& zip, const std::string& prefix,
                                                  const std::string& bundle) {
  // AppleDouble stubs; their folder mirrors the bundle, so a "*.vst3" folder
  // appears under "__MACOSX" and must not be taken for a bundle.
  std::string stub("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
  // The explicit length above is needed because the literal starts with a zero byte and would
  // otherwise give an empty string. These zeros bring the stub to 34 bytes.
  stub.append(26, '\0');
  return zip.add_file("__MACOSX/" + prefix + bundle + ".vst3/Contents/._Info.plist", stub,
                      Compression::deflate_fast);
}

std::string read_me(const PackageRecipe& recipe) {
  return concat(recipe.product_name, " ", recipe.version, " (", recipe.platform_key,
                ")\r\n\r\nInstall with the Brinmoor Audio Download Manager, or copy each .vst3 folder into "
                "your VST3 plug-in folder.\r\n");
}

}  // namespace

std::expected<void, std::string> write_package(const PackageRecipe& recipe,
                                               const std::filesystem::path& file) {
  auto zip = ZipWriter::create(file);
  if (!zip) return std::unexpected(zip.error());
  // The line breaks keep the parts apart, so "A1" with "2" and "A" with "12" give different seed
  // texts.
  ByteNoise noise(seed_from(recipe.product_name + '\n' + recipe.version + '\n' + recipe.platform_key));
  const std::string prefix = recipe.layout.top_folder.empty() ? "" : recipe.layout.top_folder + "/";

  if (auto added = zip->add_file(prefix + "README.txt", read_me(recipe), Compression::deflate_fast); !added) {
    return added;
  }
  for (const auto& bundle : recipe.layout.bundle_names) {
    if (auto added = add_bundle(*zip, prefix, bundle, recipe, noise); !added) return added;
    if (recipe.layout.mac_metadata_folder) {
      if (auto added = add_mac_metadata(*zip, prefix, bundle); !added) return added;
    }
  }
  // A failure while finishing the archive counts as a failed write, so the result of close must
  // reach the caller.
  return zip->close();
}

}  // namespace vendor
