#pragma once
// The lines and dots scripts draw on the field (and upright before the
// camera), drawn by the frame renderer each view while its pitch-lines
// switch is on. Every visible shape with the default shader goes into one
// triangle strip of one immediate batch, joined by transparent vertices;
// each shape with a shader of its own is drawn after them in a batch of its
// own. The shapes, the shaders made for them and the batch live in the
// object's own scene database until dispose.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/frame/CFieldHudLine.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDatabase;
class CRenderInterface;
class PCameraNode;
class PRenderInterface;
class PShaderInstance;
class paImmediateRenderInstance;

// One strip vertex as the immediate batch takes it.
struct paHudVertex {
    float position[3];
    float colour[4];
    float u, v;
};

// The drawing half: the database, the default shader instance, the batch
// and the shapes.
class paFieldHudLines {
public:
    static constexpr uint32_t kCapacity = 4096;

    paFieldHudLines(PRenderInterface* renderInterface, CDatabase* shaders, const char* defaultShader);
    ~paFieldHudLines();
    paFieldHudLines(const paFieldHudLines&) = delete;
    paFieldHudLines& operator=(const paFieldHudLines&) = delete;

    CFieldHudLine* addLine(int32_t controlPoints);
    CFieldHudDot* addDot(int32_t segments);
    // A new instance of the named group of shaders, made in this database
    // under a unique name; null without such a group.
    PShaderInstance* instanceShaderFrom(CDatabase* shaders, const char* name, PRenderInterface* renderInterface);

    // The strip vertices of one line or dot (rebuilding what changed);
    // cameraWorld is read for screen-aligned lines only.
    void emitLine(std::vector<paHudVertex>& out, CFieldHudLine& line, float yOffset, const float* cameraWorld) const;
    void emitDot(std::vector<paHudVertex>& out, CFieldHudDot& dot, float yOffset) const;
    // The one batch of the default shader: every visible default line, then
    // every such dot, in list order. Reports whether any visible shape has
    // a shader of its own.
    void buildDefaultBatch(std::vector<paHudVertex>& out, float yOffset, const float* cameraWorld,
                           bool* anyCustom);
    // The matrix the shaders get: the camera's view-projection in the
    // device's clip space, turned over in y with flipY.
    static void immediateMatrix(float out[16], const float viewProjection[16], bool flipY);

    void render(PRenderInterface* renderInterface, PCameraNode* camera, bool flipY, float yOffset);

    const std::vector<std::unique_ptr<CFieldHudLine>>& getLines() const { return m_lines; }
    const std::vector<std::unique_ptr<CFieldHudDot>>& getDots() const { return m_dots; }
    PShaderInstance* getDefaultShaderInstance() const { return m_defaultShader; }
    paImmediateRenderInstance* getImmediate() const { return m_immediate.get(); }
    uint32_t getDatabaseHandle() const { return m_database; }
    PCameraNode* getCamera() const { return m_camera; }

private:
    void drawBatch(PRenderInterface* renderInterface, PShaderInstance* shader, const std::vector<paHudVertex>& vertices);

    uint32_t m_database = 0;
    PShaderInstance* m_defaultShader = nullptr; // lifetime: an object of m_database
    PCameraNode* m_camera = nullptr;            // lifetime: an object of m_database
    std::unique_ptr<paImmediateRenderInstance> m_immediate;
    std::vector<std::unique_ptr<CFieldHudLine>> m_lines;
    std::vector<std::unique_ptr<CFieldHudDot>> m_dots;
    std::vector<paHudVertex> m_scratch;
};

class CFieldHudLines final : public IFieldHudLinesFrame {
public:
    CFieldHudLines(CRenderInterface* renderInterface, CDatabase* shaders, const char* defaultShader);
    ~CFieldHudLines();
    CFieldHudLines(const CFieldHudLines&) = delete;
    CFieldHudLines& operator=(const CFieldHudLines&) = delete;

    // Every line and dot, the shaders made for them and the batch go; a
    // second call does nothing.
    void dispose();
    paFieldHudLines* getRenderer() const { return m_renderer.get(); }

    bool isVisible() const override { return m_renderer && enabled; }
    void draw(CRenderInterface* renderInterface, PCameraNode* camera, bool flipVertically) override;

    bool enabled = true;
    float yOffset = 0.02f;
    // The interface shaders made for the shapes are prepared on.
    paLuaWatched<CRenderInterface> renderInterface;

private:
    std::unique_ptr<paFieldHudLines> m_renderer;
};

PA_LUA_CLASS(CFieldHudLines, g_CFieldHudLinesClassInfo);
extern int32_t g_CFieldHudLinesRegistration;
// "CFieldHudLines"(render interface, shader database, default shader name):
// addLine, addDot, instanceShader, dispose; yOffset, enabled.
void luaRegisterCFieldHudLines(paLuaTableScope& scope);
