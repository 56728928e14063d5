// A matrix at c17: the position times it, the colour white.
float4 offset : register(c4);
float4x4 world : register(c17);

struct VsOut {
    float4 position : POSITION;
    float4 colour : COLOR0;
};

VsOut main(float4 position : POSITION)
{
    VsOut output;
    output.position = mul(position, world) + offset * 0.0;
    output.colour = float4(1, 1, 1, 1);
    return output;
}
