#include "core/problem_data.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/cnp_graph.h"
#include "core/dcnp_graph.h"

namespace zentrik {

namespace {

// A negative budget would make every full solution remove nothing.
void requireNonNegativeBudget(int budget) {
    if (budget < 0) throw std::invalid_argument("budget must be non-negative");
}

bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::ifstream openOrThrow(const std::string& filename) {
    // A name with a NUL byte would open the file named by its prefix instead.
    if (filename.find('\0') != std::string::npos) {
        throw std::runtime_error("Cannot open file: " + filename);
    }
    std::ifstream in(filename);
    if (!in.is_open()) throw std::runtime_error("Cannot open file: " + filename);
    return in;
}

// Runs `parse` on the opened file with the stream throwing when a read fails
// outright (badbit) rather than ending or meeting a bad field. A memory failure
// inside an extraction comes out as the std::bad_alloc it was; any other read
// failure (an I/O error, a directory) becomes a runtime_error naming the file.
// Without this the parse loops would stop as if the file had ended and return
// a partial instance.
template <class Parse>
ProblemData readFile(const std::string& filename, Parse parse) {
    std::ifstream in = openOrThrow(filename);
    in.exceptions(std::ios::badbit);
    try {
        return parse(in);
    } catch (const std::ios_base::failure& e) {
        std::string message = "Error reading file: " + filename;
        if (e.code().category() != std::iostream_category()) message += ": " + e.code().message();
        throw std::runtime_error(message);
    }
}

}  // namespace

ProblemData::ProblemData(int numNodes) { adjList.resize(static_cast<std::size_t>(numNodes)); }

void ProblemData::growTo(int maxId) {
    // Size arithmetic in size_t: an id of INT_MAX must not overflow.
    const std::size_t needed = static_cast<std::size_t>(maxId) + 1;
    if (needed > adjList.size()) adjList.resize(needed);
}

void ProblemData::addNode(int nodeId) {
    if (nodeId < 0) throw std::invalid_argument("node ID must be non-negative");
    growTo(nodeId);
    nodes.insert(nodeId);
}

void ProblemData::addEdge(int u, int v) {
    if (u < 0 || v < 0) throw std::invalid_argument("node IDs must be non-negative");
    growTo(std::max(u, v));
    adjList[u].insert(v);
    adjList[v].insert(u);
    nodes.insert(u);
    nodes.insert(v);
}

void ProblemData::requireContiguousIds() const {
    const int n = numNodes();
    for (int id : nodes) {
        if (id >= n) {
            throw std::invalid_argument(
                "node IDs must be exactly 0 to n-1 to create a graph (found id " +
                std::to_string(id) + " with " + std::to_string(n) + " nodes)");
        }
    }
}

std::unique_ptr<CNP_Graph> ProblemData::createOriginalGraph(int budget, int seed) const {
    requireNonNegativeBudget(budget);
    requireContiguousIds();
    // Copies keep each set's bucket layout, so the graph visits ids in the
    // instance's order.
    NodeSet nodesCopy = nodes;
    std::vector<NodeSet> adjCopy = adjList;
    auto graph = std::make_unique<CNP_Graph>(std::move(nodesCopy), std::move(adjCopy), budget, seed);
    graph->initializeComponentsAndMapping();
    return graph;
}

std::unique_ptr<DCNP_Graph> ProblemData::createOriginalDCNPGraph(int budget, int distance,
                                                                 int seed) const {
    if (distance < 1) throw std::invalid_argument("DCNP distance must be positive");
    requireNonNegativeBudget(budget);
    requireContiguousIds();
    NodeSet nodesCopy = nodes;
    std::vector<NodeSet> adjCopy = adjList;
    return std::make_unique<DCNP_Graph>(std::move(nodesCopy), distance, std::move(adjCopy), budget,
                                        seed);
}

ProblemData ProblemData::readFromAdjacencyListFile(const std::string& filename) {
    return readFile(filename, [](std::istream& in) { return parseAdjacencyList(in); });
}

ProblemData ProblemData::readFromDIMACSEdgeFile(const std::string& filename) {
    return readFile(filename, [](std::istream& in) { return parseDIMACS(in); });
}

ProblemData ProblemData::parseAdjacencyList(std::istream& in) {
    int n = 0;
    if (!(in >> n)) throw std::runtime_error("Failed to read node count from file");
    ProblemData data(n);
    for (int record = 0; record < n; ++record) {
        int id = 0;
        if (!(in >> id)) throw std::runtime_error("Failed to read node id from adjacency-list file");
        data.addNode(id);

        // Separator: whitespace up to a colon.
        for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
            if (c == ':') break;
            if (!isSpace(c)) throw std::runtime_error("Malformed adjacency-list separator");
        }

        // Neighbours up to the end of the line. A token that is not an id (or
        // does not fit an int) is refused wherever it stands; before the last
        // record it is reported as an unreadable record id, the message
        // callers match there.
        for (;;) {
            int c = in.peek();
            bool endOfRecord = false;
            while (c != std::char_traits<char>::eof() && isSpace(c)) {
                in.get();
                if (c == '\n') {
                    endOfRecord = true;
                    break;
                }
                c = in.peek();
            }
            if (endOfRecord || c == std::char_traits<char>::eof()) break;
            int neighbour = 0;
            if (!(in >> neighbour)) {
                throw std::runtime_error(
                    record + 1 < n ? "Failed to read node id from adjacency-list file"
                                   : "Failed to read neighbour id from adjacency-list file");
            }
            data.addEdge(id, neighbour);
        }
    }
    return data;
}

ProblemData ProblemData::parseDIMACS(std::istream& in) {
    ProblemData data(0);
    bool sized = false;
    std::string token;
    while (in >> token) {
        if (token == "p") {
            std::string format;
            int n = 0;
            int m = 0;
            if (!(in >> format >> n >> m) || n < 0) {
                throw std::runtime_error("Malformed DIMACS problem line");
            }
            data = ProblemData(n);
            for (int id = 0; id < n; ++id) data.addNode(id);
            sized = true;
        } else if (token == "e") {
            int u = 0;
            int v = 0;
            if (!(in >> u >> v)) throw std::runtime_error("Malformed DIMACS edge line");
            if (!sized) {
                const int maxId = std::max(u, v);
                if (maxId < -1) {
                    data = ProblemData(maxId + 1);  // std::length_error
                } else {
                    data = ProblemData(0);
                    if (maxId >= 0) data.growTo(maxId);
                    for (int id = 0; id < maxId; ++id) data.addNode(id);
                    if (maxId >= 0) data.addNode(maxId);
                }
            }
            data.addEdge(u, v);
            sized = true;
        } else {
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
    }
    return data;
}

}  // namespace zentrik
