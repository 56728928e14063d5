// The 27 shader globals: their table, the setters' kinds, data types and
// stamps, the script functions and the render-target scalar.
#include "engine/scene/parameters/PShaderParameterObject.h"
#include "tests/engine/render/shader_parameters_fixture.h"

#include <cmath>

namespace {

// Adds the shader globals to the base scene, so that a test can change them from C++ or from a
// script and read the result back through value().
class ShaderGlobals : public tvtest::ShaderParameterScene {
protected:
    // The globals are created in the base fixture's database, so the base SetUp has to come first.
    // The base TearDown destroys them, which is why this class has none of its own.
    void SetUp() override
    {
        ShaderParameterScene::SetUp();
        createShaderGlobals(db);
    }
    // Looks the global up at each call and dereferences the result unchecked, so pass only names
    // that are in the table.
    static const PShaderParameterValue& value(const char* name) { return findShaderGlobal(name)->getValue(); }
};

// The fields first and fourth are vector components 0 and 3. They go unused for data type 37,
// where the loop checks the texture pointer instead.
struct GlobalCase {
    int32_t index;
    const char* name;
    int32_t dataType;
    float first;
    float fourth;
};

TEST_F(ShaderGlobals, TheTableWithDataTypesAndStartValues)
{
    const GlobalCase cases[] = {
        {0, "AC_Scale", 0, 3.0f, 0}, {3, "AO_Bias", 0, 1.0f, 0},
        {9, "g_hairMaskIncr", 0, 0.005f, 0}, {13, "paOutputGamma", 0, 2.2f, 0},
        {14, "field_grass", 37, 0, 0}, {17, "GrassSkewMatrix", 30, 1.0f, 0},
        {18, "GlowThresholdDotFactor", 3, 0.3f, 0}, {21, "CameraPos", 2, 0, 0},
        {23, "SkyWhite", 3, 1.0f, 1.0f}, {24, "LM_Color", 2, 1.0f, 0},
        {25, "VPosToRTScaledViewport", 3, 1280.0f, 1.0f / 720.0f}, {26, "dynamic_scuff_map", 37, 0, 0},
    };
    for (const GlobalCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shaderGlobalIndex(c.name), c.index);
        const PShaderParameterValue& v = value(c.name);
        EXPECT_EQ(v.format, c.dataType);
        // Kind and data type are separate: the matrix with data type 30 still has kind 0, and only
        // data type 37 goes with kind 5.
        EXPECT_EQ(v.type, c.dataType == 37 ? 5 : 0);
        if (c.dataType == 37) {
            EXPECT_EQ(v.value.texture.texture, nullptr);
            continue;
        }
        EXPECT_EQ(v.value.vector[0], c.first);
        EXPECT_EQ(v.value.vector[3], c.fourth);
        EXPECT_EQ(findParameterObject(c.name), findShaderGlobal(c.name)) << "linked by name";
    }
    // The case table reaches only elements 0 to 3. The last diagonal element shows that the matrix
    // start goes on beyond them.
    EXPECT_EQ(value("GrassSkewMatrix").value.matrix[15], 1.0f);
    int32_t named = 0;
    for (int32_t i = 0; i < kShaderGlobalCount; ++i)
        named += findParameterObject(shaderGlobalName(i)) != nullptr;
    EXPECT_EQ(named, 27);
}

TEST_F(ShaderGlobals, ScriptsSetAndReadByExactName)
{
    // The numbers used here are exact in binary floating point, so the script can compare with ==
    // after a trip through float storage.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        assert(native.shaderGlobalIsRegistered("CameraPos"))
        assert(not native.shaderGlobalIsRegistered("camerapos"))
        assert(native.getShaderGlobalFloat("CameraPos") == 0)
        native.setShaderGlobalVec3("LM_Color", vec3(0.5, 0.25, 2))
        local c = native.getShaderGlobalVec3("LM_Color")
        assert(c.x == 0.5 and c.y == 0.25 and c.z == 2)
        native.setShaderGlobalFloat("AO_Bias", 4)
        assert(native.getShaderGlobalFloat("AO_Bias") == 4)
        native.setShaderGlobalVec4("SkyBlack", 1, 2, 3, 4)
    )lua"), "");
    EXPECT_EQ(value("LM_Color").value.vector[3], 1.0f) << "w is 1";
    EXPECT_EQ(value("LM_Color").format, 2) << "float3 kept";
    EXPECT_EQ(value("SkyBlack").value.vector[3], 4.0f);
    // CameraPos starts as data type 2, so the 3 read afterwards can come only from this write.
    setShaderGlobalVec4("CameraPos", 1, 2, 3, 1);
    EXPECT_EQ(value("CameraPos").format, 3) << "a native vec4 makes it float4";
}

