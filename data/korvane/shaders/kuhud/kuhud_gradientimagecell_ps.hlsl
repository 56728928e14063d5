// A vertical gradient from "white" at the top to "black" at the bottom,
// running between the heights "falloff".x and "falloff".y (fractions of the
// piece), masked by the texture.
sampler2D colourAtlas;
float4 black;
float4 white;
float4 falloff;
float4 banner;
float4 banner_alt;

float4 main(float2 uv : TEXCOORD0, float2 uvAlt : TEXCOORD1, float2 corner : TEXCOORD2) : COLOR
{
    float4 texel = tex2D(colourAtlas, uv);
    float span = max(falloff.y - falloff.x, 0.0001);
    float t = saturate((corner.y - falloff.x) / span);
    float4 colour = lerp(white, black, t);
    colour.rgb *= texel.rgb;
    colour.a *= texel.a;
    return colour;
}
