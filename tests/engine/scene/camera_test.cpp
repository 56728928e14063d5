// Cameras and their projections, lights and light-influence nodes, and the
// engine-computed shader values.
#include "engine/core/math/paMatrix.h"
#include "engine/scene/views/PEngineValues.h"
#include "engine/scene/views/PLightNode.h"
#include "tests/engine/scene/drawables_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Fixture for nodes that live in the shared m_db database. Its matrix helpers take sixteen floats
// with row vectors, so the translation sits in elements 12 to 14.
class Cameras : public DrawablesTest {
protected:
    PCameraNode* camera(const char* id) { return add<PCameraNode>(PTypes::CAMERANODE, id); }
    // (x, y, z, 1) times the matrix.
    static void project(const float m[16], float x, float y, float z, float out[4])
    {
        // The result is in clip space and not yet divided by w; callers divide by out[3]
        // themselves to get device coordinates.
        for (int32_t c = 0; c < 4; ++c)
            out[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
    }
    // Compares element by element and names the index that differs. A tolerance of 0 asks for
    // exact equality.
    static void expectMatrix(const float* actual, const float* expected, const std::string& what, float tolerance)
    {
        for (int32_t i = 0; i < 16; ++i)
            EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
    }
};

// Child elements shared by the node bodies written by hand below: an identity transform and a
// bounding box with both corners at the origin.
const char kCameraNodeXml[] = "<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n</TRANSFORM>\n"
                              "<BOUNDINGBOX >\n0 0 0 0 0 0\n</BOUNDINGBOX>\n";

} // namespace

TEST_F(Cameras, ANewCameraIsAFortyFiveDegreePerspective)
{
    PCameraNode* fresh = camera("fresh");
    float expected[16];
    // The angle is passed in radians, followed by an aspect of 1 and planes at 0.1 and 10000.
    // These are the values a camera is expected to have before any setter is called.
    buildPerspectiveMatrix(expected, 45.0f * 3.14159265f / 180.0f, 1.0f, 0.1f, 10000.0f);
    expectMatrix(fresh->getProjectionMatrix(), expected, "projection", 1e-6f);
    // The cotangent of 22.5 degrees, worked out here on its own.
    EXPECT_NEAR(expected[0], 1.0 / std::tan(22.5 * 3.14159265358979 / 180.0), 1e-5);
    // With row vectors, element 11 is what z adds to w. A value of -1 makes w equal to -z, so
    // points in front of the camera have negative z.
    EXPECT_FLOAT_EQ(expected[11], -1.0f);
}

TEST_F(Cameras, NearAndFarPlanesMapToTheEndsOfTheDepthRange)
{
    PCameraNode* perspective = camera("perspective");
    perspective->setClipPlanes(1.0f, 50.0f);
    PCameraNode* orthographic = camera("orthographic");
    orthographic->setPerspective(false);
    orthographic->setClipPlanes(1.0f, 50.0f);
    // World matrices come first, because each camera's view matrices are brought up to date from
    // them in the loop.
    m_db->getTransformCache()->updateAll();
    for (PCameraNode* at : {perspective, orthographic}) {
        at->updateViewMatrices();
        // Neither camera was moved, so world and view coordinates agree and a plane at distance 1
        // lies at z = -1. The x and y values are off the axis to show that depth depends on z
        // alone.
        const float nearPoint[3] = {0.1f, 0.2f, -1.0f};
        const float farPoint[3] = {-3.0f, 2.0f, -50.0f};
        EXPECT_NEAR(at->getDepth(nearPoint), -1.0f, 1e-5f) << at->getId();
        EXPECT_NEAR(at->getDepth(farPoint), 1.0f, 1e-4f) << at->getId();
    }
}

TEST_F(Cameras, OrthographicCamerasDivideTheirHeightByTheAspect)
{
    PCameraNode* wide = camera("wide");
    wide->setPerspective(false);
    wide->setAspect(2.0f);
    // With an aspect of 2, the top extent of 1 becomes 1 / 2 = 0.5, so a point at y = 0.5 should
    // land on the upper edge, at device y = 1.
    wide->setExtents(-1.0f, 1.0f, -1.0f, 1.0f);
    float clip[4];
    project(wide->getProjectionMatrix(), 0.0f, 0.5f, -1.0f, clip);
    EXPECT_FLOAT_EQ(clip[1] / clip[3], 1.0f);
    project(wide->getProjectionMatrix(), 1.0f, 0.0f, -1.0f, clip);
    EXPECT_FLOAT_EQ(clip[0] / clip[3], 1.0f) << "the width is left alone";
}

