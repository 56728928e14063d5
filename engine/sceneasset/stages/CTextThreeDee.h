#pragma once
// Text placed in the world: scripts queue texts with a position and two
// world axes; each view that draws asks for them all with its camera and
// then forgets them. The font renderer lays each text out as ordinary
// glyph quads on the virtual screen, and an instance of the shader group
// "font_sdf3d" maps them into the world through "customTransform".
//
// Without that group nothing can be drawn: the queue is then emptied each
// time with one log line.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDatabase;
class CFontRenderer;
class CRenderInterface;
class PShaderInstance;

class CTextThreeDee {
public:
    struct Item {
        float position[4]; // w 0
        float yAxis[4];    // the script's y axis with its y turned over; w 0
        float xAxis[4];    // w 0
        paString text;
        float size;
        float opacity; // of the keyline and inset colours
        int32_t fontChoice; // non-zero "MenuItem", zero "Cricket.ttf_sdf"
        int32_t alignment;  // 0 or less left, 1 centred, 2 or more right
    };

    // The database is the shader database, held (one reference) until dispose.
    CTextThreeDee(CDatabase* shaderDatabase, CFontRenderer* fonts, CRenderInterface* renderer);
    ~CTextThreeDee();
    CTextThreeDee(const CTextThreeDee&) = delete;
    CTextThreeDee& operator=(const CTextThreeDee&) = delete;

    void init();
    void addText(const vec3& position, const vec3& yAxis, const vec3& xAxis, float size, const char* text,
                 float opacity, int32_t alignment, int32_t fontChoice);
    // Draws every item seen through the row-vector world-to-clip matrix,
    // then forgets them.
    void renderAll(const float worldToClip[16], bool flipY);
    // Ends the instance, the held database and the "3dtext" database; a
    // second call does nothing.
    void dispose();

    int32_t getItemCount() const { return m_items.getCount(); }
    const Item& getItem(int32_t index) const { return m_items[index]; }
    PShaderInstance* getShaderInstance() const { return m_instance; }
    int32_t getTransformIndex() const { return m_transformIndex; }
    uint32_t getTextDatabase() const { return m_textDatabase; }
    bool isDisposed() const { return m_disposed; }
    // The transform an item is drawn with: L (its axes and position) times
    // the camera, as the device takes it, turned over in y with flipY.
    static void itemTransform(float out[16], const Item& item, const float worldToClip[16], bool flipY);

private:
    void drawItem(const Item& item, bool flipY);
    void releaseItems();

    paGrowArray<Item> m_items;
    float m_camera[16] = {};
    CDatabase* m_shaderDatabase;
    CFontRenderer* m_fonts;
    CRenderInterface* m_renderer;
    uint32_t m_textDatabase = 0;
    PShaderInstance* m_instance = nullptr;
    int32_t m_transformIndex = -1;
    bool m_disposed = false;
    bool m_loggedNoGroup = false;
};

PA_LUA_CLASS(CTextThreeDee, g_CTextThreeDeeClassInfo);
extern int32_t g_CTextThreeDeeRegistration;
// "CTextThreeDee"(shader database, font renderer, render interface): init,
// addText, dispose.
void luaRegisterCTextThreeDee(paLuaTableScope& scope);
