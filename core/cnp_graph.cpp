#include "core/cnp_graph.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/graph_topology.h"
#include "core/random.h"

namespace zentrik {

namespace {

// k(k-1)/2 for a signed count, in 64 bits.
Objective choose2(Objective k) { return k * (k - 1) / 2; }

}  // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

CNP_Graph::CNP_Graph() = default;

CNP_Graph::CNP_Graph(NodeSet nodeSet, std::vector<NodeSet> adjacency, int budgetValue, int seed)
    : numNodes(static_cast<int>(nodeSet.size())),
      nodes(std::move(nodeSet)),
      nodeAge(static_cast<std::size_t>(numNodes), 0),
      adjList(std::move(adjacency)),
      budget(budgetValue),
      nodeToComponent(static_cast<std::size_t>(numNodes), -1),
      rng(static_cast<std::uint32_t>(seed)),
      localIndex(static_cast<std::size_t>(numNodes), -1),
      visitMark(static_cast<std::size_t>(numNodes), 0),
      componentMark(static_cast<std::size_t>(numNodes), 0) {
    rebuildCsr();
}

std::unique_ptr<CNP_Graph> CNP_Graph::clone() const { return std::make_unique<CNP_Graph>(*this); }

// ---------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------

void CNP_Graph::rebuildCsr() {
    buildCsr(adjList, numNodes, csrOffsets, csrAdj);
    fillRemovedFlags(removedNodes, numNodes, removedFlags);
    // Room for the largest component search (see collectComponentFrom).
    dfsStack.resize(csrAdj.size() + 1);
}

int CNP_Graph::nextVisitStamp() {
    if (visitStamp == INT_MAX) {
        std::fill(visitMark.begin(), visitMark.end(), 0);
        visitStamp = 1;
    } else {
        ++visitStamp;
    }
    return visitStamp;
}

int CNP_Graph::nextComponentStamp() {
    if (componentStamp == INT_MAX) {
        std::fill(componentMark.begin(), componentMark.end(), 0);
        componentStamp = 1;
    } else {
        ++componentStamp;
    }
    return componentStamp;
}

// Depth-first over live ids not yet carrying `stamp`. Ids are marked and
// appended when popped, so the order of `out` is the pop order.
void CNP_Graph::collectComponentFrom(int start, int stamp, std::vector<int>& out) {
    // Every push follows a CSR entry of a newly marked id, so the stack never
    // holds more than csrAdj.size() + 1 entries. Pushes are branch-free: the
    // slot is written and kept only when the neighbour qualifies.
    const std::size_t capacity = csrAdj.size() + 1;
    if (dfsStack.size() < capacity) dfsStack.resize(capacity);
    int* stack = dfsStack.data();
    const int* adj = csrAdj.data();
    int* mark = visitMark.data();
    const unsigned char* removed = removedFlags.data();

    std::size_t top = 0;
    stack[top++] = start;
    while (top != 0) {
        const int x = stack[--top];
        if (mark[x] == stamp || removed[x] != 0) continue;
        mark[x] = stamp;
        out.push_back(x);
        for (int p = csrOffsets[x], e = csrOffsets[x + 1]; p < e; ++p) {
            const int y = adj[p];
            stack[top] = y;
            top += static_cast<std::size_t>((mark[y] != stamp) & (removed[y] == 0));
        }
    }
}

std::vector<int> CNP_Graph::componentOf(int node) {
    std::vector<int> out;
    if (removedFlags[node] != 0) return out;
    collectComponentFrom(node, nextVisitStamp(), out);
    return out;
}

// Deletes entry `componentIndex` by moving the last entry into its place.
void CNP_Graph::deleteComponent(int componentIndex) {
    const int last = static_cast<int>(components.size()) - 1;
    if (componentIndex != last) {
        std::swap(components[componentIndex].nodes, components[last].nodes);
        for (int x : components[componentIndex].nodes) nodeToComponent[x] = componentIndex;
    }
    components.pop_back();
}

// ---------------------------------------------------------------------------
// Graph state
// ---------------------------------------------------------------------------

void CNP_Graph::initializeComponentsAndMapping() {
    std::fill(nodeToComponent.begin(), nodeToComponent.end(), -1);
    components.clear();
    objective = 0;

    const int stamp = nextVisitStamp();
    for (int v : nodes) {
        if (visitMark[v] == stamp || removedFlags[v] != 0) continue;
        const int index = static_cast<int>(components.size());
        components.emplace_back();
        std::vector<int>& list = components.back().nodes;
        collectComponentFrom(v, stamp, list);
        for (int x : list) nodeToComponent[x] = index;
        objective += static_cast<Objective>(pairCount(list.size()));
    }
}

void CNP_Graph::removeNode(int nodeToRemove) {
    const int v = nodeToRemove;
    if (removedFlags[v] != 0) return;

    const int a = nodeToComponent[v];
    removedNodes.insert(v);
    removedFlags[v] = 1;
    if (a < 0) {
        initializeComponentsAndMapping();
        return;
    }

    nodeToComponent[v] = -1;
    objective -= static_cast<Objective>(pairCount(components[a].nodes.size()));

    // Each live neighbour not reached yet starts a new piece. The first piece
    // reuses entry a, later ones are appended.
    const int stamp = nextVisitStamp();
    bool foundPiece = false;
    for (int p = csrOffsets[v], e = csrOffsets[v + 1]; p < e; ++p) {
        const int u = csrAdj[p];
        if (removedFlags[u] != 0 || visitMark[u] == stamp) continue;
        int index = a;
        if (!foundPiece) {
            components[a].nodes.clear();
            foundPiece = true;
        } else {
            index = static_cast<int>(components.size());
            components.emplace_back();
        }
        std::vector<int>& piece = components[index].nodes;
        collectComponentFrom(u, stamp, piece);
        for (int x : piece) nodeToComponent[x] = index;
        objective += static_cast<Objective>(pairCount(piece.size()));
    }

    if (!foundPiece) deleteComponent(a);
}

void CNP_Graph::addNode(int nodeToAdd) {
    const int v = nodeToAdd;
    if (removedFlags[v] == 0) return;

    removedNodes.erase(v);
    removedFlags[v] = 0;

    const int stamp = nextComponentStamp();
    adjacentComponents.clear();
    for (int p = csrOffsets[v], e = csrOffsets[v + 1]; p < e; ++p) {
        const int u = csrAdj[p];
        if (removedFlags[u] != 0) continue;
        const int c = nodeToComponent[u];
        if (c < 0) {
            // Live neighbour without a component: components were never built
            // (or v has a self-loop). Recount everything, v included.
            initializeComponentsAndMapping();
            return;
        }
        if (componentMark[c] == stamp) continue;
        componentMark[c] = stamp;
        adjacentComponents.push_back(c);
    }

    if (adjacentComponents.empty()) {
        components.push_back(Component{{v}});
        nodeToComponent[v] = static_cast<int>(components.size()) - 1;
        return;
    }

    std::sort(adjacentComponents.begin(), adjacentComponents.end());
    const int target = adjacentComponents.front();

    mergeBuffer.clear();
    mergeBuffer.push_back(v);
    for (int c : adjacentComponents) {
        const std::vector<int>& ids = components[c].nodes;
        objective -= static_cast<Objective>(pairCount(ids.size()));
        mergeBuffer.insert(mergeBuffer.end(), ids.begin(), ids.end());
    }
    objective += static_cast<Objective>(pairCount(mergeBuffer.size()));

    // Largest index first, so an entry moved into a freed slot is never one of
    // the merged components and the target never moves.
    for (std::size_t i = adjacentComponents.size() - 1; i >= 1; --i) {
        deleteComponent(adjacentComponents[i]);
    }

    std::swap(components[target].nodes, mergeBuffer);
    for (int x : components[target].nodes) nodeToComponent[x] = target;
}

void CNP_Graph::updateGraphByRemovedNodes(const NodeSet& nodesToRemove) {
    if (&nodesToRemove != &removedNodes) removedNodes = nodesToRemove;
    std::fill(removedFlags.begin(), removedFlags.end(), 0);
    for (int id : removedNodes) removedFlags[id] = 1;
    initializeComponentsAndMapping();
}

void CNP_Graph::getReducedGraphByRemovedNodes(const NodeSet& nodesToRemove) {
    cutNodesOut(nodesToRemove, nodes, adjList, removedNodes, budget);
    rebuildCsr();
    initializeComponentsAndMapping();
}

// ---------------------------------------------------------------------------
// Node selection
// ---------------------------------------------------------------------------

// One candidate is returned without a draw; otherwise one uniform draw.
int CNP_Graph::pickFromCandidates() {
    if (candidates.size() == 1) return candidates.front();
    return candidates[static_cast<std::size_t>(
        uniformInt(rng, static_cast<int>(candidates.size())))];
}

int CNP_Graph::selectLargeComponent() {
    if (components.empty()) return 0;

    int lo = numNodes;
    int hi = 0;
    for (const Component& comp : components) {
        const int size = static_cast<int>(comp.nodes.size());
        lo = std::min(lo, size);
        hi = std::max(hi, size);
    }
    const double threshold = static_cast<double>(static_cast<std::int64_t>(lo) + hi) * 0.5;

    candidates.clear();
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (static_cast<double>(components[i].nodes.size()) >= threshold) {
            candidates.push_back(static_cast<int>(i));
        }
    }
    // Always one draw, even for a single candidate.
    return candidates[static_cast<std::size_t>(
        uniformInt(rng, static_cast<int>(candidates.size())))];
}