TEST_F(Cameras, SubRectProjectionsTable)
{
    struct Row {
        const char* what;
        bool perspective;
        float x0, y0, x1, y1;
        float device[2]; // where view (1, 1, -4) lands, or NaN: the projection itself
    };
    // NaN marks the rows whose result must equal the camera's own projection. It compares unequal
    // even to itself, so the loop has to test for it with isnan.
    const float same = NAN;
    // A rectangle with no width or no height cannot be scaled up to the full square; those rows
    // expect the camera's unchanged projection, just as the whole square does.
    const Row rows[] = {
        {"the whole square, perspective", true, -1, -1, 1, 1, {same, same}},
        {"x0 = x1", true, 0.5f, -1, 0.5f, 1, {same, same}},
        {"y0 = y1, orthographic", false, -1, 0, 1, 0, {same, same}},
        {"the whole square, orthographic", false, -1, -1, 1, 1, {same, same}},
        {"the right half, orthographic", false, 0, -1, 1, 1, {1.0f, 1.0f}},
    };
    int32_t n = 0;
    for (const Row& row : rows) {
        // Each row gets a new camera under its own id, so no row inherits the projection kind set
        // by the one before.
        PCameraNode* at = camera(("sub" + std::to_string(n++)).c_str());
        at->setPerspective(row.perspective);
        float out[16];
        at->getSubRectProjection(out, row.x0, row.y0, row.x1, row.y1);
        if (std::isnan(row.device[0])) {
            expectMatrix(out, at->getProjectionMatrix(), row.what, 1e-5f);
            continue;
        }
        float clip[4];
        project(out, 1.0f, 1.0f, -4.0f, clip);
        EXPECT_NEAR(clip[0] / clip[3], row.device[0], 1e-5f) << row.what;
        EXPECT_NEAR(clip[1] / clip[3], row.device[1], 1e-5f) << row.what;
    }
}

TEST_F(Cameras, CamerasSurviveTheirFilesAndClones)
{
    PCameraNode* ortho = camera("ortho");
    ortho->setPerspective(false);
    // The extents are lopsided, with -2 below and 3 above, so a top rebuilt by mirroring the
    // bottom would show up as 2.
    ortho->setExtents(-4, 4, -2, 3);
    ortho->setClipPlanes(-1, 1);
    ortho->setAspect(3.0f);
    PCameraNode* wide = camera("wide");
    wide->setFov(60.0f);
    wide->setAspect(1.5f);
    PDatabase* loaded = nullptr;
    // The saved text goes into a second database, so the lookups below find the loaded copies and
    // not the cameras that were saved.
    ASSERT_EQ(loadInto("cameras", bodyOf(saveXml(m_db)), &loaded), kPOk);
    PCameraNode* orthoCopy = asCameraNode(loaded->findObject("ortho"));
    PCameraNode* wideCopy = asCameraNode(loaded->findObject("wide"));
    ASSERT_NE(orthoCopy, nullptr);
    ASSERT_NE(wideCopy, nullptr);
    EXPECT_FALSE(orthoCopy->isPerspective());
    EXPECT_EQ(orthoCopy->getTop(), 3.0f);
    EXPECT_EQ(orthoCopy->getNearPlane(), -1.0f);
    // The aspect of 3 set above is lost on saving, and the loaded camera has the value 1 of a new
    // one. The perspective camera's aspect does survive, as its projection matrix shows.
    EXPECT_EQ(orthoCopy->getAspect(), 1.0f) << "an orthographic camera saves no aspect";
    EXPECT_EQ(wideCopy->getFov(), 60.0f);
    // Zero tolerance: field of view, aspect and planes must come back from the text so exactly
    // that the rebuilt matrix has the same floats.
    expectMatrix(wideCopy->getProjectionMatrix(), wide->getProjectionMatrix(), "loaded projection", 0.0f);

    PResult result = kPOk;
    PCameraNode* clone = asCameraNode(ortho->clone(nullptr, &result));
    ASSERT_NE(clone, nullptr) << result;
    EXPECT_EQ(clone->getLeft(), -4.0f);
    EXPECT_EQ(clone->getAspect(), 1.0f) << "an orthographic copy keeps its own aspect";
    // Only stopTraversal and id are given, with no projection attribute at all, and the load still
    // has to succeed.
    EXPECT_EQ(loadInto("defaults", std::string("<CAMERANODE stopTraversal=\"0\" id=\"c\" >\n") + kCameraNodeXml +
                                       "</CAMERANODE>\n"),
              kPOk)
        << "no attribute is required";
}

