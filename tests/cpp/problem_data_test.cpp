/*
 * Tests ProblemData, the graph store that keeps an adjacency list indexed by node id and a set of
 * node ids. It covers direct construction and growth, the two file readers, and creation of CNP
 * and DCNP graphs from an instance. Each reader test writes its bytes to a temporary file through
 * TempFile, reads the file back, and compares the result as ordered sets of nodes and (min, max)
 * edges, or compares the exact what() text of the error. The expected errors also pin down which
 * check fails first, for example a node-id failure rather than a neighbour failure when a bad
 * token sits before the last record.
 */
#include "core/problem_data.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/cnp_graph.h"
#include "core/dcnp_graph.h"

namespace zentrik {
namespace {

using Edge = std::pair<int, int>;

// Copies the node set into an ordered std::set, so the comparison does not depend on the order the
// instance keeps.
std::set<int> nodesOf(const ProblemData& data) {
    return {data.getNodesSet().begin(), data.getNodesSet().end()};
}

// Undirected edges as (min, max) pairs; also checks that adjacency is symmetric.
std::set<Edge> edgesOf(const ProblemData& data) {
    std::set<Edge> edges;
    const auto& adj = data.getAdjList();
    for (int u = 0; u < static_cast<int>(adj.size()); ++u) {
        for (int v : adj[u]) {
            // at() is used rather than [], so a neighbour id beyond the list is not read through
            // unchecked indexing.
            EXPECT_TRUE(adj.at(v).count(u)) << u << "-" << v << " is one-sided";
            edges.insert({std::min(u, v), std::max(u, v)});
        }
    }
    return edges;
}

// Owns a uniquely named file under /tmp that holds the given bytes and is deleted when the object
// goes out of scope.
class TempFile {
public:
    explicit TempFile(const std::string& content) {
        char name[] = "/tmp/zentrik_pd_XXXXXX";
        // mkstemp replaces the XXXXXX in name in place and creates the file. The descriptor is
        // closed at once because the content is written again through an ofstream.
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        path_ = name;
        // Binary mode keeps bytes such as \r and embedded \0 exactly as the cases give them.
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(ProblemDataTest, ConstructionAndGrowth) {
    // The constructor argument sizes the adjacency list but registers no node, so numNodes stays 0
    // even for ProblemData(3).
    ProblemData empty(0);
    EXPECT_EQ(empty.numNodes(), 0);
    EXPECT_TRUE(empty.getAdjList().empty());

    ProblemData three(3);
    EXPECT_EQ(three.numNodes(), 0);
    EXPECT_EQ(three.getAdjList().size(), 3u);

    ProblemData data(2);
    // Adding node 5 grows the list to 6 entries (ids 0..5) but registers only node 5.
    data.addNode(5);
    EXPECT_EQ(data.getAdjList().size(), 6u);
    EXPECT_EQ(nodesOf(data), (std::set<int>{5}));

    // A self-loop is kept as a single entry in the node's own set and registers the node.
    data.addEdge(2, 2);
    EXPECT_EQ(data.getAdjList()[2].count(2), 1u);
    EXPECT_EQ(nodesOf(data), (std::set<int>{2, 5}));

    // A negative size is refused with std::length_error.
    EXPECT_THROW(ProblemData(-1), std::length_error);
}

TEST(ProblemDataTest, NegativeIdsLeaveTheInstanceUnchanged) {
    ProblemData data(2);
    data.addEdge(0, 1);
    try {
        // Negative ids are refused before anything grows, so the size stays 2 and the existing
        // edge 0-1 is untouched. addEdge and addNode use different messages.
        data.addEdge(-1, 3);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "node IDs must be non-negative");
    }
    try {
        data.addNode(-1);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "node ID must be non-negative");
    }
    EXPECT_EQ(data.getAdjList().size(), 2u);
    EXPECT_EQ(nodesOf(data), (std::set<int>{0, 1}));
    EXPECT_EQ(edgesOf(data), (std::set<Edge>{{0, 1}}));
}

enum class Format { Adjacency, Dimacs };

// One reader case. error names the expected what() text. When error is set, the nodes and edges
// fields are not checked.
struct ReadCase {
    const char* name;
    Format format;
    std::string content;
    std::set<int> nodes;
    std::set<Edge> edges;
    const char* error = nullptr;  // expected what(), or nullptr for success
};

// Lets gtest print a case by its name in failure output instead of as raw struct bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderTest, ReadsOrFails) {
    const ReadCase& c = GetParam();
    TempFile file(c.content);
    auto read = [&] {
        return c.format == Format::Adjacency ? ProblemData::readFromAdjacencyListFile(file.path())
                                             : ProblemData::readFromDIMACSEdgeFile(file.path());
    };
    if (c.error != nullptr) {
        // Catching std::exception covers both runtime_error read failures and invalid_argument id
        // checks, which differ across the cases.
        try {
            read();
            FAIL() << "expected: " << c.error;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        return;
    }
    const ProblemData data = read();
    EXPECT_EQ(nodesOf(data), c.nodes);
    EXPECT_EQ(edgesOf(data), c.edges);
}

const Format A = Format::Adjacency;
const Format D = Format::Dimacs;

// Cases for both formats. In the adjacency format a count comes first, then records written as id,
// colon and neighbours. Whitespace may come before the colon, edges are stored on both sides,
// records beyond the count are ignored, and ids above the count grow the graph. A bad neighbour
// before the last record surfaces as a node-id failure. In the DIMACS format the input is read as
// tokens rather than lines. The node set covers every id from 0 to the largest, and a p line drops
// the edges read before it.
INSTANTIATE_TEST_SUITE_P(
    Files, ReaderTest,
    ::testing::Values(
        ReadCase{"AdjBasic", A, "3\n0: 1 2\n1: 0\n2: 0\n", {0, 1, 2}, {{0, 1}, {0, 2}}},
        ReadCase{"AdjSpaceBeforeColon", A, "3\n0 : 1 2\n1 :0\n2\t: 0\n", {0, 1, 2},
                 {{0, 1}, {0, 2}}},
        ReadCase{"AdjColonOnNextLine", A, "3\n0\n: 1 2\n1\n:0\n2\n: 0\n", {0, 1, 2},
                 {{0, 1}, {0, 2}}},
        ReadCase{"AdjCarriageReturns", A, "3\r\n0: 1 2\r\n1: 0\r\n2: 0\r\n", {0, 1, 2},
                 {{0, 1}, {0, 2}}},
        ReadCase{"AdjOneSidedAndEmptyRecords", A, "3\n2:\n0: 1\n1:\n", {0, 1, 2}, {{0, 1}}},
        ReadCase{"AdjExtraRecordIgnored", A, "2\n0: 1\n1: 0\n2: 0\n", {0, 1}, {{0, 1}}},
        ReadCase{"AdjLastIdWithoutColon", A, "2\n0: 1\n1", {0, 1}, {{0, 1}}},
        ReadCase{"AdjIdBeyondCount", A, "1\n7: 3\n", {3, 7}, {{3, 7}}},
        ReadCase{"AdjFailedNeighbourInLastRecord", A, "2\n0: 1\n1: 0 x 5\n", {}, {},
                 "Failed to read neighbour id from adjacency-list file"},
        ReadCase{"AdjZeroCount", A, "0\n0: 1\n", {}, {}},
        ReadCase{"AdjNoColon", A, "2\n0 1\n1 0\n", {}, {}, "Malformed adjacency-list separator"},
        ReadCase{"AdjTooFewRecords", A, "4\n0: 1\n1: 0\n2:\n", {}, {},
                 "Failed to read node id from adjacency-list file"},
        ReadCase{"AdjFailedNeighbourBeforeLast", A, "2\n0: 1 ; 2\n1: 0\n", {}, {},
                 "Failed to read node id from adjacency-list file"},
        ReadCase{"AdjEmpty", A, "", {}, {}, "Failed to read node count from file"},
        ReadCase{"AdjCountNotANumber", A, "three\n", {}, {}, "Failed to read node count from file"},
        ReadCase{"AdjCountOverflows", A, "99999999999\n", {}, {},
                 "Failed to read node count from file"},
        ReadCase{"AdjNegativeId", A, "1\n-2: 0\n", {}, {}, "node ID must be non-negative"},
        ReadCase{"AdjNegativeNeighbour", A, "1\n0: -4\n", {}, {}, "node IDs must be non-negative"},
        ReadCase{"AdjHugeNeighbour", A, "1\n0: 99999999999\n", {}, {},
                 "Failed to read neighbour id from adjacency-list file"},
        ReadCase{"AdjBinaryGarbage", A, std::string("2\n0:\x01\x02\xff\n", 9), {}, {},
                 "Failed to read node id from adjacency-list file"},
        ReadCase{"DimacsBasic", D, "c a comment\np edge 4 2\ne 0 1\ne 2 3\n", {0, 1, 2, 3},
                 {{0, 1}, {2, 3}}},
        ReadCase{"DimacsOneBased", D, "p edge 4 2\ne 1 2\ne 3 4\n", {0, 1, 2, 3, 4},
                 {{1, 2}, {3, 4}}},
        ReadCase{"DimacsNoProblemLine", D, "e 3 1\n", {0, 1, 2, 3}, {{1, 3}}},
        ReadCase{"DimacsProblemLineWipesEdges", D, "e 0 1\np edge 3 1\ne 1 2\n", {0, 1, 2},
                 {{1, 2}}},
        ReadCase{"DimacsTokensNotLines", D, "p edge 3 2 e 0 1 e\n1\n2\n", {0, 1, 2},
                 {{0, 1}, {1, 2}}},
        ReadCase{"DimacsOtherLinesIgnored", D, "p edge 2 1\n5 6\nx e 0 1\ne 0 1\n", {0, 1},
                 {{0, 1}}},
        ReadCase{"DimacsEmpty", D, "", {}, {}},
        ReadCase{"DimacsNegativeCount", D, "p edge -1 0\n", {}, {}, "Malformed DIMACS problem line"},
        ReadCase{"DimacsMissingCount", D, "p edge\n", {}, {}, "Malformed DIMACS problem line"},
        ReadCase{"DimacsBadEdge", D, "p edge 2 1\ne 1 x\n", {}, {}, "Malformed DIMACS edge line"},
        ReadCase{"DimacsTruncatedEdge", D, "p edge 2 1\ne 1", {}, {}, "Malformed DIMACS edge line"},
        ReadCase{"DimacsHugeId", D, "p edge 2 1\ne 1 99999999999\n", {}, {},
                 "Malformed DIMACS edge line"},
        ReadCase{"DimacsNegativeEdge", D, "p edge 2 1\ne -1 1\n", {}, {},
                 "node IDs must be non-negative"}));

// A triangle, one record per line, with `token` put among the neighbours of
// record `record` at `slot` (0: first, 1: between the two, 2: last).
std::string triangleWith(int record, int slot, const std::string& token) {
    // Worked example: triangleWith(1, 1, "x") gives "3\n0: 1 2\n1: 2 x 0\n2: 0 1\n". The
    // neighbours of u are (u+1)%3 and (u+2)%3, and the token is inserted at position slot.
    std::string out = "3\n";
    for (int u = 0; u < 3; ++u) {
        std::vector<std::string> fields = {std::to_string((u + 1) % 3),
                                           std::to_string((u + 2) % 3)};
        if (u == record) fields.insert(fields.begin() + slot, token);
        out += std::to_string(u) + ":";
        for (const std::string& f : fields) out += " " + f;
        out += "\n";
    }
    return out;
}

// A neighbour that cannot be read as an int refuses the file in every record;
// in the last one it must not end the read as if the record were over.
TEST(ReaderTest, RefusesANeighbourThatIsNotAnIdInEveryRecord) {
    const std::vector<std::string> tokens = {
        "x", "2x", "1.5", "#c", ",", std::string(1, '\0'), "+", "-", "0x1",
        "2147483648", "3000000000", "-2147483649", "99999999999"};
    for (const std::string& token : tokens) {
        for (int record = 0; record < 3; ++record) {
            for (int slot = 0; slot < 3; ++slot) {
                const std::string content = triangleWith(record, slot, token);
                SCOPED_TRACE(::testing::PrintToString(content));
                TempFile file(content);
                // A bad token in record 0 or 1 ends that record's neighbours, and the failure
                // appears when the next node id is read. Only in the last record is it reported as
                // a neighbour failure.
                const char* expected =
                    record < 2 ? "Failed to read node id from adjacency-list file"
                               : "Failed to read neighbour id from adjacency-list file";
                try {
                    const ProblemData data = ProblemData::readFromAdjacencyListFile(file.path());
                    ADD_FAILURE() << "read as " << edgesOf(data).size() << " edges";
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), expected);
                }
            }
        }
    }
    // The int range's lowest value is read as an id, and refused as negative.
    TempFile lowest("1\n0: -2147483648\n");
    try {
        ProblemData::readFromAdjacencyListFile(lowest.path());
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "node IDs must be non-negative");
    }
}

