// Glyph quads as the font renderer's batch gives them: positions already
// in clip space (z from -w..w to the device's 0..w), the vertex colour and
// the glyph's texture coordinates.
struct GlyphVertexOut {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

GlyphVertexOut main(float4 position : POSITION, float4 colour : COLOR0, float2 uv : TEXCOORD0)
{
    GlyphVertexOut o;
    o.position = float4(position.x, position.y, (position.z + position.w) * 0.5, position.w);
    o.colour = colour;
    o.uv = uv;
    return o;
}
