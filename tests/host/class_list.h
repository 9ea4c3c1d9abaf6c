// The classes of src/core/classes.txt, split by whether their unit exists (and so is built).
#pragma once

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace vlt {

inline std::set<std::string> listed_classes(bool built) {
    std::ifstream list(VLT_SOURCE_DIR "/src/core/classes.txt");
    std::set<std::string> names;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, setup, unit;
        words >> name >> setup >> unit;
        if (std::ifstream(VLT_SOURCE_DIR "/src/" + unit + ".cpp").good() == built) names.insert(name);
    }
    return names;
}

}  // namespace vlt
