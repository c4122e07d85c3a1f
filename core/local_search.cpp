#include "core/local_search.h"

#include <stdexcept>
#include <string>

namespace zentrik {

L2NSConfig resolveL2NSConfig(const SolverConfig& config) {
    L2NSConfig resolved = config.l2ns;
    const std::string& name = config.search;
    if (name == "L2NS") {
        resolved.randomize_destroy_size = true;
        return resolved;
    }
    if (name == "L2NS-ADAPT") {
        resolved.randomize_destroy_size = false;
        return resolved;
    }
    if (name.size() >= 4 && name.compare(0, 4, "L2NS") == 0) {
        // std::stoi skips leading blanks, takes a sign and ignores trailing
        // characters; no digits or an out-of-range number throw "stoi".
        const int size = std::stoi(name.substr(4));
        if (size < 1) throw std::runtime_error("L2NS fixed batch size must be positive");
        resolved.randomize_destroy_size = false;
        resolved.adaptive_min_destroy_size = size;
        resolved.adaptive_max_destroy_size = size;
        return resolved;
    }
    throw std::runtime_error("Unsupported search strategy: " + name);
}

}  // namespace zentrik
