// The vertex program of the register tests: the position passes through and
// the colour is the register REG, or the vertex's own under PASS_COLOUR.
float4 decoy : register(c1);
float4 value : register(REG);

struct VsOut {
    float4 position : POSITION;
    float4 colour : COLOR0;
};

VsOut main(float4 position : POSITION, float4 colour : COLOR0)
{
    VsOut output;
    output.position = position;
#ifdef PASS_COLOUR
    output.colour = colour;
#else
    output.colour = value + decoy * 0.0;
#endif
    return output;
}