int CNP_Graph::selectOldestNodeInComponent(int componentIndex) {
    if (componentIndex < 0 || componentIndex >= static_cast<int>(components.size())) {
        throw std::out_of_range("component index out of range");
    }
    const std::vector<int>& ids = components[componentIndex].nodes;
    candidates.clear();
    candidates.push_back(ids.front());
    int best = nodeAge[ids.front()];
    for (std::size_t i = 1; i < ids.size(); ++i) {
        const int x = ids[i];
        if (nodeAge[x] < best) {
            candidates.clear();
            candidates.push_back(x);
            best = nodeAge[x];
        } else if (nodeAge[x] == best) {
            candidates.push_back(x);
        }
    }
    return pickFromCandidates();
}

int CNP_Graph::selectBestNodeToRemoveInComponent(int componentIndex) {
    if (componentIndex < 0 || componentIndex >= static_cast<int>(components.size())) {
        throw std::out_of_range("component index out of range");
    }
    const std::vector<int>& ids = components[componentIndex].nodes;
    const std::size_t m = ids.size();
    if (m == 0) throw std::runtime_error("component is empty, can not select node");

    for (std::size_t i = 0; i < m; ++i) localIndex[ids[i]] = static_cast<int>(i);
    disc.assign(m + 1, 0);
    low.assign(m + 1, 0);
    subtreeSize.assign(m + 1, 1);
    cutSize.assign(m + 1, 1);
    sumPairs.assign(m + 1, 0);
    childCount.assign(m + 1, 0);
    isCut.assign(m + 1, false);
    dfsTimer = 0;
    dfsRoot = 1;

    computeCutVertexImpact(componentIndex);

    candidates.clear();
    Objective best = std::numeric_limits<Objective>::max();
    for (std::size_t i = 1; i <= m; ++i) {
        const int x = ids[i - 1];
        const Objective score = cutVertexScore(static_cast<int>(i));
        if (score < best) {
            candidates.clear();
            candidates.push_back(x);
            best = score;
        } else if (score == best) {
            candidates.push_back(x);
        }
    }

    for (int x : ids) localIndex[x] = -1;
    return pickFromCandidates();
}

