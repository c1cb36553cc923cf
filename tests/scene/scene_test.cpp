// The palette, the four lights and the corridor geometry. The geometry is
// read back through GL feedback in the program's own window, so it is
// what the pipeline really receives: positions, and lit colours.
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scene/GLColor.h"
#include "scene/LongHall.h"
#include "support/gl_context.h"
#include "support/gl_feedback.h"

namespace {

// ---- Palette and corner heights: plain values, no window.

// The design's table, in its own numbers: each entry is the single-precision
// value nearest to the number given (0.1, 0.2, 0.4, 0.8 and 0.01 are not
// exact; the fractions of 256 are).
TEST(Palette, ColoursAsTheDesignGivesThem)
{
    struct Entry {
        const char* name;
        const GLfloat* colour;
        std::array<double, 4> design;  // red, green, blue, alpha
    };
    // clang-format off
    const Entry entries[] = {
        {"BLACK",     GLColor::BLACK,     {0.1, 0.1, 0.1, 0}},
        {"WHITE",     GLColor::WHITE,     {0.8, 0.8, 0.8, 0}},
        {"GRAY",      GLColor::GRAY,      {0.4, 0.4, 0.4, 0}},
        {"RED",       GLColor::RED,       {0.5, 0, 0, 0}},
        {"DARKRED",   GLColor::DARKRED,   {0.2, 0, 0, 0}},
        {"GREEN",     GLColor::GREEN,     {0, 0.5, 0, 0}},
        {"GREEN2",    GLColor::GREEN2,    {0.01, 0.4, 0.01, 0}},
        {"DARKGREEN", GLColor::DARKGREEN, {0, 0.2, 0, 0}},
        {"BLUE",      GLColor::BLUE,      {0, 0, 0.5, 0}},
        {"SKYBLUE",   GLColor::SKYBLUE,   {124 / 256.0, 243 / 256.0, 243 / 256.0, 0}},
        {"YERROW",    GLColor::YERROW,    {0.5, 0.5, 0, 0}},
        {"SKYYERROW", GLColor::SKYYERROW, {0.8, 0.8, 0, 0}},
        {"PURPLE",    GLColor::PURPLE,    {146 / 256.0, 36 / 256.0, 1.0, 0}},
    };
    // clang-format on
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(e.colour[n], static_cast<float>(e.design[n])) << "component " << n;
    }
}

TEST(Relief, CornerHeightRaisesOddOddGridPointsOnly)
{
    struct Case {
        int col, row;
        float peak;
        float expected;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 1.0f, 0.0f},    {1, 1, 1.0f, 1.0f},   {1, 0, 1.0f, 0.0f},  {0, 1, 1.0f, 0.0f},
        {2, 2, 1.0f, 0.0f},    {3, 1, 1.0f, 1.0f},   {15, 15, 1.0f, 1.0f}, {16, 15, 1.0f, 0.0f},
        {15, 16, 1.0f, 0.0f},  {16, 16, 1.0f, 0.0f}, {7, 9, 2.5f, 2.5f},  {7, 8, 2.5f, 0.0f},
        {-1, -1, 1.0f, 1.0f},  {-1, 1, 0.5f, 0.5f},  {-2, 1, 1.0f, 0.0f},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("grid point (" + std::to_string(c.col) + ", " + std::to_string(c.row) + ")");
        EXPECT_EQ(cornerHeight(c.col, c.row, c.peak), c.expected);
    }
}

// ---- Feedback.

// The whole corridor, z from +34 to -422, panels out to 16.
const Box corridorBox{-20, 20, -20, 20, -40, 430};
// One panel around the origin.
const Box panelBox{-20, 20, -20, 20, -20, 20};

bool near(double a, double b, double tolerance = 1e-3)
{
    return std::abs(a - b) <= tolerance;
}

// What the pipeline received for one tile of a panel.
struct Tile {
    std::vector<FedVertex> corners;  // distinct
    int polygons = 0;
};