// However the last record ends, a well-formed file reads to the same triangle.
TEST(ReaderTest, WellFormedEndingsOfTheLastRecord) {
    // Records 0 and 1 already name node 2 and edges are stored on both sides, so an empty or
    // id-only last record still yields the full triangle.
    const std::set<Edge> triangle = {{0, 1}, {0, 2}, {1, 2}};
    const std::string head = "3\n0: 1 2\n1: 0 2\n";
    const std::vector<std::string> endings = {
        "2: 0 1\n",     "2: 0 1",           "2: 0 1\r\n",      "2: 0 1 \t \n", "2: 0 1\t ",
        "2: 0 1\n\n\n", "2: 0 1\n \r\n\t\n", "2: 0 1\nnot read", "2:",            "2:\r\n",
        "2: ",          "2",                "2 ",              "2\n\n",          "2\r\n"};
    for (const std::string& ending : endings) {
        SCOPED_TRACE(::testing::PrintToString(ending));
        TempFile file(head + ending);
        const ProblemData data = ProblemData::readFromAdjacencyListFile(file.path());
        EXPECT_EQ(nodesOf(data), (std::set<int>{0, 1, 2}));
        EXPECT_EQ(edgesOf(data), triangle);
    }
}

TEST(ReaderTest, MissingFileNamesThePath) {
    const std::string path = "/nonexistent/dir/graph.txt";
    // Both readers are static functions with the same signature, so each is called through a
    // function pointer with the same missing path.
    for (auto reader : {&ProblemData::readFromAdjacencyListFile, &ProblemData::readFromDIMACSEdgeFile}) {
        try {
            reader(path);
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file: " + path);
        }
    }
}

