#include <pybind11/pybind11.h>

#include "bindings/bindings.h"
#include "bindings/graph_common.h"
#include "core/dcnp_graph.h"

namespace py = pybind11;

namespace zentrik::bindings {

void bindDCNPGraph(py::module_& m) {
    py::class_<DCNP_Graph> cls(m, "DCNP_Graph");
    const char* name = graphClassName<DCNP_Graph>();
    defineGraphChanges(cls);
    defineGraphQueries(cls);
    // The whole-graph operations run their worker threads with the GIL held;
    // the workers never touch Python objects. The selections change the
    // graph's engine and cached gains, so they count as changes.
    cls.def("build_tree", guarded(&DCNP_Graph::buildTree, name))
        .def("calculate_khop_tree_size", guarded(&DCNP_Graph::calculateKhopTreeSize, name))
        .def("find_best_node_to_remove", guarded(&DCNP_Graph::findBestNodeToRemove, name))
        .def("find_best_node_to_add", guarded(&DCNP_Graph::findBestNodeToAdd, name))
        .def("random_select_node_to_remove",
             guarded(&DCNP_Graph::randomSelectNodeToRemove, name));
}

}  // namespace zentrik::bindings