TEST_F(Cameras, LightFilesTable)
{
    struct Row {
        const char* what;
        const char* attributes;
        PResult result;
        int32_t kind;
    };
    // The type and the colour are both required: leaving out either, or giving a type that is not
    // known, fails the load with kPCorrupt. The kind of 0 in the failing rows is a filler that is
    // not compared.
    const Row rows[] = {
        {"a point light", "type=\"point\" color=\"1 0 0 1\"", kPOk, PLightNode::kPoint},
        {"a directional light", "type=\"directional\" color=\"1 1 1 1\"", kPOk, PLightNode::kDirectional},
        {"an unknown type", "type=\"laser\" color=\"1 1 1 1\"", kPCorrupt, 0},
        {"no type", "color=\"1 1 1 1\"", kPCorrupt, 0},
        {"no colour", "type=\"ambient\"", kPCorrupt, 0},
    };
    int32_t n = 0;
    for (const Row& row : rows) {
        PDatabase* db = nullptr;
        const std::string body = std::string("<LIGHTNODE ") + row.attributes + " stopTraversal=\"0\" id=\"l\" >\n" +
                                 kCameraNodeXml + "</LIGHTNODE>\n";
        EXPECT_EQ(loadInto(("lights" + std::to_string(n++)).c_str(), body, &db), row.result) << row.what;
        // The database is searched only when the load was expected to succeed; in the other rows
        // db may still be null.
        if (row.result == kPOk)
            EXPECT_EQ(asLightNode(db->findObject("l"))->getKind(), row.kind) << row.what;
    }
}