// A path that opens but cannot be read is an error naming the path, not an
// empty instance.
TEST(ReaderTest, UnreadablePathIsAnErrorNamingIt) {
    // A directory path opens but fails on read, and both readers must report this as an error
    // rather than return an empty instance.
    const std::string dir = ::testing::TempDir();
    for (auto reader : {&ProblemData::readFromAdjacencyListFile, &ProblemData::readFromDIMACSEdgeFile}) {
        try {
            const ProblemData data = reader(dir);
            ADD_FAILURE() << "read a directory as " << data.numNodes() << " nodes";
        } catch (const std::runtime_error& e) {
            // rfind with position 0 matches only at the start, so this checks that the message
            // begins with the prefix and allows text after it.
            EXPECT_EQ(std::string(e.what()).rfind("Error reading file: " + dir, 0), 0u) << e.what();
        }
    }
}

TEST(ReaderTest, LengthErrorsForNegativeSizes) {
    // A negative node count in an adjacency file is refused with std::length_error.
    TempFile adjacency("-2\n");
    EXPECT_THROW(ProblemData::readFromAdjacencyListFile(adjacency.path()), std::length_error);
    TempFile dimacs("e -3 -5\n");  // sizing to max + 1 = -2 fails before the edge check
    EXPECT_THROW(ProblemData::readFromDIMACSEdgeFile(dimacs.path()), std::length_error);
}

