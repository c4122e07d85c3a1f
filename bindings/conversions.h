#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/types.h"

namespace zentrik::bindings {

// A new Python set holding the ids of `nodes` in the set's iteration order.
inline pybind11::set toPySet(const NodeSet& nodes) {
    PyObject* set = PySet_New(nullptr);
    if (set == nullptr) throw std::runtime_error("Could not allocate set object!");
    pybind11::set result = pybind11::reinterpret_steal<pybind11::set>(set);
    for (int id : nodes) {
        PyObject* item = PyLong_FromLong(id);
        if (item == nullptr) throw std::runtime_error("Could not allocate int object!");
        const int status = PySet_Add(set, item);
        Py_DECREF(item);
        if (status != 0) throw pybind11::error_already_set();
    }
    return result;
}

// A solution pair as a new (set, int) tuple.
inline pybind11::tuple toPyPair(const SolutionPair& pair) {
    return pybind11::make_tuple(toPySet(pair.first), pybind11::int_(pair.second));
}

}  // namespace zentrik::bindings
