/*
 * Exposes the solver's worker-thread cap to Python as a setter and a getter that call the core
 * functions directly, with no extra checks.
 */
#include <pybind11/pybind11.h>

#include "bindings/bindings.h"
#include "core/parallel.h"

namespace py = pybind11;

namespace zentrik::bindings {

void bindParallel(py::module_& m) {
    m.def("set_max_threads", &setMaxThreads, py::arg("count"),
          "Cap the solver's worker threads (0 restores the hardware default). Results are "
          "identical for any thread count.");
    m.def("get_max_threads", &maxThreads, "Effective worker-thread cap currently in use.");
}

}  // namespace zentrik::bindings
