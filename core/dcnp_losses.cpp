// The per-source loss search of the DCNP removal gains: one breadth-first
// search with its dominator tree, then the dominated ids that stay lost (see
// dcnp_losses.h for the argument).

#include "core/dcnp_losses.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "core/search_stamp.h"

namespace zentrik {

void SourceLossSearch::reserve(int n) {
    const std::size_t size = static_cast<std::size_t>(n);
    if (visit.size() >= size) return;
    // The size of `visit` says that the record is sized, so it is set last:
    // running out of memory on the way leaves the record to be sized again.
    dominated.resize(size);
    nextChild.resize(size);
    queue.resize(size);
    members.resize(size);
    newDepth.resize(size);
    levelCount.resize(size + 2);
    entryOrder.resize(size);
    spreadQueue.resize(size);
    memberMark.assign(size, 0);
    memberStamp = 0;
    visit.assign(size, Visit{0, 0, 0, 0, 0});
    stamp = 0;
}

int SourceLossSearch::commonDominator(int a, int b) const {
    // Both ids hang below the source in the dominator tree; climb from the
    // deeper one until they meet (at most `distance` steps each).
    while (a != b) {
        const int da = visit[static_cast<std::size_t>(a)].domDepth;
        const int db = visit[static_cast<std::size_t>(b)].domDepth;
        if (da >= db) a = visit[static_cast<std::size_t>(a)].idom;
        if (db >= da) b = visit[static_cast<std::size_t>(b)].idom;
    }
    return a;
}

int SourceLossSearch::run(const KhopGraphView& g, int u, std::vector<NodeLoss>& out) {
    out.clear();
    // Within one hop nothing is dominated: every id of the ball is a neighbour.
    if (g.distance < 2) return -1;
    reserve(g.numNodes);
    const int reached = searchBall(g, u);
    countLosses(g, u, reached, out);
    return reached - 1;
}

int SourceLossSearch::searchBall(const KhopGraphView& g, int u) {
    const int limit = g.distance;
    const int t = advanceSearchStamp(stamp, [this] {
        for (Visit& v : visit) v.mark = 0;
    });
    Visit* const vis = visit.data();
    Dominated* const dom = dominated.data();
    int* const order = queue.data();
    const int* const offsets = g.offsets;
    const int* const adj = g.adj;
    const std::uint8_t* const removed = g.removed;
    const Dominated fresh{INT_MAX, INT_MAX, 0, -1};

    vis[u] = Visit{t, 0, u, 0, u};
    dom[u] = fresh;
    order[0] = u;
    int head = 0;
    int tail = 1;
    while (head < tail) {
        const int x = order[head++];
        Visit& vx = vis[x];
        const int ix = vx.idom;
        // Every DAG parent of x was expanded before x: its dominator is final.
        if (x != u) vx.domDepth = vis[ix].domDepth + 1;
        const int dx = vx.depth;
        if (dx >= limit) continue;
        if (ix == u) {
            // x hangs right below u in the dominator tree (u itself too). A
            // DAG child of x that already has a parent elsewhere then hangs
            // right below u as well, and x rescues each dominated parent of
            // its own outright.
            for (int e = offsets[x], end = offsets[x + 1]; e < end; ++e) {
                const int w = adj[e];
                if (removed[w]) continue;
                Visit& vw = vis[w];
                if (vw.mark != t) {
                    vw = Visit{t, dx + 1, x, 0, x == u ? w : x};
                    dom[w] = fresh;
                    order[tail++] = w;
                } else if (vw.branch != w) {
                    if (vw.depth > dx) {
                        vw.idom = u;
                        vw.branch = w;
                    } else if (vw.depth < dx) {
                        dom[w].childTop = 0;
                    }
                }
            }
            continue;
        }
        const int xTop = vx.domDepth - 1;
        const int xBranch = vx.branch;
        for (int e = offsets[x], end = offsets[x + 1]; e < end; ++e) {
            const int w = adj[e];
            if (removed[w]) continue;
            Visit& vw = vis[w];
            if (vw.mark != t) {
                vw = Visit{t, dx + 1, x, 0, xBranch};
                dom[w] = fresh;
                order[tail++] = w;
                continue;
            }
            const int dw = vw.depth;
            if (dw > dx) {
                // Another DAG parent of w: its dominator is the common one,
                // u itself once w has parents below two children of u.
                if (vw.branch == w) continue;
                if (vw.branch == xBranch) {
                    vw.idom = commonDominator(vw.idom, x);
                } else {
                    vw.idom = u;
                    vw.branch = w;
                }
            } else if (dw == dx) {
                // A sibling. Both dominators are final (they are closer to u),
                // and the common dominator of two distinct ids of one depth is
                // that of their dominators: u when they hang below different
                // children of u. A sibling below x's own dominator rescues x
                // from none of x's dominators.
                int& top = dom[x].siblingTop;
                if (top == 0 || w == x || vw.idom == ix) continue;
                top = vw.branch != xBranch
                          ? 0
                          : std::min(top, vis[commonDominator(ix, vw.idom)].domDepth);
            } else if (vw.branch != w) {
                // w is a dominated DAG parent of x; x's dominator is a
                // dominator of w, and it is the common dominator of the two.
                dom[w].childTop = std::min(dom[w].childTop, xTop);
            }
        }
    }
    return tail;
}

void SourceLossSearch::countLosses(const KhopGraphView& g, int u, int reached,
                                   std::vector<NodeLoss>& out) {
    const int limit = g.distance;
    const Visit* const vis = visit.data();
    Dominated* const dom = dominated.data();
    const int* const order = queue.data();

    // Bottom-up: ids at the full distance counted at every dominator above
    // them, and the dominator-tree children lists of the closer dominated ids
    // (built backwards, so each lists its children in breadth-first order).
    bool anyDominated = false;
    for (int p = reached - 1; p >= 1; --p) {
        const int y = order[p];
        const Visit& vy = vis[y];
        if (vy.idom == u) continue;
        anyDominated = true;
        Dominated& parent = dom[vy.idom];
        if (vy.depth == limit) {
            parent.below += 1;
        } else {
            parent.below += dom[y].below;
            nextChild[y] = parent.firstChild;
            parent.firstChild = y;
        }
    }
    if (!anyDominated) return;

    // Only the ids within half the distance count pairs from u's end (64-bit
    // doubling: the distance may be as large as an int goes).
    for (int p = 1; p < reached; ++p) {
        const int v = order[p];
        const long long twice = 2LL * vis[v].depth;
        if (twice > limit) break;
        int lost = (twice < limit ? 2 : 1) * dom[v].below;
        if (dom[v].firstChild >= 0) lost += lostCloser(g, v);
        if (lost > 0) out.push_back(NodeLoss{v, lost});
    }
}

int SourceLossSearch::lostCloser(const KhopGraphView& g, int v) {
    const int limit = g.distance;
    const int t = advanceSearchStamp(memberStamp, [this] {
        std::fill(memberMark.begin(), memberMark.end(), 0);
    });
    const Visit* const vis = visit.data();
    const Dominated* const dom = dominated.data();
    int* const list = members.data();
    int* const mark = memberMark.data();
    int* const newD = newDepth.data();

    // D(v) without its ids at the full distance: the subtree below v.
    int count = 0;
    for (int c = dom[v].firstChild; c >= 0; c = nextChild[static_cast<std::size_t>(c)]) {
        list[count++] = c;
    }
    for (int i = 0; i < count; ++i) {
        const int y = list[i];
        mark[y] = t;
        for (int c = dom[y].firstChild; c >= 0; c = nextChild[static_cast<std::size_t>(c)]) {
            list[count++] = c;
        }
    }

    // Distances from u without v (kBeyond past the distance): first through
    // neighbours outside D(v)...
    const int top = vis[v].domDepth;
    int low = INT_MAX;
    int high = 0;
    int entries = 0;
    for (int i = 0; i < count; ++i) {
        const int y = list[i];
        const int d = entryDepth(y, top, limit);
        newD[y] = d;
        if (d == kBeyond || d == limit) continue;
        low = std::min(low, d);
        high = std::max(high, d);
        ++entries;
    }
    // ...then on through D(v).
    if (entries > 0) spreadThroughMembers(g, t, count, low, high, top);

    const long long near = 2LL * vis[v].depth;
    int lost = 0;
    for (int i = 0; i < count; ++i) {
        const int y = list[i];
        if (newD[y] != kBeyond) continue;
        const int dy = vis[y].depth;
        lost += dy > near ? 2 : dy == near ? 1 : 0;
    }
    return lost;
}

int SourceLossSearch::entryDepth(int y, int top, int limit) const {
    // y lies closer than the distance. A sibling outside D(v) reaches it one
    // hop further than before, a DAG child outside D(v) two.
    const Dominated& dy = dominated[static_cast<std::size_t>(y)];
    const int depth = visit[static_cast<std::size_t>(y)].depth;
    if (dy.siblingTop < top) return depth + 1;
    if (dy.childTop < top && depth < limit - 1) return depth + 2;
    return kBeyond;
}

void SourceLossSearch::spreadThroughMembers(const KhopGraphView& g, int t, int count, int low,
                                            int high, int top) {
    const int limit = g.distance;
    const int* const list = members.data();
    const int* const mark = memberMark.data();
    int* const newD = newDepth.data();

    // The search below takes the members entered from outside in rising
    // order of their entry depths. All of one depth (the rule at small
    // distances) start the queue; otherwise a counting sort over low ..
    // high, which lie within the ball's depth plus 2, itself below the number
    // of ids, orders them.
    int* const fifo = spreadQueue.data();
    int* const entered = entryOrder.data();
    int head = 0;
    int tail = 0;
    int entries = 0;
    if (low == high) {
        for (int i = 0; i < count; ++i) {
            if (newD[list[i]] == low) fifo[tail++] = list[i];
        }
    } else {
        int* const slot = levelCount.data();
        const std::size_t span = static_cast<std::size_t>(high - low) + 1;
        std::fill(slot, slot + span + 1, 0);
        for (int i = 0; i < count; ++i) {
            const int d = newD[list[i]];
            if (d != kBeyond && d < limit) ++slot[d - low + 1];
        }
        for (std::size_t j = 1; j <= span; ++j) slot[j] += slot[j - 1];
        for (int i = 0; i < count; ++i) {
            const int y = list[i];
            const int d = newD[y];
            if (d != kBeyond && d < limit) entered[slot[d - low]++] = y;
        }
        entries = slot[span - 1];
    }

    // Breadth-first through D(v), taking in each entered member when the
    // search reaches its depth: ids are expanded in rising distance, so each
    // is lowered at most once and queued at most once, and the search ends
    // with the deepest id it reaches, however large the distance.
    int next = 0;
    for (;;) {
        int y;
        int level;
        if (head < tail &&
            (next == entries || newD[fifo[head]] <= entryDepth(entered[next], top, limit))) {
            y = fifo[head++];
            level = newD[y];
        } else if (next < entries) {
            y = entered[next++];
            level = entryDepth(y, top, limit);
            if (newD[y] != level) continue;  // reached sooner from inside D(v)
        } else {
            break;
        }
        for (int e = g.offsets[y], end = g.offsets[y + 1]; e < end; ++e) {
            const int z = g.adj[e];
            if (mark[z] != t) continue;
            const int dz = newD[z];
            if (dz != kBeyond && dz <= level + 1) continue;
            newD[z] = level + 1;
            if (level + 1 < limit) fifo[tail++] = z;
        }
    }
}

}  // namespace zentrik
