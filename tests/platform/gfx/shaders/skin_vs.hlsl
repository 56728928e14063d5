// Two bones per vertex from a palette of float4x3 at c20 (three registers
// each), chosen by the vertex's indices and mixed by its weights.
float4x3 bones[4] : register(c20);

struct VsIn {
    float4 position : POSITION;
    float2 weights : BLENDWEIGHT;
    float4 indices : BLENDINDICES;
};

struct VsOut {
    float4 position : POSITION;
    float4 colour : COLOR0;
};

VsOut main(VsIn input)
{
    VsOut output;
    const float3 p = mul(input.position, bones[int(input.indices.x)]) * input.weights.x +
                     mul(input.position, bones[int(input.indices.y)]) * input.weights.y;
    output.position = float4(p, 1);
    output.colour = float4(1, 1, 1, 1);
    return output;
}