// Sorts the polygons of one panel in the x-z plane into its tiles by
// their centroids, whatever the triangulation.
std::map<std::pair<int, int>, Tile> tilesOf(const Fed& fed, const LongHall& panel)
{
    std::map<std::pair<int, int>, Tile> tiles;
    const double half = panel.floorSize / 2;
    for (const FedPolygon& polygon : fed.polygons) {
        double cx = 0, cz = 0;
        for (const FedVertex& v : polygon) {
            cx += v.x;
            cz += v.z;
        }
        cx /= polygon.size();
        cz /= polygon.size();
        const int column = static_cast<int>(std::floor((cx + half) / panel.tileSize));
        const int row = static_cast<int>(std::floor((cz + half) / panel.tileSize));
        Tile& tile = tiles[{row, column}];
        ++tile.polygons;
        for (const FedVertex& v : polygon) {
            const bool known = std::any_of(tile.corners.begin(), tile.corners.end(), [&](const FedVertex& k) {
                return near(k.x, v.x) && near(k.y, v.y) && near(k.z, v.z);
            });
            if (!known)
                tile.corners.push_back(v);
        }
    }
    return tiles;
}

// Grid points of a panel that stand out of it, as (x, z).
std::set<std::pair<long, long>> raisedPoints(const Fed& fed, double peak)
{
    std::set<std::pair<long, long>> points;
    for (const FedPolygon& polygon : fed.polygons)
        for (const FedVertex& v : polygon)
            if (near(v.y, peak))
                points.insert({std::lround(v.x * 1000), std::lround(v.z * 1000)});
    return points;
}

class Corridor : public ProgramWindowTest {};

TEST_F(Corridor, DrawsSixteenThousandQuadsFromTheOpenEndToTheFarEnd)
{
    const Fed fed = feedback(corridorBox, false, [] { hall.display(); });
    EXPECT_EQ(fed.otherTokens, 0);
    // Each of the 16 x 4 x 256 quads arrives as two triangles.
    ASSERT_EQ(fed.polygons.size(), 2u * 16384u);
    // Peaks by the panel they stand out of. Floor and ceiling grid points
    // lie at even x and at y = -4 or +4; wall grid points at even y and at
    // x = -5 or +5; so a peak's odd coordinate tells its panel.
    double minZ = 1e9, maxZ = -1e9;
    std::map<std::string, std::set<long>> peaks;
    int notTriangles = 0;
    for (const FedPolygon& polygon : fed.polygons) {
        if (polygon.size() != 3)
            ++notTriangles;
        for (const FedVertex& v : polygon) {
            minZ = std::min(minZ, v.z);
            maxZ = std::max(maxZ, v.z);
            const bool onFloorOrCeiling = near(std::abs(v.y), 4.0) || near(std::abs(v.y), 3.0);
            if (near(v.y, -3.0))
                peaks["floor"].insert(std::lround(v.z));
            else if (near(v.y, 3.0))
                peaks["ceiling"].insert(std::lround(v.z));
            else if (near(v.x, 4.0) && !onFloorOrCeiling)
                peaks["right wall"].insert(std::lround(v.z));
            else if (near(v.x, -4.0) && !onFloorOrCeiling)
                peaks["left wall"].insert(std::lround(v.z));
        }
    }
    EXPECT_EQ(notTriangles, 0);
    EXPECT_NEAR(maxZ, 34.0, 1e-3);
    EXPECT_NEAR(minZ, -422.0, 1e-3);
    // Every panel's relief points into the corridor, and runs unbroken
    // through the overlaps: a row of peaks at every multiple of 4 from 32
    // down to -420.
    std::set<long> everyFour;
    for (long z = 32; z >= -420; z -= 4)
        everyFour.insert(z);
    for (const char* panel : {"floor", "ceiling", "right wall", "left wall"}) {
        SCOPED_TRACE(panel);
        EXPECT_EQ(peaks[panel], everyFour);
    }
}

