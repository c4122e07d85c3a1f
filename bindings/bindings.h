#pragma once

#include <pybind11/pybind11.h>

namespace zentrik::bindings {

// One registration function per area, called from the module body in the
// order of registration (see module.cpp).
void bindProblemData(pybind11::module_& m);
void bindCNPGraph(pybind11::module_& m);
void bindDCNPGraph(pybind11::module_& m);
void bindRecords(pybind11::module_& m);
void bindLocalSearch(pybind11::module_& m);
void bindParallel(pybind11::module_& m);
void bindRandom(pybind11::module_& m);

}  // namespace zentrik::bindings
