#include "core/cnp_graph.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/graph_topology.h"
#include "core/random.h"

namespace zentrik {

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

void CNP_Graph::Topology::rebuild(int n) {
    nodeOrder.assign(nodes.begin(), nodes.end());
    buildCsr(adjList, n, csrOffsets, csrAdj);
}

CNP_Graph::CNP_Graph() : topology(std::make_shared<Topology>()) {}

CNP_Graph::CNP_Graph(NodeSet nodeSet, std::vector<NodeSet> adjacency, int budgetValue, int seed)
    : numNodes(static_cast<int>(nodeSet.size())),
      nodeAge(static_cast<std::size_t>(numNodes), 0),
      budget(budgetValue),
      nodeToComponent(static_cast<std::size_t>(numNodes), -1),
      rng(static_cast<std::uint32_t>(seed)),
      visitMark(static_cast<std::size_t>(numNodes), 0),
      componentMark(static_cast<std::size_t>(numNodes), 0),
      gainMark(static_cast<std::size_t>(numNodes), 0) {
    auto t = std::make_shared<Topology>();
    t->nodes = std::move(nodeSet);
    t->adjList = std::move(adjacency);
    t->rebuild(numNodes);
    topology = std::move(t);
    fillRemovedFlags(removedNodes, numNodes, removedFlags);
}

CNP_Graph::CNP_Graph(const CNP_Graph& other, WithoutSolution)
    : numNodes(other.numNodes),
      topology(other.topology),
      nodeAge(other.nodeAge),
      budget(other.budget),
      nodeToComponent(other.nodeToComponent.size(), -1),
      rng(other.rng),
      visitMark(other.visitMark),
      visitStamp(other.visitStamp),
      componentMark(other.componentMark),
      componentStamp(other.componentStamp),
      gainMark(other.gainMark),
      gainStamp(other.gainStamp) {}

CNP_Graph::CNP_Graph(const CNP_Graph& other) : CNP_Graph(other, WithoutSolution{}) {
    removedFlags = other.removedFlags;
    nodeToComponent = other.nodeToComponent;
    components = other.components;
    componentSize = other.componentSize;
    objective = other.objective;
    removedNodes = other.removedNodes;
    updateInterrupted = other.updateInterrupted;
}

std::unique_ptr<CNP_Graph> CNP_Graph::clone() const { return std::make_unique<CNP_Graph>(*this); }

// ---------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------

// Visit marks after the removed set changed as a whole: 0 for live ids,
// kBlocked for removed ones.
void CNP_Graph::resetMarks() {
    const std::size_t n = visitMark.size();
    for (std::size_t i = 0; i < n; ++i) visitMark[i] = removedFlags[i] != 0 ? kBlocked : 0;
}

int CNP_Graph::nextVisitStamp() {
    if (visitStamp == INT_MAX) {
        resetMarks();
        visitStamp = 1;
    } else {
        ++visitStamp;
    }
    return visitStamp;
}

namespace {

// Next stamp over a mark array that holds no other values than stamps: after
// INT_MAX every mark is cleared and the stamps start again from 1.
inline int advanceStamp(int& stamp, std::vector<int>& marks) {
    if (stamp == INT_MAX) {
        std::fill(marks.begin(), marks.end(), 0);
        stamp = 1;
    } else {
        ++stamp;
    }
    return stamp;
}

}  // namespace

int CNP_Graph::nextComponentStamp() { return advanceStamp(componentStamp, componentMark); }

inline int CNP_Graph::nextGainStamp() { return advanceStamp(gainStamp, gainMark); }

// Depth-first over live ids not yet carrying `stamp`. Ids are marked and
// appended when popped, so the order of `out` is the pop order.
void CNP_Graph::collectComponentFrom(int start, int stamp, std::vector<int>& out) {
    search<false>(start, stamp, out, -1);
}

void CNP_Graph::collectAndLabel(int start, int stamp, std::vector<int>& out, int label) {
    search<true>(start, stamp, out, label);
}

template <bool kLabel>
void CNP_Graph::search(int start, int stamp, std::vector<int>& out, int label) {
    // Every push follows a CSR entry of a newly marked id, so the stack never
    // holds more than csrAdj.size() + 1 entries. Pushes are branch-free: the
    // slot is written and kept only when the neighbour qualifies. A mark below
    // the stamp means live and not reached yet (removed ids carry kBlocked).
    const Topology& t = *topology;
    const std::size_t capacity = t.csrAdj.size() + 1;
    if (dfsStack.size() < capacity) dfsStack.resize(capacity);
    int* stack = dfsStack.data();
    const int* adj = t.csrAdj.data();
    const int* offsets = t.csrOffsets.data();
    int* mark = visitMark.data();
    int* component = nodeToComponent.data();
    // Reached ids go to a flat buffer first and are appended to `out` at once.
    if (reachedBuffer.size() < static_cast<std::size_t>(numNodes)) {
        reachedBuffer.resize(static_cast<std::size_t>(numNodes));
    }
    int* reached = reachedBuffer.data();
    std::size_t count = 0;

    std::size_t top = 0;
    stack[top++] = start;
    while (top != 0) {
        const int x = stack[--top];
        if (mark[x] >= stamp) continue;
        mark[x] = stamp;
        if (kLabel) component[x] = label;
        reached[count++] = x;
        for (int p = offsets[x], e = offsets[x + 1]; p < e; ++p) {
            const int y = adj[p];
            stack[top] = y;
            top += static_cast<std::size_t>(mark[y] < stamp);
        }
    }
    fillList(out, reached, count);
}

std::vector<int> CNP_Graph::componentOf(int node) {
    std::vector<int> out;
    if (removedFlags[node] != 0) return out;
    collectComponentFrom(node, nextVisitStamp(), out);
    return out;
}

// Takes the storage of a list that no component uses any more: into the
// spares while they hold at most numNodes ids of capacity in all, otherwise
// it is freed. The list is left empty, without storage.
void CNP_Graph::releaseList(std::vector<int>& list) {
    const std::size_t capacity = list.capacity();
    if (capacity == 0) return;
    if (spareCapacity + capacity <= static_cast<std::size_t>(numNodes)) {
        list.clear();
        spareLists.push_back(std::move(list));
        spareCapacity += capacity;
    }
    std::vector<int>().swap(list);
}

// Fills an empty list with `count` ids. Storage far larger than that (left by
// a larger component the list held before) is given up first, so that the
// capacity of every component list stays within twice its size plus a little.
void CNP_Graph::fillList(std::vector<int>& list, const int* ids, std::size_t count) {
    if (list.capacity() > 2 * count + kListSlack) releaseList(list);
    list.insert(list.end(), ids, ids + count);
}

// Appends an empty component entry (reusing the storage of a deleted one)
// and returns its index.
int CNP_Graph::appendComponent() {
    components.emplace_back();
    componentSize.push_back(0);
    if (!spareLists.empty()) {
        spareCapacity -= spareLists.back().capacity();
        components.back().nodes.swap(spareLists.back());
        spareLists.pop_back();
    }
    return static_cast<int>(components.size()) - 1;
}

// Deletes entry `componentIndex` by moving the last entry into its place.
void CNP_Graph::deleteComponent(int componentIndex) {
    const int last = static_cast<int>(components.size()) - 1;
    if (componentIndex != last) {
        std::swap(components[componentIndex].nodes, components[last].nodes);
        componentSize[componentIndex] = componentSize[last];
        for (int x : components[componentIndex].nodes) nodeToComponent[x] = componentIndex;
    }
    releaseList(components[last].nodes);
    components.pop_back();
    componentSize.pop_back();
}

// ---------------------------------------------------------------------------
// Graph state
// ---------------------------------------------------------------------------

// The public changes rebuild the components on their way out when they throw
// (see recoverFromFailedChange).
void CNP_Graph::initializeComponentsAndMapping() try {
    buildComponents();
} catch (...) {
    recoverFromFailedChange();
    throw;
}

void CNP_Graph::buildComponents() {
    std::fill(nodeToComponent.begin(), nodeToComponent.end(), -1);
    for (Component& comp : components) releaseList(comp.nodes);
    components.clear();
    componentSize.clear();
    objective = 0;

    const int stamp = nextVisitStamp();
    for (int v : topology->nodeOrder) {
        if (visitMark[v] >= stamp) continue;
        const int index = appendComponent();
        std::vector<int>& list = components[index].nodes;
        collectAndLabel(v, stamp, list, index);
        componentSize[index] = static_cast<int>(list.size());
        objective += static_cast<Objective>(pairCount(list.size()));
    }
    updateInterrupted = false;
}

void CNP_Graph::rebuildFromRemovedSet() {
    fillRemovedFlags(removedNodes, numNodes, removedFlags);
    resetMarks();
    removedOrderValid = false;
    buildComponents();
}

void CNP_Graph::recoverFromFailedChange() noexcept {
    // A change threw part way (out of memory): the component lists, their
    // sizes, the id-to-component map and the objective may disagree. The
    // removed set is whole (set operations either happen or not), so the
    // rest is rebuilt from it. No engine output is used.
    updateInterrupted = true;
    try {
        rebuildFromRemovedSet();
    } catch (...) {
        // Still out of memory: updateInterrupted stays set, so the next
        // change or selection rebuilds, and getObjectiveValue() counts afresh
        // until then.
    }
}

Objective CNP_Graph::countPairs() const {
    // Components waiting for a rebuild cannot be trusted: count afresh,
    // changing nothing, since a read may run beside searches that read the
    // same graph.
    const Topology& t = *topology;
    std::vector<std::uint8_t> reached(removedFlags);
    std::vector<int> stack;
    Objective total = 0;
    for (int v : t.nodeOrder) {
        if (reached[static_cast<std::size_t>(v)] != 0) continue;
        reached[static_cast<std::size_t>(v)] = 1;
        stack.assign(1, v);
        std::uint64_t size = 0;
        while (!stack.empty()) {
            const int x = stack.back();
            stack.pop_back();
            ++size;
            for (int p = t.csrOffsets[x], e = t.csrOffsets[x + 1]; p < e; ++p) {
                const int y = t.csrAdj[p];
                if (reached[static_cast<std::size_t>(y)] != 0) continue;
                reached[static_cast<std::size_t>(y)] = 1;
                stack.push_back(y);
            }
        }
        total += static_cast<Objective>(pairCount(size));
    }
    return total;
}

void CNP_Graph::removeNode(int nodeToRemove) try {
    const int v = nodeToRemove;
    if (removedFlags[v] != 0) return;
    recoverFromInterruptedUpdate();

    const int a = nodeToComponent[v];
    removedNodes.insert(v);
    removedOrderValid = false;
    removedFlags[v] = 1;
    visitMark[v] = kBlocked;
    if (a < 0) {
        initializeComponentsAndMapping();
        return;
    }

    nodeToComponent[v] = -1;
    objective -= static_cast<Objective>(pairCount(static_cast<std::uint64_t>(componentSize[a])));

    // Each live neighbour not reached yet starts a new piece. The first piece
    // reuses entry a, later ones are appended.
    const Topology& t = *topology;
    const int stamp = nextVisitStamp();
    bool foundPiece = false;
    for (int p = t.csrOffsets[v], e = t.csrOffsets[v + 1]; p < e; ++p) {
        const int u = t.csrAdj[p];
        if (visitMark[u] >= stamp) continue;
        int index = a;
        if (!foundPiece) {
            components[a].nodes.clear();
            foundPiece = true;
        } else {
            index = appendComponent();
        }
        std::vector<int>& piece = components[index].nodes;
        collectAndLabel(u, stamp, piece, index);
        componentSize[index] = static_cast<int>(piece.size());
        objective += static_cast<Objective>(pairCount(piece.size()));
    }

    if (!foundPiece) deleteComponent(a);
} catch (...) {
    recoverFromFailedChange();
    throw;
}

void CNP_Graph::addNode(int nodeToAdd) try {
    const int v = nodeToAdd;
    if (removedFlags[v] == 0) return;
    recoverFromInterruptedUpdate();

    removedNodes.erase(v);
    if (removedOrderValid) {
        removedOrder.erase(std::find(removedOrder.begin(), removedOrder.end(), v));
    }
    removedFlags[v] = 0;
    visitMark[v] = 0;

    const Topology& t = *topology;
    const int stamp = nextComponentStamp();
    adjacentComponents.clear();
    for (int p = t.csrOffsets[v], e = t.csrOffsets[v + 1]; p < e; ++p) {
        const int u = t.csrAdj[p];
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
        const int index = appendComponent();
        fillList(components[index].nodes, &v, 1);
        componentSize[index] = 1;
        nodeToComponent[v] = index;
        return;
    }

    std::sort(adjacentComponents.begin(), adjacentComponents.end());
    const int target = adjacentComponents.front();

    // The merged list moves into the target by exchanging storage, so the
    // buffer's storage must suit this merge: far larger storage (left by an
    // earlier, larger merge) is given up first.
    std::size_t mergedSize = 1;
    for (int c : adjacentComponents) mergedSize += static_cast<std::size_t>(componentSize[c]);
    if (mergeBuffer.capacity() > 2 * mergedSize + kListSlack) releaseList(mergeBuffer);
    mergeBuffer.clear();
    mergeBuffer.reserve(mergedSize);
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
    componentSize[target] = static_cast<int>(components[target].nodes.size());
    for (int x : components[target].nodes) nodeToComponent[x] = target;
} catch (...) {
    recoverFromFailedChange();
    throw;
}

void CNP_Graph::updateGraphByRemovedNodes(const NodeSet& nodesToRemove) try {
    if (&nodesToRemove != &removedNodes) {
        // Copied aside first: a copy that runs out of memory leaves the old set.
        NodeSet copy(nodesToRemove);
        removedNodes.swap(copy);
    }
    removedOrderValid = false;
    fillRemovedFlags(removedNodes, numNodes, removedFlags);
    resetMarks();
    buildComponents();
} catch (...) {
    recoverFromFailedChange();
    throw;
}

void CNP_Graph::getReducedGraphByRemovedNodes(const NodeSet& nodesToRemove) try {
    // The cut topology is built whole before this graph changes, so running
    // out of memory there leaves the graph as it was. The cut empties a
    // removed set and lowers a budget: it is given stand-ins, and this
    // graph's own change once the topology stands.
    auto t = std::make_shared<Topology>();
    t->nodes = topology->nodes;
    t->adjList = topology->adjList;
    NodeSet emptied;
    int lowered = budget;
    cutNodesOut(nodesToRemove, t->nodes, t->adjList, emptied, lowered);
    t->rebuild(numNodes);
    topology = std::move(t);
    removedNodes.clear();
    budget = lowered;
    removedOrderValid = false;
    fillRemovedFlags(removedNodes, numNodes, removedFlags);
    resetMarks();
    buildComponents();
} catch (...) {
    recoverFromFailedChange();
    throw;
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
    recoverFromInterruptedUpdate();
    if (components.empty()) return 0;

    const int* size = componentSize.data();
    const int count = static_cast<int>(componentSize.size());
    int lo = numNodes;
    int hi = 0;
    for (int i = 0; i < count; ++i) {
        lo = std::min(lo, size[i]);
        hi = std::max(hi, size[i]);
    }
    // size >= (lo + hi) / 2, compared exactly in integers; the qualifying
    // indices are gathered in increasing order without a branch.
    const std::int64_t sum = static_cast<std::int64_t>(lo) + hi;
    if (largeCandidates.size() < static_cast<std::size_t>(count)) {
        largeCandidates.resize(static_cast<std::size_t>(count));
    }
    int* chosen = largeCandidates.data();
    int found = 0;
    for (int i = 0; i < count; ++i) {
        chosen[found] = i;
        found += static_cast<int>(2 * static_cast<std::int64_t>(size[i]) >= sum);
    }
    // Always one draw, even for a single candidate.
    return chosen[uniformInt(rng, found)];
}

int CNP_Graph::selectOldestNodeInComponent(int componentIndex) {
    recoverFromInterruptedUpdate();
    if (componentIndex < 0 || componentIndex >= static_cast<int>(components.size())) {
        throw std::out_of_range("component index out of range");
    }
    const std::vector<int>& ids = components[componentIndex].nodes;
    const int* age = nodeAge.data();
    candidates.clear();
    candidates.push_back(ids.front());
    int best = age[ids.front()];
    for (std::size_t i = 1, m = ids.size(); i < m; ++i) {
        const int x = ids[i];
        const int a = age[x];
        if (a < best) {
            candidates.clear();
            candidates.push_back(x);
            best = a;
        } else if (a == best) {
            candidates.push_back(x);
        }
    }
    return pickFromCandidates();
}

int CNP_Graph::selectBestNodeToRemoveInComponent(int componentIndex) {
    recoverFromInterruptedUpdate();
    if (componentIndex < 0 || componentIndex >= static_cast<int>(components.size())) {
        throw std::out_of_range("component index out of range");
    }
    const std::vector<int>& ids = components[componentIndex].nodes;
    const std::size_t m = ids.size();
    if (m == 0) throw std::runtime_error("component is empty, can not select node");

    computeCutVertexImpact(componentIndex);

    // Scores (see cutVertexScore), computed inline.
    const Objective reached = dfsTimer;
    const Objective plain = (reached - 1) * (reached - 2) / 2;
    const CutEntry* entry = cutScratch.data();
    const int base = cutBase;
    candidates.clear();
    Objective best = std::numeric_limits<Objective>::max();
    for (std::size_t i = 0; i < m; ++i) {
        const int x = ids[i];
        const CutEntry& e = entry[x];
        Objective score = plain;
        if (e.isCut != 0 && e.disc > base) {
            const Objective rest = reached - e.cutSize;
            score = e.sumPairs + rest * (rest - 1) / 2;
        }
        if (score < best) {
            candidates.clear();
            candidates.push_back(x);
            best = score;
        } else if (score == best) {
            candidates.push_back(x);
        }
    }
    return pickFromCandidates();
}

// Iterative articulation-point search over the component's live CSR edges,
// rooted at its first id. The edge back to the search parent is not skipped;
// the low[child] >= disc[parent] test is unaffected by it. Every live
// neighbour of an id of the component belongs to the component, so the test
// for a usable edge is whether its end is live. Records are filled when
// their id is discovered; nothing is cleared beforehand.
//
// With symmetric adjacency the search reaches exactly the component's ids.
// One-sided adjacency can lead it to ids of other components, but never to
// more than numNodes ids, each discovered once; the frame stack and the range
// of discovery times are sized by that bound, so such a graph scores wrongly
// but never writes past a buffer.
void CNP_Graph::computeCutVertexImpact(int componentIndex) {
    const std::vector<int>& ids = components[componentIndex].nodes;
    const std::size_t n = static_cast<std::size_t>(numNodes);
    if (cutScratch.size() < n) cutScratch.assign(n, CutEntry{0, 0, 1, 1, 0, 0, 0});
    // Discovery times of this search follow the last one handed out and run
    // up to base + numNodes at most; they start again from 0 before they
    // could overflow.
    int base = cutBase + dfsTimer;
    if (base > INT_MAX - numNodes - 1) {
        for (CutEntry& e : cutScratch) e.disc = 0;
        base = 0;
    }
    const Topology& t = *topology;
    const int* offsets = t.csrOffsets.data();
    const int* adj = t.csrAdj.data();
    const std::uint8_t* removed = removedFlags.data();
    CutEntry* s = cutScratch.data();

    // One frame per discovered id below the open one.
    if (dfsFrames.size() < n) dfsFrames.resize(n);
    DfsFrame* frames = dfsFrames.data();

    // The open id's frame and low value stay in locals; the frames of its
    // search ancestors wait on the stack (low values in the records).
    const int root = ids.front();
    int timer = base + 1;
    s[root] = CutEntry{timer, timer, 1, 1, 0, 0, 0};
    int v = root;
    int next = offsets[root];
    int end = offsets[root + 1];
    int vLow = timer;
    std::size_t top = 0;

    for (;;) {
        if (next < end) {
            const int w = adj[next];
            ++next;
            if (removed[w] != 0) continue;
            const int d = s[w].disc;
            if (d > base) {
                if (d < vLow) vLow = d;
                continue;
            }
            ++timer;
            s[w] = CutEntry{timer, timer, 1, 1, 0, 0, 0};
            s[v].low = vLow;
            frames[top++] = DfsFrame{v, next, end};
            v = w;
            next = offsets[w];
            end = offsets[w + 1];
            vLow = timer;
            continue;
        }

        if (top == 0) break;
        const DfsFrame& frame = frames[--top];
        const int u = frame.node;
        CutEntry& parent = s[u];
        const int childSize = s[v].subtreeSize;
        parent.subtreeSize += childSize;
        if (vLow >= parent.disc) {
            parent.childCount += 1;
            parent.cutSize += childSize;
            const Objective k = childSize;
            parent.sumPairs += k * (k - 1) / 2;
            if (u != root || parent.childCount >= 2) parent.isCut = 1;
        }
        vLow = parent.low < vLow ? parent.low : vLow;
        v = u;
        next = frame.next;
        end = frame.end;
    }
    cutBase = base;
    dfsTimer = timer - base;
}

// Increase of the objective if removed node `node` were re-inserted; each
// adjacent component counts once (marked with `stamp`, fresh per call);
// removed neighbours (no component) are skipped.
inline Objective CNP_Graph::gainWithStamp(int node, int stamp) {
    const Topology& t = *topology;
    const int begin = t.csrOffsets[node];
    const int end = t.csrOffsets[node + 1];
    if (begin == end || components.empty()) return 0;

    const int* adj = t.csrAdj.data();
    const int* comp = nodeToComponent.data();
    const int* size = componentSize.data();
    int* mark = gainMark.data();
    std::uint64_t merged = 1;
    std::uint64_t pairsBefore = 0;
    for (int p = begin; p < end; ++p) {
        const int k = comp[adj[p]];
        if (k != -1 && mark[k] != stamp) {
            mark[k] = stamp;
            const std::uint64_t n = static_cast<std::uint64_t>(size[k]);
            merged += n;
            pairsBefore += pairCount(n);
        }
    }
    return static_cast<Objective>(pairCount(merged)) - static_cast<Objective>(pairsBefore);
}

Objective CNP_Graph::addGain(int node) { return gainWithStamp(node, nextGainStamp()); }

int CNP_Graph::selectBestNodeToAdd() {
    recoverFromInterruptedUpdate();
    if (removedNodes.empty()) return -1;

    candidates.clear();
    Objective best = 0;
    if (!removedOrderValid) {
        removedOrder.assign(removedNodes.begin(), removedNodes.end());
        removedOrderValid = true;
    }
    for (int v : removedOrder) {
        const Objective gain = gainWithStamp(v, nextGainStamp());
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
    recoverFromInterruptedUpdate();
    const int c = uniformInt(rng, static_cast<int>(components.size()));
    const std::vector<int>& ids = components[static_cast<std::size_t>(c)].nodes;
    if (ids.empty()) throw std::runtime_error("selected component is empty, can not select node");
    return ids[static_cast<std::size_t>(uniformInt(rng, static_cast<int>(ids.size())))];
}

Objective CNP_Graph::removalDelta(int node) {
    recoverFromInterruptedUpdate();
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
        if (topology->nodes.count(x) == 0) {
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
    std::unique_ptr<CNP_Graph> copy(new CNP_Graph(*this, WithoutSolution{}));
    drawRandomRemovedSet(topology->nodeOrder, count, seed, numNodes, copy->removedNodes,
                         copy->removedFlags);
    copy->resetMarks();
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