TEST_F(Corridor, PanelReliefAndCheckerboard)
{
    // One light from straight above the panel, diffuse only, and nothing
    // else lighting it: each vertex then carries its tile's diffuse colour.
    glPushAttrib(GL_LIGHTING_BIT | GL_ENABLE_BIT);
    for (GLenum light : {GL_LIGHT0, GL_LIGHT1, GL_LIGHT2, GL_LIGHT3})
        glDisable(light);
    const GLfloat above[4] = {0, 1, 0, 0};
    const GLfloat white[4] = {1, 1, 1, 1};
    const GLfloat none[4] = {0, 0, 0, 1};
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glLightfv(GL_LIGHT4, GL_POSITION, above);
    glPopMatrix();
    glLightfv(GL_LIGHT4, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT4, GL_SPECULAR, none);
    glLightfv(GL_LIGHT4, GL_AMBIENT, none);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glEnable(GL_LIGHT4);
    const Fed fed = feedback(panelBox, true, [] { hall.displayFloor(); });
    glPopAttrib();

    EXPECT_EQ(fed.otherTokens, 0);
    const auto tiles = tilesOf(fed, hall);
    ASSERT_EQ(tiles.size(), 256u);

    std::ostringstream wrong;
    for (const auto& [index, tile] : tiles) {
        const auto [row, column] = index;
        const double x0 = 2.0 * column - 16, z0 = 2.0 * row - 16;
        int raised = 0;
        bool placed = tile.corners.size() == 4;
        for (const FedVertex& v : tile.corners) {
            placed = placed && (near(v.x, x0) || near(v.x, x0 + 2)) && (near(v.z, z0) || near(v.z, z0 + 2));
            if (near(v.y, 1.0))
                ++raised;
            else if (!near(v.y, 0.0))
                placed = false;
        }
        if (!placed || raised != 1)
            wrong << " tile (" << row << ", " << column << "): " << tile.corners.size() << " corners, " << raised
                  << " raised;";
        const GLfloat* diffuse = (row + column) % 2 == 0 ? GLColor::GREEN : GLColor::GREEN2;
        for (const FedVertex& v : tile.corners)
            for (int n = 0; n < 4; ++n)
                if (!near(v.c[n], diffuse[n], 1e-4)) {
                    wrong << " tile (" << row << ", " << column << ") colour " << v.c[0] << " " << v.c[1] << " "
                          << v.c[2] << " " << v.c[3] << ";";
                    n = 4;
                }
    }
    EXPECT_EQ(wrong.str(), "");

    // The named corners of the checkerboard.
    struct Corner {
        const char* name;
        int row, column;
        const GLfloat* colour;
    };
    for (const Corner& c : {Corner{"(0, 0)", 0, 0, GLColor::GREEN}, Corner{"(15, 15)", 15, 15, GLColor::GREEN},
                            Corner{"(0, 15)", 0, 15, GLColor::GREEN2}, Corner{"(15, 0)", 15, 0, GLColor::GREEN2}}) {
        SCOPED_TRACE(c.name);
        const Tile& tile = tiles.at({c.row, c.column});
        ASSERT_FALSE(tile.corners.empty());
        EXPECT_NEAR(tile.corners.front().c[0], c.colour[0], 1e-4);
        EXPECT_NEAR(tile.corners.front().c[1], c.colour[1], 1e-4);
        EXPECT_NEAR(tile.corners.front().c[2], c.colour[2], 1e-4);
    }

    // 64 peaks on a 4-unit grid, none on the border.
    std::set<std::pair<long, long>> expected;
    for (long x = -14; x <= 14; x += 4)
        for (long z = -14; z <= 14; z += 4)
            expected.insert({x * 1000, z * 1000});
    EXPECT_EQ(raisedPoints(fed, 1.0), expected);
}

