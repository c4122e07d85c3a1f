#include <pybind11/pybind11.h>

#include "bindings/bindings.h"

namespace py = pybind11;

namespace zentrik::bindings {

void bindCNPGraph(py::module_&) {}

}  // namespace zentrik::bindings
