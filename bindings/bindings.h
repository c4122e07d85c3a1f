#pragma once

#include <pybind11/pybind11.h>

namespace zentrik {
class CNP_Graph;
class DCNP_Graph;
}  // namespace zentrik

namespace zentrik::bindings {

// One registration function per area, called from the module body in the
// order of registration (see module.cpp).
void bindProblemData(pybind11::module_& m);
void bindCNPGraph(pybind11::module_& m);
void bindDCNPGraph(pybind11::module_& m);
// Population class over graph type G (instances for CNP_Graph and DCNP_Graph).
template <class G>
void bindDualPopulation(pybind11::module_& m, const char* name);
void bindRecords(pybind11::module_& m);
void bindLocalSearch(pybind11::module_& m);
void bindParallel(pybind11::module_& m);
void bindRandom(pybind11::module_& m);

}  // namespace zentrik::bindings
