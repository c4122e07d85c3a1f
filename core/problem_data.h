#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace zentrik {

class CNP_Graph;
class DCNP_Graph;

// One problem instance: an undirected, unweighted graph as a node-id set and,
// per id, the set of its neighbours. Ids may leave gaps while an instance is
// built; graphs can only be created once the ids are exactly 0 .. n-1.
class ProblemData {
public:
    explicit ProblemData(int numNodes = 0);

    void addNode(int nodeId);
    void addEdge(int u, int v);

    const std::unordered_set<int>& getNodesSet() const { return nodes; }
    const std::vector<std::unordered_set<int>>& getAdjList() const { return adjList; }
    int numNodes() const { return static_cast<int>(nodes.size()); }

    // Starting graph states; both own copies of the containers. They throw
    // std::invalid_argument, checking in this order: a distance below 1 (DCNP
    // only), a negative budget, ids that are not exactly 0 .. n-1.
    std::unique_ptr<CNP_Graph> createOriginalGraph(int budget, int seed) const;
    std::unique_ptr<DCNP_Graph> createOriginalDCNPGraph(int budget, int distance, int seed) const;

    static ProblemData readFromAdjacencyListFile(const std::string& filename);
    static ProblemData readFromDIMACSEdgeFile(const std::string& filename);

private:
    // Throws unless the node set is exactly {0, ..., numNodes() - 1}.
    void requireContiguousIds() const;
    void growTo(int maxId);
    static ProblemData parseAdjacencyList(std::istream& in);
    static ProblemData parseDIMACS(std::istream& in);

    std::unordered_set<int> nodes;
    std::vector<std::unordered_set<int>> adjList;
};

}  // namespace zentrik
