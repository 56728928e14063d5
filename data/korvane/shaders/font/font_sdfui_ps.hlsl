// Distance-field glyphs for the UI: the edge sits at 0.5 in the field, and
// "antialias" is the half-width of the soft band around it (smaller is
// sharper).
sampler2D texture2d;
float antialias;

float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR
{
    float distance = tex2D(texture2d, uv).a;
    float width = max(antialias, 0.0001);
    float coverage = smoothstep(0.5 - width, 0.5 + width, distance);
    return float4(colour.rgb, colour.a * coverage);
}