TEST_F(Corridor, TileCountsOfAnyKind)
{
    struct Case {
        const char* name;
        float tileCount;
        size_t tilesPerSide;
        double farEdge;     // where the last row and column end
        int farEdgePeaks;   // raised points on each of the edges x = +16 and z = +16
        int nearEdgePeaks;  // ... and on x = -16 and z = -16
    };
    const Case cases[] = {
        {"16: start values", 16.0f, 16, 16.0, 0, 0},
        {"16.5: one more tile, reaching past the edge", 16.5f, 17, 16.0 + 17 * 32 / 16.5 - 32, 0, 0},
        {"15: odd count raises the far edges", 15.0f, 15, 16.0, 8, 0},
        {"0: nothing", 0.0f, 0, 0, 0, 0},
        {"-1: nothing", -1.0f, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongHall panel;
        panel.tileCount = c.tileCount;
        panel.tileSize = panel.floorSize / panel.tileCount;
        const Fed fed = feedback(panelBox, false, [&panel] { panel.displayFloor(); });
        EXPECT_EQ(fed.otherTokens, 0);
        if (c.tilesPerSide == 0) {
            EXPECT_TRUE(fed.polygons.empty()) << fed.polygons.size() << " polygons";
            continue;
        }
        EXPECT_EQ(tilesOf(fed, panel).size(), c.tilesPerSide * c.tilesPerSide);
        double minX = 1e9, maxX = -1e9, minZ = 1e9, maxZ = -1e9;
        for (const FedPolygon& polygon : fed.polygons)
            for (const FedVertex& v : polygon) {
                minX = std::min(minX, v.x);
                maxX = std::max(maxX, v.x);
                minZ = std::min(minZ, v.z);
                maxZ = std::max(maxZ, v.z);
            }
        EXPECT_NEAR(minX, -16.0, 1e-3);
        EXPECT_NEAR(minZ, -16.0, 1e-3);
        EXPECT_NEAR(maxX, c.farEdge, 1e-3);
        EXPECT_NEAR(maxZ, c.farEdge, 1e-3);
        int farX = 0, farZ = 0, nearX = 0, nearZ = 0;
        for (const auto& [x, z] : raisedPoints(fed, 1.0)) {
            farX += near(x / 1000.0, 16.0, 2e-3);
            farZ += near(z / 1000.0, 16.0, 2e-3);
            nearX += near(x / 1000.0, -16.0, 2e-3);
            nearZ += near(z / 1000.0, -16.0, 2e-3);
        }
        EXPECT_EQ(farX, c.farEdgePeaks);
        EXPECT_EQ(farZ, c.farEdgePeaks);
        EXPECT_EQ(nearX, c.nearEdgePeaks);
        EXPECT_EQ(nearZ, c.nearEdgePeaks);
    }
}

TEST_F(Corridor, LeavesTheModelViewStackAsItFoundIt)
{
    GLint maxDepth = 0;
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &maxDepth);
    struct Case {
        const char* name;
        int extraLevels;  // pushed before the corridor is drawn
        bool turned;      // a non-identity matrix on top
    };
    // The corridor may push two levels; a third would overflow here.
    const Case cases[] = {
        {"identity at the bottom of the stack", 0, false},
        {"turned and moved, two levels below the top", maxDepth - 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (glGetError() != GL_NO_ERROR) {
        }
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        for (int n = 0; n < c.extraLevels; ++n)
            glPushMatrix();
        if (c.turned) {
            glTranslatef(1.0f, -2.0f, 3.0f);
            glRotatef(30.0f, 0.0f, 1.0f, 0.0f);
        }
        GLdouble before[16], after[16];
        GLint depthBefore = 0, depthAfter = 0;
        glGetDoublev(GL_MODELVIEW_MATRIX, before);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
        hall.display();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glGetDoublev(GL_MODELVIEW_MATRIX, after);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
        EXPECT_EQ(depthAfter, depthBefore);
        for (int n = 0; n < 16; ++n)
            EXPECT_EQ(after[n], before[n]) << "element " << n;
        for (int n = 0; n < c.extraLevels; ++n)
            glPopMatrix();
    }
}

// ---- The lights and enables glInit left behind.

std::array<GLfloat, 4> light(GLenum which, GLenum parameter)
{
    std::array<GLfloat, 4> v{-9, -9, -9, -9};
    glGetLightfv(which, parameter, v.data());
    return v;
}

TEST_F(Corridor, FourWhitePointLightsAtTheOpenEnd)
{
    struct Light {
        const char* name;
        GLenum id;
        std::array<GLfloat, 4> position;
    };
    const Light lights[] = {
        {"GL_LIGHT0, lower left", GL_LIGHT0, {-5, -5, 35, 1}},
        {"GL_LIGHT1, upper left", GL_LIGHT1, {-5, 5, 35, 1}},
        {"GL_LIGHT2, upper right", GL_LIGHT2, {5, 5, 35, 1}},
        {"GL_LIGHT3, lower right", GL_LIGHT3, {5, -5, 35, 1}},
    };
    using V = std::array<GLfloat, 4>;
    for (const Light& l : lights) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(light(l.id, GL_POSITION), l.position);
        EXPECT_EQ(light(l.id, GL_DIFFUSE), (V{1, 1, 1, 1}));
        EXPECT_EQ(light(l.id, GL_SPECULAR), (V{1, 1, 1, 1}));
        EXPECT_EQ(light(l.id, GL_AMBIENT), (V{0.2f, 0.2f, 0.2f, 1}));
        // No fall-off, no spot: the pipeline's defaults.
        EXPECT_EQ(light(l.id, GL_CONSTANT_ATTENUATION)[0], 1.0f);
        EXPECT_EQ(light(l.id, GL_LINEAR_ATTENUATION)[0], 0.0f);
        EXPECT_EQ(light(l.id, GL_QUADRATIC_ATTENUATION)[0], 0.0f);
        EXPECT_EQ(light(l.id, GL_SPOT_CUTOFF)[0], 180.0f);
    }
    GLint twoSided = -1;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSided);
    EXPECT_EQ(twoSided, GL_FALSE);
}