// Graph creation checks its arguments before the instance: the DCNP distance,
// then the budget, then the ids. A budget of 0 or above the node count is kept.
TEST(GraphCreationTest, ChecksDistanceThenBudgetThenIds) {
    // 0-1-2-3 is a path built on a list sized for exactly its four nodes.
    ProblemData path(4);  // 0 - 1 - 2 - 3
    for (int v = 0; v < 3; ++v) path.addEdge(v, v + 1);
    ProblemData gapped(0);
    // gapped holds ids 0 and 2 but never id 1. A budget of -1 must still report the budget error,
    // since the ids are checked last.
    gapped.addEdge(0, 2);
    const std::string badBudget = "budget must be non-negative";
    const int most = std::numeric_limits<int>::max();
    struct Case {
        const ProblemData* data;
        int budget;
        int distance;       // 0: a CNP graph
        std::string error;  // empty when the graph is created
    };
    const std::vector<Case> cases = {
        {&path, -1, 0, badBudget},
        {&path, -1, 2, badBudget},
        {&path, std::numeric_limits<int>::min(), 0, badBudget},
        {&path, -1, -1, "DCNP distance must be positive"},  // the distance first
        {&gapped, -1, 0, badBudget},                         // the ids last
        {&gapped, -1, 2, badBudget},
        {&path, 0, 0, ""},
        {&path, 0, 2, ""},
        {&path, most, 0, ""},  // more than the nodes
        {&path, most, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("budget " + std::to_string(c.budget) + ", distance " +
                     std::to_string(c.distance));
        try {
            // A distance of 0 selects createOriginalGraph. Any other distance selects
            // createOriginalDCNPGraph. When creation succeeds, the budget must come back
            // unchanged, including 0 and INT_MAX.
            const int budget = c.distance == 0
                                   ? c.data->createOriginalGraph(c.budget, 1)->getBudget()
                                   : c.data->createOriginalDCNPGraph(c.budget, c.distance, 1)
                                         ->getBudget();
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(budget, c.budget);
        } catch (const std::invalid_argument& e) {
            // Only invalid_argument is caught. A success case that throws fails here because its
            // expected error is the empty string.
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

}  // namespace
}  // namespace zentrik
