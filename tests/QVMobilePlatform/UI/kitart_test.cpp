#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "uicontrols.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = VELMORA_SOURCE_DIR;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every image name the kit's sources hold: literals of the art's prefixes,
// and whatever a screen hands an image setter directly.
struct NamedImages
{
    std::set<std::string> names;
    std::set<std::string> setterArguments;
};

NamedImages namedImages()
{
    static const std::regex art(R"re("((?:btn|btn92|icon|check|toggle|input|email_box|logo)_[a-z0-9_]*)")re");
    static const std::regex setter(R"re(set(?:Background)?(?:Image)?\(\s*"([^"]*)")re");
    NamedImages found;
    for (const char* folder : {"QVMobilePlatform", "QSASDK"})
        for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h")
                continue;
            const std::string text = readFile(entry.path());
            for (std::sregex_iterator it(text.begin(), text.end(), art), end; it != end; ++it)
                found.names.insert((*it)[1]);
            for (std::sregex_iterator it(text.begin(), text.end(), setter), end; it != end; ++it)
                found.setterArguments.insert((*it)[1]);
        }
    return found;
}

// Each image the kit names is found without the game copying anything, in
// art kept in the tree with its source; and the art holds nothing the kit
// does not name.
TEST(KitArt, EveryNamedImageHasArtWithASource)
{
    const NamedImages images = namedImages();
    for (const char* known : {"btn_log01_n", "btn92_plate_n_", "btn_share_band_", "icon_age15_"})
        ASSERT_EQ(images.names.count(known), 1u) << known;
    for (const std::string& argument : images.setterArguments)
        EXPECT_EQ(images.names.count(argument), 1u) << "\"" << argument << "\" is set as an image; give it a known prefix";

    const fs::path folder = kSource / "QVMobilePlatform/resources/images";
    const std::string renderScript = readFile(kSource / "tools/render-kit-art.sh");
    for (const std::string& name : images.names) {
        const std::string file = kitui::imageFile(name);
        EXPECT_EQ(file, (folder / (name + ".png")).string()) << name;
        const bool ownSource = fs::exists(kSource / "QVMobilePlatform/resources/art-src" / (name + ".svg"));
        EXPECT_TRUE(ownSource || renderScript.find("\n" + name + " ") != std::string::npos)
            << name << " has no drawing it is rendered from";
    }
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(images.names.count(entry.path().stem().string()), 1u) << entry.path() << " is named nowhere";
}

} // namespace
