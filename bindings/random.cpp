/*
 * Exposes the deterministic seed derivation to Python; iteration and slot may be omitted and then
 * count as 0.
 */
#include <pybind11/pybind11.h>

#include <cstdint>

#include "bindings/bindings.h"
#include "core/random.h"

namespace py = pybind11;

namespace zentrik::bindings {

void bindRandom(py::module_& m) {
    m.def(
        "deterministic_seed",
        [](int baseSeed, unsigned long long streamId, unsigned long long iteration,
           unsigned long long slot) {
            // The Python ints are first converted to unsigned long long, so a negative id is
            // rejected before these casts to std::uint64_t.
            return deterministicSeed(baseSeed, static_cast<std::uint64_t>(streamId),
                                     static_cast<std::uint64_t>(iteration),
                                     static_cast<std::uint64_t>(slot));
        },
        py::arg("base_seed"), py::arg("stream_id"), py::arg("iteration") = 0, py::arg("slot") = 0);
}

}  // namespace zentrik::bindings
