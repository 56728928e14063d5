// The built-in vertex programs: the position passes through with z taken
// from the library's -w..w to the device's 0..w, and, as the group needs,
// the colour and the texture coordinates. INVERTED mirrors y for drawing
// while the render interface is flipped.
struct VsIn {
    float4 position : POSITION;
#if defined(PRELIT)
    float4 colour : COLOR0;
#endif
#if defined(TEXTURED)
    float2 uv : TEXCOORD0;
#endif
};

struct VsOut {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

VsOut main(VsIn input)
{
    VsOut output = (VsOut)0;
    float4 p = input.position;
#ifdef INVERTED
    output.position = float4(p.x, -p.y, (p.z + p.w) * 0.5, p.w);
#else
    output.position = float4(p.x, p.y, (p.z + p.w) * 0.5, p.w);
#endif
#if defined(PRELIT)
    output.colour = input.colour;
#endif
#if defined(TEXTURED)
    output.uv = input.uv;
#endif
    return output;
}
