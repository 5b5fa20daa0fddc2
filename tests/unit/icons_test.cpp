// The client shows no icon when a file under ./images/ is missing or unreadable,
// silently: check that every icon the code names is listed, and that every
// listed icon lies in the run directory as a PNG of its listed size.

#include <FL/Fl_PNG_Image.H>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "TestSupport.h"

namespace {

using IconSizes = std::map<std::string, std::pair<int, int>>;

IconSizes listedIcons() {
    IconSizes icons;
    std::ifstream list(std::string(SOURCE_DIR) + "/images/icons.txt");
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, source;
        int width = 0, height = 0;
        fields >> file >> source >> width >> height;
        icons[file] = {width, height};
    }
    return icons;
}

TEST(Icons, EveryListedIconIsAPngOfItsSizeInTheRunDirectory) {
    const IconSizes icons = listedIcons();
    ASSERT_FALSE(icons.empty());
    for (const auto& [file, size] : icons) {
        Fl_PNG_Image image((std::string(RUN_DIR) + "/images/" + file).c_str());
        EXPECT_EQ(image.fail(), 0) << file;
        EXPECT_EQ(image.w(), size.first) << file;
        EXPECT_EQ(image.h(), size.second) << file;
    }
}

TEST(Icons, EveryIconTheCodeNamesIsListed) {
    const IconSizes icons = listedIcons();
    const std::regex iconPath("\"\\./images/([^\"]+)\"");
    for (const char* folder : {"foundation", "connection", "widgets", "app"}) {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::string(SOURCE_DIR) + "/" + folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string code = testsupport::readFile(entry.path());
            for (std::sregex_iterator it(code.begin(), code.end(), iconPath), end; it != end; ++it) {
                EXPECT_EQ(icons.count((*it)[1]), 1u) << (*it)[1] << " named in " << entry.path();
            }
        }
    }
}

}  // namespace
