#include <pybind11/pybind11.h>

#include "bindings/bindings.h"
#include "core/random.h"

namespace py = pybind11;

namespace zentrik::bindings {

void bindRandom(py::module_&) {}

}  // namespace zentrik::bindings
