/*
 * Turns the table a script passes into an image quad or a text for the current frame. The Lua
 * entry points read the fields through MarkerFields into a plain marker struct, then hand it to
 * placeImageMarker or queueTextMarker, which do the geometry without touching Lua. Both of these
 * divide by the viewport size, so it must be above zero before they run. The text shadow's offset
 * is the one thing remembered between calls.
 */
#include "game/ui/markers/paWorldMarkers.h"

#include "engine/core/math/paElementary.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/display/CDisplayInfo.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/text/CTextManager.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kMarkerRadiansPerDegree = 0.017453292f;
constexpr float kMarkerPi = 3.14159265358979f;

// Multiplies the row vector (x, y, z, 1) by the matrix. The result is left undivided because
// callers need different divisors: w for a point in view, a clamped depth for one pinned to the
// edge.
void markerProject(const vec3& p, const float m[16], float out[4])
{
    for (int32_t c = 0; c < 4; ++c)
        out[c] = p.x * m[c] + p.y * m[4 + c] + p.z * m[8 + c] + m[12 + c];
}

bool markerOutside(float value, float limit) { return value > limit || value < -limit; }

} // namespace

bool isOutsideClip(const vec3& point, const float matrix[16], float xLimit, float yLimit, float zLimit)
{
    float p[4];
    markerProject(point, matrix, p);
    // The limits apply after the divide by w, and a value exactly on a limit is inside: x 9.5 with
    // w 10 gives 0.95, outside a limit of 0.9 but inside 0.98.
    return markerOutside(p[2] / p[3], zLimit) || markerOutside(p[0] / p[3], xLimit) ||
           markerOutside(p[1] / p[3], yLimit);
}

bool placeImageMarker(const paImageMarker& m, float W, float H, paScreenTexture& quad)
{
    quad.reset();
    quad.setColour(vec4(m.r, m.g, m.b, m.alpha));
    quad.texture = m.texture;
    quad.shaderInstance = nullptr;
    quad.blend = true;
    quad.textureAlpha = true;
    quad.setDepth(-1.0f);
    quad.rotation = m.rotationDegrees * kMarkerRadiansPerDegree;
    quad.verticalAnchor = 0;
    quad.setUVRect(m.u0, m.v0, m.u1, m.v1);
    // Without a camera pos is the top-left corner in pixels: x 320 and width 128 in a 1280 wide
    // viewport span 0.25 to 0.35. Scale, distances and pivot play no part here.
    if (!m.camera) {
        quad.setRect(m.pos.x / W, m.pos.y / H, (m.pos.x + m.width) / W, (m.pos.y + m.height) / H);
        return true;
    }
    float vp[16];
    m.camera->getViewProjectionMatrix(vp);
    // Limits below 1 make a marker count as out of view shortly before its point reaches the
    // screen edge.
    float xLimit = 0.98f, yLimit = 0.98f;
    if (m.displayInfo) {
        xLimit = m.displayInfo->wideScreen ? 0.9f : 0.72265625f;
        yLimit = 0.9f;
    }
    if (!isOutsideClip(m.pos, vp, xLimit, yLimit, 1.0f)) {
        const float d = length3(m.camera->pos - m.pos);
        const float span = m.farDist - m.nearDist;
        // f runs from 0 at nearDist to 1 at farDist. Equal distances would divide by zero, so they
        // act as a step instead. With the defaults 0.1, 60, 2 and 0.5, a distance of 30.05 gives f
        // 0.5 and s 1.25.
        const float f = span != 0.0f ? std::clamp((d - m.nearDist) / span, 0.0f, 1.0f) : (d > m.nearDist ? 1.0f : 0.0f);
        const float s = (1.0f - f) * m.nearScale + f * m.farScale;
        quad.verticalAnchor = m.pivot;
        const float point[3] = {m.pos.x, m.pos.y, m.pos.z};
        quad.placeAtWorldPoint(point, s * m.width / W * m.scale, s * m.height / H * m.scale,
                               s * m.alignWidth / W * m.scale, m.leftAlign, vp);
        return true;
    }
    if (!m.drawOffscreen)
        return false;
    // From here the marker is pinned at a size that ignores distance: only m.scale counts.
    const float sw = m.scale * m.width, sh = m.scale * m.height;
    const float mx = 0.02f * W, my = 0.02f * H;
    float p[4];
    markerProject(m.offscreenPos, vp, p);
    // A divisor of at least 10 stays positive, so a point with negative depth keeps its side
    // instead of being mirrored: x -50 at depth -5 gives nx -5, still to the left.
    const float q = std::max(p[2], 10.0f);
    const float nx = p[0] / q, ny = p[1] / q;
    if (m.rotateAndScale) {
        // Straight ahead has no direction: it points up.
        const float turn = ny != 0.0f ? -paAtan(nx / ny) : (nx > 0.0f ? -kMarkerPi / 2 : nx < 0.0f ? kMarkerPi / 2 : 0.0f);
        // Replaces the marker's own rotation. Straight down the screen is 0 and the upper half
        // adds a half turn: nx 1, ny 1 gives -pi/4 + pi.
        quad.rotation = ny >= 0.0f ? turn + kMarkerPi : turn;
    }
    // Keeps the marker inside a 2% margin: at W 1280 and sw 64, nx -5 asks for -2560 and ends at
    // 25.6. The outer max lets the left margin win when the marker is too wide for both.
    const float left = std::max(mx, std::min((nx + 1.0f) * 0.5f * W, W - sw - mx));
    // b is the lower edge measured up from the bottom, as ny grows upwards; top converts it. H
    // 720, sh 64 and ny 0 give b 360 and top 296.
    const float b = std::max(my, std::min((ny + 1.0f) * 0.5f * H, H - sh - my));
    const float top = std::fabs(H - sh - b);
    quad.setRect(left / W, top / H, (left + sw) / W, (top + sh) / H);
    return true;
}

