// The HUD's unit quad placed on the virtual screen (the camera's view and
// projection in viewProj: the quad has no node of its own): "posrect" is the
// piece's (x, y, width, height) in virtual pixels, turned about its middle
// by "rotation".x radians; texture coordinates from "uvrect" (and the
// alternative "uvrect_alt"), and the corner (0..1) for tiling and falloff.
float4x4 viewProj;
float4 posrect;
float4 uvrect;
float4 uvrect_alt;
float4 rotation;

struct HudVertexOut {
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float2 uvAlt : TEXCOORD1;
    float2 corner : TEXCOORD2;
};

HudVertexOut main(float3 corner : POSITION)
{
    HudVertexOut o;
    float2 half = posrect.zw * 0.5;
    float2 offset = corner.xy * posrect.zw - half;
    float s = sin(rotation.x);
    float c = cos(rotation.x);
    float2 turned = float2(offset.x * c - offset.y * s, offset.x * s + offset.y * c);
    o.position = mul(float4(posrect.xy + half + turned, 0, 1), viewProj);
    o.uv = uvrect.xy + corner.xy * uvrect.zw;
    o.uvAlt = uvrect_alt.xy + corner.xy * uvrect_alt.zw;
    o.corner = corner.xy;
    return o;
}
