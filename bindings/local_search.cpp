#include <pybind11/pybind11.h>

#include "bindings/bindings.h"
#include "core/cnp_graph.h"
#include "core/dcnp_graph.h"
#include "core/local_search.h"

namespace py = pybind11;

namespace zentrik::bindings {

namespace {

// Runs one search with no deadline. The GIL is released only around the
// native call, after the arguments were converted; the result is wrapped
// once the lock is back (also when the search throws).
template <typename Graph>
LocalSearchResult runWithoutGil(Graph& graph, int seed, const L2NSConfig& config) {
    LocalSearchResult result;
    {
        py::gil_scoped_release release;
        result = runL2NS(graph, seed, config, Deadline::max());
    }
    return result;
}

}  // namespace

void bindLocalSearch(py::module_& m) {
    m.def("run_l2ns", &runWithoutGil<CNP_Graph>, py::arg("graph"), py::arg("seed"),
          py::arg("config"));
    m.def("run_dcnp_l2ns", &runWithoutGil<DCNP_Graph>, py::arg("graph"), py::arg("seed"),
          py::arg("config"));
    m.def("resolve_l2ns_config", &resolveL2NSConfig, py::arg("config"));
}

}  // namespace zentrik::bindings