TEST_F(Cameras, LightsAndInfluenceNodesRoundTrip)
{
    auto* light = add<PLightNode>(PTypes::LIGHTNODE, "light");
    light->setKind(PLightNode::kSpot);
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    light->setColour(colour);
    light->setConeAngles(10.0f, 20.0f);
    add<PLightInfluenceNode>(PTypes::LIGHTINFLUENCENODE, "influence");
    const std::string xml = saveXml(m_db);
    // The influence node was added without any lights, so it is written with a count of zero.
    EXPECT_NE(xml.find("lightCount=\"0\""), std::string::npos);
    PDatabase* loaded = nullptr;
    ASSERT_EQ(loadInto("lit", bodyOf(xml), &loaded), kPOk);
    PLightNode* copy = asLightNode(loaded->findObject("light"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getKind(), PLightNode::kSpot);
    // Compared byte by byte, so the four colour floats must come through the text form without any
    // rounding.
    EXPECT_EQ(std::memcmp(copy->getColour(), colour, sizeof colour), 0);
    EXPECT_EQ(copy->getInnerConeAngle(), 10.0f);
    ASSERT_NE(loaded->findObject("influence"), nullptr);
    // The same source database is also saved in the binary form and read into an empty database of
    // its own, which takes the other reader through both node types.
    PDatabase* binary = PDatabase::find(PDatabase::create("litBinary", nullptr));
    SceneMemoryStream in(saveBinary(m_db));
    ASSERT_EQ(binary->load(in), kPOk) << "the binary reader passes over the influence node's content too";
    ASSERT_NE(binary->findObject("influence"), nullptr);
    ASSERT_NE(asLightNode(binary->findObject("light")), nullptr);

    // An influence node's content is passed over whole.
    PDatabase* skipped = nullptr;
    // The declared count of 3 disagrees with the two children, one child has no attribute, and
    // "#light" names nothing in this body. None of it may stop the load, because the content is
    // skipped and not interpreted.
    ASSERT_EQ(loadInto("influenced", std::string("<LIGHTINFLUENCENODE lightCount=\"3\" behavior=\"x\" id=\"i\" >\n") +
                                         "<LIGHTINFLUENCE influence=\"#light\" />\n<LIGHTINFLUENCE />\n" +
                                         kCameraNodeXml + "</LIGHTINFLUENCENODE>\n" +
                                         "<NODE stopTraversal=\"0\" id=\"after\" >\n" + kCameraNodeXml + "</NODE>\n",
                                     &skipped),
              kPOk);
    EXPECT_NE(skipped->findObject("i"), nullptr);
    EXPECT_NE(skipped->findObject("after"), nullptr) << "the reader carried on after it";
}

TEST_F(Cameras, CameraScalarsTable)
{
    PCameraNode* at = camera("scalars");
    at->setClipPlanes(1.0f, 101.0f);
    struct Row {
        int32_t type;
        float value;
    };
    // With planes at 1 and 101, type 43 is the distance between them, 101 - 1 = 100, and type 44
    // is its reciprocal, 0.01. Types 39 and 45 lie just outside the handled range and give 0.
    const Row rows[] = {{40, 1.0f}, {41, 101.0f}, {42, 101.0f}, {43, 100.0f}, {44, 0.01f}, {45, 0.0f}, {39, 0.0f}};
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(cameraScalar(row.type, at), row.value) << row.type;
    // A null camera is accepted and gives 0 even for a type that is handled.
    EXPECT_EQ(cameraScalar(40, nullptr), 0.0f);
}

TEST_F(Cameras, ModelMatricesMatchTheirDefinitions)
{
    PCameraNode* eye = camera("eye");
    float cameraWorld[16];
    makeAxisAngleMatrix(cameraWorld, vec3{0, 1, 0}, 0.4f);
    cameraWorld[12] = 2;
    cameraWorld[14] = 9;
    eye->setLocalMatrix(cameraWorld);
    auto* node = add<PVisibleRenderNode>(PTypes::VISIBLERENDERNODE, "node");
    float world[16];
    makeAxisAngleMatrix(world, vec3{1, 0, 0}, -0.3f);
    // The scale differs on each axis. For a pure rotation the inverse transpose equals the matrix
    // itself, so without this scale a mix-up between the two could pass unnoticed.
    matrixScaleAxes(world, world, vec3{1, 2, 0.5f});
    world[12] = -1;
    world[13] = 3;
    world[14] = 0.5f;
    node->setLocalMatrix(world);
    m_db->getTransformCache()->updateAll();
    eye->updateViewMatrices();
    // The node keeps its inverse world matrix apart from its world matrix, so it has to be
    // refreshed after updateAll and before the matrices are asked for.
    node->refreshInverseWorldMatrix();
    const PEngineDraw draw{eye, node};

    // Worked out here in doubles with plain loops: row vectors, so "V.M" is
    // world times view, and P.V.M that times the projection.
    auto product = [](const double* a, const double* b, double* out) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += a[r * 4 + k] * b[k * 4 + c];
                out[r * 4 + c] = sum;
            }
    };
    auto inverse = [](const double* m, double* out) {
        // Gauss-Jordan with partial pivoting.
        double a[4][8];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 8; ++c)
                a[r][c] = c < 4 ? m[r * 4 + c] : (c - 4 == r ? 1.0 : 0.0);
        for (int c = 0; c < 4; ++c) {
            // The row with the largest entry in this column is swapped up, which avoids dividing
            // by zero or by a tiny number. A singular matrix is not detected, so callers must pass
            // an invertible one.
            int pivot = c;
            for (int r = c + 1; r < 4; ++r)
                if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                    pivot = r;
            for (int k = 0; k < 8; ++k)
                std::swap(a[c][k], a[pivot][k]);
            // Copied out first, because the loop below changes a[c][c] to 1 partway along the row
            // and the later columns would then be divided by the wrong number.
            const double p = a[c][c];
            for (int k = 0; k < 8; ++k)
                a[c][k] /= p;
            for (int r = 0; r < 4; ++r)
                if (r != c) {
                    const double f = a[r][c];
                    for (int k = 0; k < 8; ++k)
                        a[r][k] -= f * a[c][k];
                }
        }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out[r * 4 + c] = a[r][c + 4];
    };
    auto transpose = [](const double* m, double* out) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out[c * 4 + r] = m[r * 4 + c];
    };
    double m[16], v[16], p[16], vm[16], pvm[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = node->getWorldMatrix()[i];
        p[i] = eye->getProjectionMatrix()[i];
    }
    double cameraW[16];
    for (int i = 0; i < 16; ++i)
        cameraW[i] = eye->getWorldMatrix()[i];
    // The view matrix is the inverse of the camera's world matrix, worked out here so that the
    // expected values do not lean on updateViewMatrices.
    inverse(cameraW, v);
    product(m, v, vm);
    product(vm, p, pvm);
    // Four groups of three, each in the order world, world-view, world-view-projection: plain,
    // inverse, inverse transpose, transpose. Entry k belongs to type 23 + k, so type 30 is entry
    // 7, the inverse transpose of world-view.
    double expected[12][16];
    const double* bases[3] = {m, vm, pvm};
    for (int k = 0; k < 3; ++k) {
        std::memcpy(expected[k], bases[k], sizeof expected[k]);
        inverse(bases[k], expected[3 + k]);
        transpose(expected[3 + k], expected[6 + k]);
        transpose(bases[k], expected[9 + k]);
    }
    for (int32_t type = 23; type <= 34; ++type) {
        float out[16];
        modelMatrix(type, draw, out);
        for (int32_t i = 0; i < 16; ++i) {
            const double want = expected[type - 23][i];
            // The allowed error grows with the value: 0.001 around zero, but 0.1 for an element of
            // 99, since the code checked here works in floats.
            EXPECT_NEAR(out[i], want, 1e-3 * (1.0 + std::fabs(want))) << "type " << type << " [" << i << "]";
        }
    }
    float out[16];
    modelMatrix(35, draw, out);
    for (float value : out)
        EXPECT_EQ(value, 0.0f) << "another type: zeros";
}

