// Every class of src/core/classes.txt in registration order, as the build read it
// (generated/classes.inc): the tests and the tools take the list from here, not from the file.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace vlt {

struct ListedClass {
    std::string name, setup, unit, help;  // help: the name of its help patch, <help>-help.pd
    bool built;                           // its unit exists, so the library has it
};

inline const std::vector<ListedClass> &listed_classes() {
    static const std::vector<ListedClass> all = {
#define VORLANE_CLASS(name, setup, unit, help) {name, #setup, unit, help, true},
#define VORLANE_PLANNED(name, setup, unit, help) {name, #setup, unit, help, false},
#include "classes.inc"
    };
    return all;
}

// The names of the classes built in (or of those not built yet), in registration order.
inline std::vector<std::string> class_names(bool built) {
    std::vector<std::string> names;
    for (const auto &c : listed_classes())
        if (c.built == built) names.push_back(c.name);
    return names;
}

}  // namespace vlt
