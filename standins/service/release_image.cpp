#include "release_image.h"

#include "platform/crypto.h"

#include <algorithm>
#include <cctype>
#include <string>

// The team the build's releases are signed by, a setting of the build
// (BW_SIGNING_TEAM in CMakeLists.txt), so the images carry what the app expects.
#ifndef BW_SIGNING_TEAM
#error "BW_SIGNING_TEAM names the releases' signing team"
#endif

namespace bw::service {

namespace {

constexpr const char *kDefaultReleaseTeam = BW_SIGNING_TEAM;

// Only what a version text or a name of ours holds goes into the files.
std::string plain(const std::string &text, const std::string &fallback)
{
    std::string out;
    for (const char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '+' || c == ' ')
            out += c;
    return out.empty() ? fallback : out;
}

std::string infoPlist(const std::string &id, const std::string &version, const std::string &build)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>" + id + "</string>\n"
           "\t<key>CFBundleName</key>\n\t<string>Brindlewave</string>\n"
           "\t<key>CFBundleExecutable</key>\n\t<string>Brindlewave</string>\n"
           "\t<key>CFBundleShortVersionString</key>\n\t<string>" + version + "</string>\n"
           "\t<key>CFBundleVersion</key>\n\t<string>" + build + "</string>\n"
           "</dict>\n</plist>\n";
}

// Notes each start in the simulated machine; in a run by hand (the app's
// program named by BRINDLEWAVE_LAUNCHER_APP) it becomes the app, told this
// version and build through the package settings that start-up reads.
std::string launcher(const std::string &version, const std::string &build)
{
    return "#!/bin/sh\n"
           "bundle=$(cd \"$(dirname \"$0\")/../..\" && pwd)\n"
           "if [ -n \"${MACOS_FAKE_DIR:-}\" ]; then\n"
           "  printf '{\"bundle\":\"%s\",\"version\":\"" + version + "\",\"build\":" + build +
           ",\"pid\":%s}\\n' \"$bundle\" \"$$\" >>\"$MACOS_FAKE_DIR/launches.jsonl\"\n"
           "fi\n"
           "if [ -n \"${BRINDLEWAVE_LAUNCHER_APP:-}\" ]; then\n"
           "  BRINDLEWAVE_PACKAGE_VERSION='" + version + "' BRINDLEWAVE_PACKAGE_BUILD='" + build +
           "' BRINDLEWAVE_BUNDLE_PATH=\"$bundle\" exec \"$BRINDLEWAVE_LAUNCHER_APP\" \"$@\"\n"
           "fi\n";
}

void addFolder(std::string &out, const std::string &path)
{
    out += "d " + path + "\n";
}

void addFile(std::string &out, const std::string &path, const std::string &bytes, const char *mode)
{
    out += std::string("f ") + mode + " " + std::to_string(bytes.size()) + " " + path + "\n" + bytes + "\n";
}

} // namespace

QByteArray releaseImage(const Json &release)
{
    const qint64 size = std::clamp<qint64>(release.value("image_size", kDefaultImageSize), 1, 64LL * 1024 * 1024);
    const std::string version = plain(release.value("version", std::string()), "0");
    const std::string build = std::to_string(release.value("version_code", qint64(0)));
    std::string out = "BWIMAGE 1\nvolume Brindlewave\n";
    if (!release.value("no_bundle", false)) {
        std::string app = plain(release.value("bundle_name", std::string("Brindlewave.app")), "Brindlewave.app");
        if (app.size() < 5 || app.compare(app.size() - 4, 4, ".app") != 0)
            app += ".app";
        addFolder(out, app + "/Contents/MacOS");
        const std::string info =
            infoPlist(plain(release.value("bundle_id", std::string(kDefaultReleaseBundleId)), kDefaultReleaseBundleId),
                      version, build);
        addFile(out, app + "/Contents/Info.plist", info, "644");
        const std::string program = launcher(version, build);
        const std::string core = "#!/bin/sh\nexit 0\n";
        addFile(out, app + "/Contents/MacOS/Brindlewave", program, "755");
        addFile(out, app + "/Contents/MacOS/BrindlewaveCore", core, "755");
        // What the signature seals: the codesign stand-in finds a changed
        // Info.plist, program or core as macOS would.
        const auto sealed = [](const std::string &bytes, const char *path) {
            return crypto::toHex(crypto::sha256(QByteArray::fromStdString(bytes))).toStdString() + " " + path + "\n";
        };
        addFile(out, app + "/Contents/_fake_seal",
                sealed(info, "Info.plist") + sealed(program, "MacOS/Brindlewave") + sealed(core, "MacOS/BrindlewaveCore"),
                "644");
        addFile(out, app + "/Contents/_fake_codesign", plain(release.value("codesign", std::string("valid")), "valid") + "\n",
                "644");
        // A team of null: the image's bundle is signed by no team.
        if (!release.contains("team") || !release["team"].is_null())
            addFile(out, app + "/Contents/_fake_team", plain(release.value("team", std::string(kDefaultReleaseTeam)), kDefaultReleaseTeam) + "\n",
                    "644");
    }
    out += "end\n";

    QByteArray image = QByteArray::fromStdString(out);
    // Padding made from the version, so images of two releases differ.
    QByteArray block = crypto::sha256(QByteArray::fromStdString("image|" + release.value("version", std::string())));
    while (image.size() < size) {
        image += block;
        block = crypto::sha256(block);
    }
    image.truncate(size);
    return image;
}

Json withImageFacts(Json release)
{
    if (!release.contains("sha256") || !release.contains("file_size")) {
        const QByteArray image = releaseImage(release);
        if (!release.contains("sha256"))
            release["sha256"] = crypto::toHex(crypto::sha256(image)).toStdString();
        if (!release.contains("file_size"))
            release["file_size"] = image.size();
    }
    return release;
}

} // namespace bw::service