int32_t queueTextMarker(const paTextMarker& m, float W, float H, CTextManager& texts, paTextMarkerShadow& shadow)
{
    float x = m.x / W, y = m.y / H;
    if (m.hasPos && m.camera) {
        float vp[16], p[4];
        m.camera->getViewProjectionMatrix(vp);
        markerProject(m.pos, vp, p);
        // A point outside the view is held at the viewport's border, not dropped. 0.5 after the
        // divide gives 960 of 1280 pixels, so x is 0.75.
        x = std::clamp((p[0] / p[3] + 1.0f) * 0.5f * W, 0.0f, W) / W;
        // Text y grows downwards, hence the subtraction from H: 0.5 gives 540 of 720, which is 180
        // from the top, so 0.25.
        y = std::fabs(std::clamp((p[1] / p[3] + 1.0f) * 0.5f * H, 0.0f, H) - H) / H;
    }
    int32_t queued = 0;
    if (m.shadow) {
        // The offset is kept as a fraction: 2 pixels at 1280 wide is 0.0015625, which covers 4
        // pixels if the viewport is later 2560 wide.
        if (!shadow.fixed) {
            shadow.fixed = true;
            shadow.dx = 2.0f / W;
            shadow.dy = 2.0f / H;
        }
        static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (texts.queueText(m.text, x + shadow.dx, y + shadow.dy, m.size, m.size, m.rotation, kBlack))
            ++queued;
    }
    const float colour[4] = {m.colour.x, m.colour.y, m.colour.z, m.colour.w};
    if (texts.queueText(m.text, x, y, m.size, m.size, m.rotation, colour))
        ++queued;
    return queued;
}

// ---- Lua ------------------------------------------------------------------------------------

namespace {

paTextMarkerShadow g_markerShadow; // fixed at the first shadowed text of the run

// The named fields of a call's one table, read raw (no metamethods run); a
// field of the wrong type is a Lua error naming the function and the field.
struct MarkerFields {
    lua_State* L;
    // Must be an absolute stack index: field() pushes the name before lua_rawget, which would
    // shift a relative one.
    int table;
    const char* function;

