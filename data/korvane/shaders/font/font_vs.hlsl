// Glyph quads as the font renderer's batch gives them: positions already
// on the target, the vertex colour and the glyph's texture coordinates.
float4x4 worldViewProj;

struct GlyphVertexOut {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

GlyphVertexOut main(float3 position : POSITION, float4 colour : COLOR0, float2 uv : TEXCOORD0)
{
    GlyphVertexOut o;
    o.position = mul(float4(position, 1), worldViewProj);
    o.colour = colour;
    o.uv = uv;
    return o;
}
