#include <pybind11/pybind11.h>

#include "bindings/bindings.h"
#include "core/local_search.h"

namespace py = pybind11;

namespace zentrik::bindings {

void bindLocalSearch(py::module_& m) {
    m.def("resolve_l2ns_config", &resolveL2NSConfig, py::arg("config"));
}

}  // namespace zentrik::bindings