    // The field's value pushed; false, with nothing pushed, when it is nil.
    bool field(const char* name) const
    {
        lua_pushstring(L, name);
        lua_rawget(L, table);
        if (!lua_isnil(L, -1))
            return true;
        lua_pop(L, 1);
        return false;
    }
    float number(const char* name, float fallback) const
    {
        if (!field(name))
            return fallback;
        // Tested strictly, because lua_tonumber would also accept a string such as "12".
        if (lua_type(L, -1) != LUA_TNUMBER)
            luaL_error(L, "%s: the field \"%s\" is a %s, not a number", function, name, luaL_typename(L, -1));
        const float value = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return value;
    }
    bool flag(const char* name, bool fallback) const
    {
        if (!field(name))
            return fallback;
        // Lua truth applies without a type check, so 0 and an empty string count as true.
        const bool value = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return value;
    }
    // The object the field holds (null when nil).
    void* object(const char* name, const paLuaClassInfo* info, const char* className, bool required) const
    {
        if (!field(name)) {
            if (required)
                luaL_error(L, "%s: the field \"%s\" is required", function, name);
            return nullptr;
        }
        void* object = luaToClassInstance(L, info, lua_gettop(L));
        if (!object)
            luaL_error(L, "%s: the field \"%s\" is a %s, not a live %s", function, name, luaL_typename(L, -1),
                       className);
        // The pointer outlives the pop because the call's table still refers to the object.
        lua_pop(L, 1);
        return object;
    }
    // The field as a vec3; answers false when it is nil.
    bool position(const char* name, vec3* out) const
    {
        // A nil field leaves out untouched, so a caller can store a default there first.
        const vec3* value = static_cast<const vec3*>(object(name, &g_vec3ClassInfo, "vec3", false));
        if (!value)
            return false;
        *out = *value;
        return true;
    }
    // The camera the field holds, copied into `camera`; null when nil.
    const CCamera* camera(CCamera* camera) const
    {
        const auto* given = static_cast<const CCamera*>(object("camera", &g_CCameraClassInfo, "CCamera", false));
        if (!given)
            return nullptr;
        *camera = *given;
        return camera;
    }
    // The required render interface's back end and its viewport size.
    PD3DRenderInterface* backEnd(float* W, float* H) const
    {
        auto* ri = static_cast<CRenderInterface*>(
            object("renderInterface", &g_CRenderInterfaceClassInfo, "CRenderInterface", true));
        PD3DRenderInterface* backEnd = ri->getBackEnd();
        // Without a back end the size stays 0 by 0, and both entry points then draw nothing.
        int32_t width = 0, height = 0;
        if (backEnd)
            backEnd->getViewportSize(&width, &height);
        *W = float(width);
        *H = float(height);
        return backEnd;
    }
};

void showImage(lua_State* L, paLuaTable fields)
{
    const MarkerFields f{L, fields.index(), "showImage"};
    float W = 0.0f, H = 0.0f;
    PD3DRenderInterface* backEnd = f.backEnd(&W, &H);
    paImageMarker m;
    CCamera camera;
    m.camera = f.camera(&camera);
    m.texture = static_cast<CTexture2*>(f.object("texture", &g_CTexture2ClassInfo, "CTexture2", false));
    m.u0 = f.number("u0", 0.0f);
    m.v0 = f.number("v0", 0.0f);
    m.u1 = f.number("u1", 1.0f);
    m.v1 = f.number("v1", 1.0f);
    m.alpha = f.number("alpha", 1.0f);
    m.r = f.number("r", 1.0f);
    m.g = f.number("g", 1.0f);
    m.b = f.number("b", 1.0f);
    CDisplayInfo display;
    if (auto* given = static_cast<const CDisplayInfo*>(
            f.object("diplayInfo", &g_CDisplayInfoClassInfo, "CDisplayInfo", false))) {
        display.wideScreen = given->wideScreen;
        m.displayInfo = &display;
    }
    if (!f.position("pos", &m.pos))
        luaL_error(L, "%s: the field \"pos\" is required", f.function);
    // Set before the optional field is read, so the marker's own point is the default.
    m.offscreenPos = m.pos;
    f.position("offscreenpos", &m.offscreenPos);
    const float defaultWidth = m.texture ? float(m.texture->getWidth()) : W;
    const float defaultHeight = m.texture ? float(m.texture->getHeight()) : H;
    m.height = f.number("height", defaultHeight);
    m.width = f.number("width", defaultWidth);
    // Falls back on m.width, so the width has to be read first.
    m.alignWidth = f.number("alignwidth", m.width);
    m.leftAlign = f.flag("leftAlign", true);
    m.rotationDegrees = f.number("rotation", 0.0f);
    if (f.field("rotPivot")) {
        // The characters belong to the Lua string on the stack, so they are compared before the
        // pop. A word other than "top" or "bottom" means centre.
        const char* pivot = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        if (!pivot)
            luaL_error(L, "%s: the field \"rotPivot\" is a %s, not a string", f.function, luaL_typename(L, -1));
        m.pivot = strcmp(pivot, "top") == 0 ? 1 : strcmp(pivot, "bottom") == 0 ? 2 : 0;
        lua_pop(L, 1);
    }
    m.nearDist = f.number("nearDist", 0.1f);
    m.farDist = f.number("farDist", 60.0f);
    m.nearScale = f.number("nearScale", 2.0f);
    m.farScale = f.number("farScale", 0.5f);
    m.scale = f.number("scale", 1.0f);
    m.drawOffscreen = f.flag("drawOffscreen", false);
    m.rotateAndScale = f.flag("rotateAndScale", true);
    // Tested after the fields are read, so a bad field is reported even when nothing can be drawn.
    // It also guards the divisions by W and H.
    if (!backEnd || W <= 0.0f || H <= 0.0f)
        return;
    paScreenTexture quad(backEnd);
    if (placeImageMarker(m, W, H, quad))
        quad.draw();
}

void showText(lua_State* L, paLuaTable fields)
{
    const MarkerFields f{L, fields.index(), "showText"};
    float W = 0.0f, H = 0.0f;
    f.backEnd(&W, &H);
    auto* texts =
        static_cast<CTextManager*>(f.object("textmanager", &g_CTextManagerClassInfo, "CTextManager", true));
    paTextMarker m;
    if (!f.field("text"))
        luaL_error(L, "%s: the field \"text\" is required", f.function);
    if (lua_type(L, -1) != LUA_TSTRING)
        luaL_error(L, "%s: the field \"text\" is a %s, not a string", f.function, luaL_typename(L, -1));
    m.text = lua_tostring(L, -1); // stays on the stack until the call ends
    m.size = f.number("size", 1.0f);
    CCamera camera;
    m.camera = f.camera(&camera);
    m.colour = vec4(f.number("r", 1.0f), f.number("g", 1.0f), f.number("b", 1.0f), f.number("a", 1.0f));
    m.x = f.number("x", 0.0f);
    m.y = f.number("y", 0.0f);
    m.rotation = f.number("rot", 0.0f);
    m.hasPos = f.position("pos", &m.pos);
    // Without this error queueTextMarker would ignore pos and use x and y.
    if (m.hasPos && !m.camera)
        luaL_error(L, "%s: the field \"camera\" is required with \"pos\"", f.function);
    m.shadow = f.flag("shadow", true);
    if (W <= 0.0f || H <= 0.0f)
        return;
    queueTextMarker(m, W, H, *texts, g_markerShadow);
}

} // namespace

void luaRegisterWorldMarkers(paLuaTableScope& scope)
{
    luaAddFunction(scope, "showImage", &showImage);
    luaAddFunction(scope, "showText", &showText);
}
