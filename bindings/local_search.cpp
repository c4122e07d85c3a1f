#include <pybind11/pybind11.h>

#include "bindings/bindings.h"
#include "bindings/search_use.h"
#include "core/cnp_graph.h"
#include "core/dcnp_graph.h"
#include "core/local_search.h"

namespace py = pybind11;

namespace zentrik::bindings {

namespace {

// Runs one search with no deadline. The GIL is released only around the
// native call, after the arguments were converted; the result is wrapped
// once the lock is back (also when the search throws). Meanwhile the graph
// is marked as changed by a search, so calls on it from other threads are
// refused, and the search works on its own copy of the settings, which
// another thread may change.
template <typename Graph>
LocalSearchResult runWithoutGil(Graph& graph, int seed, const L2NSConfig& config) {
    ChangeMark mark(graph.searchUse, graphClassName<Graph>());
    const L2NSConfig settings = config;
    LocalSearchResult result;
    {
        py::gil_scoped_release release;
        result = runL2NS(graph, seed, settings, Deadline::max());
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
