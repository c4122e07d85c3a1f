#include <pybind11/pybind11.h>

#include "bindings/bindings.h"
#include "bindings/graph_common.h"
#include "core/dcnp_graph.h"

namespace py = pybind11;

namespace zentrik::bindings {

void bindDCNPGraph(py::module_& m) {
    py::class_<DCNP_Graph> cls(m, "DCNP_Graph");
    defineGraphChanges(cls);
    defineGraphQueries(cls);
    // The whole-graph operations run their worker threads with the GIL held;
    // the workers never touch Python objects.
    cls.def("build_tree", &DCNP_Graph::buildTree)
        .def("calculate_khop_tree_size", &DCNP_Graph::calculateKhopTreeSize)
        .def("find_best_node_to_remove", &DCNP_Graph::findBestNodeToRemove)
        .def("find_best_node_to_add", &DCNP_Graph::findBestNodeToAdd)
        .def("random_select_node_to_remove", &DCNP_Graph::randomSelectNodeToRemove);
}

}  // namespace zentrik::bindings