// Pairs left in the scored component without local id `localId`: for a cut
// vertex the pairs inside each piece it separates plus those of the rest,
// otherwise the pairs of the other T-1 ids.
Objective CNP_Graph::cutVertexScore(int localId) const {
    const Objective reached = dfsTimer;
    if (isCut[static_cast<std::size_t>(localId)]) {
        return sumPairs[static_cast<std::size_t>(localId)] +
               choose2(reached - cutSize[static_cast<std::size_t>(localId)]);
    }
    return choose2(reached - 1);
}

// Iterative articulation-point search over the component's live CSR edges,
// rooted at its first id. The edge back to the search parent is not skipped;
// the low[child] >= disc[parent] test is unaffected by it.
void CNP_Graph::computeCutVertexImpact(int componentIndex) {
    const std::vector<int>& ids = components[componentIndex].nodes;
    const int root = dfsRoot;
    const int rootNode = ids[static_cast<std::size_t>(root - 1)];

    dfsFrames.clear();
    dfsFrames.reserve(ids.size());
    ++dfsTimer;
    disc[root] = low[root] = dfsTimer;
    dfsFrames.push_back(DfsFrame{root, csrOffsets[rootNode], csrOffsets[rootNode + 1]});

    for (;;) {
        DfsFrame& frame = dfsFrames.back();
        const int v = frame.localId;
        if (frame.next < frame.end) {
            const int w = csrAdj[frame.next];
            ++frame.next;
            if (removedFlags[w] != 0 || nodeToComponent[w] != componentIndex) continue;
            const int j = localIndex[w] + 1;
            if (disc[j] != 0) {
                low[v] = std::min(low[v], disc[j]);
            } else {
                ++dfsTimer;
                disc[j] = low[j] = dfsTimer;
                dfsFrames.push_back(DfsFrame{j, csrOffsets[w], csrOffsets[w + 1]});
            }
            continue;
        }

        if (dfsFrames.size() == 1) break;
        dfsFrames.pop_back();
        const int u = dfsFrames.back().localId;
        low[u] = std::min(low[u], low[v]);
        subtreeSize[u] += subtreeSize[v];
        if (low[v] >= disc[u]) {
            childCount[u] += 1;
            cutSize[u] += subtreeSize[v];
            sumPairs[u] += choose2(subtreeSize[v]);
            if (u != root || childCount[u] >= 2) isCut[u] = true;
        }
    }
}

