#include <pybind11/pybind11.h>

#include "bindings/bindings.h"
#include "bindings/graph_common.h"
#include "core/cnp_graph.h"

namespace py = pybind11;

namespace zentrik::bindings {

void bindCNPGraph(py::module_& m) {
    py::class_<CNP_Graph> cls(m, "CNP_Graph");
    const char* name = graphClassName<CNP_Graph>();
    defineGraphChanges(cls);
    // The greedy fill keeps its own rule for ids outside the graph.
    cls.def("remove_best_nodes_from_set", guarded(&CNP_Graph::removeBestNodesFromSet, name),
            py::arg("candidate_nodes"));
    defineGraphQueries(cls);
    cls.def("initialize_components_and_mapping",
            guarded(&CNP_Graph::initializeComponentsAndMapping, name));
}

}  // namespace zentrik::bindings
