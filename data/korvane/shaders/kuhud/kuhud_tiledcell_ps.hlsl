// The texture repeated "banner".x times across and "banner".y times down
// the piece, each repetition reading the "uvrect" part of the texture.
sampler2D colourAtlas;
float4 black;
float4 white;
float4 falloff;
float4 banner;
float4 banner_alt;
float4 uvrect;

float4 main(float2 uv : TEXCOORD0, float2 uvAlt : TEXCOORD1, float2 corner : TEXCOORD2) : COLOR
{
    float2 tile = frac(corner * banner.xy);
    float4 texel = tex2D(colourAtlas, uvrect.xy + tile * uvrect.zw);
    float4 colour = lerp(black, white, texel.r);
    colour.a *= texel.a;
    return colour;
}