// Increase of the objective if removed node `node` were re-inserted. `scratch`
// holds one counter per component, all 0 on entry and on return.
Objective CNP_Graph::addGain(int node, std::vector<std::uint64_t>& scratch) const {
    const int begin = csrOffsets[node];
    const int end = csrOffsets[node + 1];
    if (begin == end) return 0;

    std::uint64_t merged = 1;
    std::uint64_t pairsBefore = 0;
    for (int p = begin; p < end; ++p) {
        const int k = nodeToComponent[csrAdj[p]];
        if (k != -1 && scratch[k] == 0) {
            const std::uint64_t size = components[k].nodes.size();
            scratch[k] = size;
            merged += size;
            pairsBefore += pairCount(size);
        }
    }
    const Objective gain =
        static_cast<Objective>(pairCount(merged)) - static_cast<Objective>(pairsBefore);
    for (int p = begin; p < end; ++p) {
        const int k = nodeToComponent[csrAdj[p]];
        if (k != -1) scratch[k] = 0;
    }
    return gain;
}

int CNP_Graph::selectBestNodeToAdd() {
    if (removedNodes.empty()) return -1;

    gainScratch.resize(components.size());  // entries are 0 between calls
    candidates.clear();
    Objective best = 0;
    for (int v : removedNodes) {
        const Objective gain = addGain(v, gainScratch);
        if (candidates.empty() || gain < best) {
            candidates.clear();
            candidates.push_back(v);
            best = gain;
        } else if (gain == best) {
            candidates.push_back(v);
        }
    }
    return pickFromCandidates();
}

int CNP_Graph::randomSelectNodeToRemove() {
    const int c = uniformInt(rng, static_cast<int>(components.size()));
    const std::vector<int>& ids = components[static_cast<std::size_t>(c)].nodes;
    if (ids.empty()) throw std::runtime_error("selected component is empty, can not select node");
    return ids[static_cast<std::size_t>(uniformInt(rng, static_cast<int>(ids.size())))];
}

Objective CNP_Graph::removalDelta(int node) {
    const Objective before = objective;
    removeNode(node);
    const Objective after = objective;
    addNode(node);
    return before - after;
}

void CNP_Graph::removeBestNodesFromSet(const NodeSet& candidateNodes) {
    initializeComponentsAndMapping();
    const std::int64_t alreadyRemoved = static_cast<std::int64_t>(removedNodes.size());
    if (alreadyRemoved >= budget) return;

    std::vector<int> live;
    for (int x : candidateNodes) {
        if (nodes.count(x) == 0) {
            throw std::invalid_argument("candidate node is not present in the graph");
        }
        if (removedFlags[x] != 0) continue;
        live.push_back(x);
    }
    if (static_cast<std::int64_t>(live.size()) < budget - alreadyRemoved) {
        throw std::invalid_argument(
            "candidate node set does not contain enough available nodes to reach budget");
    }

    for (;;) {
        // Trial-remove every live candidate; keep the first with the smallest
        // objective.
        int choice = -1;
        std::size_t choicePos = 0;
        Objective best = 0;
        for (std::size_t i = 0; i < live.size(); ++i) {
            const int x = live[i];
            if (removedFlags[x] != 0) continue;
            removeNode(x);
            const Objective trial = objective;
            addNode(x);
            if (choice == -1 || trial < best) {
                choice = x;
                choicePos = i;
                best = trial;
            }
        }
        if (choice == -1) {
            throw std::runtime_error("failed to select a candidate node while filling removal budget");
        }
        removeNode(choice);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(choicePos));
        if (static_cast<std::int64_t>(removedNodes.size()) >= budget) return;
    }
}

std::unique_ptr<CNP_Graph> CNP_Graph::randomCopy(int count, int seed) const {
    auto copy = std::make_unique<CNP_Graph>(*this);
    drawRandomRemovedSet(nodes, count, seed, numNodes, copy->removedNodes, copy->removedFlags);
    copy->initializeComponentsAndMapping();
    return copy;
}

std::unique_ptr<CNP_Graph> CNP_Graph::getRandomPartialGraph(int partialBudget, int seed) const {
    return randomCopy(partialBudget, seed);
}

std::unique_ptr<CNP_Graph> CNP_Graph::getRandomFullBudgetGraph(int seed) const {
    return randomCopy(budget, seed);
}

}  // namespace zentrik
