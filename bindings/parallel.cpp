#include <pybind11/pybind11.h>

#include "bindings/bindings.h"
#include "core/parallel.h"

namespace py = pybind11;

namespace zentrik::bindings {

void bindParallel(py::module_&) {}

}  // namespace zentrik::bindings