TEST_F(Cameras, EyeAndLightVectorsTable)
{
    PCameraNode* eye = camera("eye");
    float at[16];
    setIdentityMatrix(at);
    at[12] = 1;
    at[13] = 2;
    at[14] = 3;
    eye->setLocalMatrix(at);
    auto* node = add<PVisibleRenderNode>(PTypes::VISIBLERENDERNODE, "node");
    setIdentityMatrix(at);
    // The node is only moved, 10 along x, so a point enters its space by subtraction: the eye at
    // (1, 2, 3) becomes (-9, 2, 3). The z axis keeps its direction.
    at[12] = 10;
    node->setLocalMatrix(at);
    auto* light = add<PLightNode>(PTypes::LIGHTNODE, "light");
    setIdentityMatrix(at);
    // In view space the eye's position is taken off the light's: (0, 0, -4) - (1, 2, 3) = (-1, -2,
    // -7).
    at[14] = -4;
    light->setLocalMatrix(at);
    light->setConeAngles(5.0f, 7.0f);
    m_db->getTransformCache()->updateAll();
    eye->updateViewMatrices();
    node->refreshInverseWorldMatrix();
    const PEngineDraw draw{eye, node};
    struct Row {
        const char* what;
        int32_t type;
        bool light;
        float expected[4];
    };
    // Positions carry a w of 1 and directions a w of 0. The colour and attenuation rows rely on
    // what a new light starts with, as only the cone angles are set, and a single number such as
    // the outer cone fills all four components.
    const Row rows[] = {
        {"the eye's z axis", 21, false, {0, 0, 1, 0}},
        {"the eye's position", 22, false, {1, 2, 3, 1}},
        {"the eye's position in the node's space", 20, false, {-9, 2, 3, 1}},
        {"the eye's z axis in the node's space", 19, false, {0, 0, 1, 0}},
        {"another eye type", 23, false, {0, 0, 0, 0}},
        {"the light's colour", 9, true, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"the light's attenuation", 10, true, {1, 0, 0, 0}},
        {"the outer cone", 12, true, {7, 7, 7, 7}},
        {"the light's position", 16, true, {0, 0, -4, 1}},
        {"the light's position in view space", 18, true, {-1, -2, -7, 1}},
        {"another light type", 13, true, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        float out[4];
        if (row.light)
            lightVector(row.type, light, draw, out);
        else
            eyeVector(row.type, draw, out);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], row.expected[i], 1e-5f) << row.what << " [" << i << "]";
    }
}