TEST_F(Corridor, EnablesLightingLightsAndDepthTestOnly)
{
    struct Cap {
        const char* name;
        GLenum cap;
        bool on;
    };
    // clang-format off
    const Cap caps[] = {
        {"GL_LIGHTING", GL_LIGHTING, true},
        {"GL_LIGHT0", GL_LIGHT0, true},
        {"GL_LIGHT1", GL_LIGHT1, true},
        {"GL_LIGHT2", GL_LIGHT2, true},
        {"GL_LIGHT3", GL_LIGHT3, true},
        {"GL_DEPTH_TEST", GL_DEPTH_TEST, true},
        {"GL_LIGHT4", GL_LIGHT4, false},
        {"GL_CULL_FACE", GL_CULL_FACE, false},
        {"GL_BLEND", GL_BLEND, false},
        {"GL_COLOR_MATERIAL", GL_COLOR_MATERIAL, false},
        {"GL_NORMALIZE", GL_NORMALIZE, false},
        {"GL_FOG", GL_FOG, false},
        {"GL_ALPHA_TEST", GL_ALPHA_TEST, false},
        {"GL_TEXTURE_2D", GL_TEXTURE_2D, false},
    };
    // clang-format on
    for (const Cap& c : caps) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(glIsEnabled(c.cap) == GL_TRUE, c.on);
    }
    GLfloat clear[4] = {-1, -1, -1, -1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ((std::array<GLfloat, 4>{clear[0], clear[1], clear[2], clear[3]}), (std::array<GLfloat, 4>{0, 0, 0, 0}));
}

}  // namespace
