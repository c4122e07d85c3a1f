#include <pybind11/pybind11.h>

#include "bindings/bindings.h"

namespace py = pybind11;
using namespace zentrik::bindings;

PYBIND11_MODULE(_zentrik, m) {
    m.attr("__doc__") = R"pbdoc(
        Zentrik - Python bindings for the parallel co-evolutionary memetic
        search for critical node detection problems.
    )pbdoc";

    // Classes before functions; within each group the order below is the
    // module's registration order.
    bindProblemData(m);
    bindCNPGraph(m);
    bindDCNPGraph(m);
    bindDualPopulation<zentrik::CNP_Graph>(m, "DualPopulation");
    bindDualPopulation<zentrik::DCNP_Graph>(m, "DCNPDualPopulation");
    bindRecords(m);
    bindLocalSearch(m);
    bindParallel(m);
    bindRandom(m);
}