TEST_F(ShaderGlobals, ScriptErrorsInsteadOfStops)
{
    const char* calls[] = {
        "native.getShaderGlobalFloat('camerapos')",
        "native.setShaderGlobalFloat('NoSuchGlobal', 1)",
        "native.setShaderGlobalVec4('field_grass', 1, 2, 3, 4)",
        "native.unsetShaderGlobalTexture('')",
    };
    for (const char* call : calls)
        EXPECT_NE(tvtest::runLua(L, call), "") << call;
}

TEST_F(ShaderGlobals, EachWriteTakesALargerStamp)
{
    // The stamp is copied to a plain integer, so a later write cannot change the number it is
    // compared with. An equal stamp fails too, and the script's write must continue the same
    // rising sequence.
    uint32_t last = value("DebugValue").changeId;
    for (int i = 0; i < 3; ++i) {
        setShaderGlobalFloat("DebugValue", float(i));
        EXPECT_GT(value("DebugValue").changeId, last);
        last = value("DebugValue").changeId;
    }
    ASSERT_EQ(tvtest::runLua(L, "native.setShaderGlobalFloat('DebugValue', 9)"), "");
    EXPECT_GT(value("DebugValue").changeId, last);
}

TEST_F(ShaderGlobals, TextureGlobalsHoldTheirOwnReference)
{
    addTexture("tex/grass");
    CTexture2* grass = manager->load("tex/grass");
    manager->update();
    // Counted after the load, so the test does not depend on how many references the manager
    // holds: the global adds one and unsetting gives back just that one.
    const int32_t held = grass->getRefCount();
    setShaderGlobalTexture("field_grass", grass);
    EXPECT_EQ(grass->getRefCount(), held + 1);
    EXPECT_EQ(value("field_grass").value.texture.texture, grass);
    ASSERT_EQ(tvtest::runLua(L, "native.unsetShaderGlobalTexture('field_grass')"), "");
    EXPECT_EQ(value("field_grass").value.texture.texture, nullptr);
    EXPECT_EQ(grass->getRefCount(), held);
    EXPECT_EQ(value("field_grass").type, 5);
    grass->unload();
}

TEST_F(ShaderGlobals, TheLockedScalarKeepsTheLastUnlockedSize)
{
    updateRenderTargetScalar(1280, 720, true);
    // Here 2 takes 64 off the width of 1280, leaving 1216, and 3 takes 72 off the height of 720,
    // leaving 648.
    lockRenderTargetScalar(2, 3);
    EXPECT_EQ(renderTargetScalar().scaledWidth, 1216);
    EXPECT_EQ(renderTargetScalar().scaledHeight, 648);
    updateRenderTargetScalar(640, 480, true);
    // The global holds the full size, not the scaled 1216 by 648, and the update made under the
    // lock leaves it alone.
    EXPECT_EQ(value("VPosToRTScaledViewport").value.vector[0], 1280.0f);
    EXPECT_EQ(value("VPosToRTScaledViewport").value.vector[1], 720.0f);
    unlockRenderTargetScalar();
    // The same update is made again because the one under the lock did not reach the global.
    updateRenderTargetScalar(640, 480, true);
    EXPECT_EQ(value("VPosToRTScaledViewport").value.vector[0], 640.0f);
    EXPECT_EQ(value("VPosToRTScaledViewport").value.vector[3], 1.0f / 480.0f);
    lockRenderTargetScalar(100, -100);
    EXPECT_EQ(renderTargetScalar().scaledWidth, 1) << "kept at 1 at least";
    EXPECT_EQ(renderTargetScalar().scaledHeight, 480) << "and at most the full size";
}

} // namespace
