// One textured piece: the texel's grey level picks between "black" and
// "white" (alphas already multiplied by the widget's fade), the texel's
// alpha masks it.
sampler2D colourAtlas;
float4 black;
float4 white;
float4 falloff;
float4 banner;
float4 banner_alt;

float4 main(float2 uv : TEXCOORD0, float2 uvAlt : TEXCOORD1, float2 corner : TEXCOORD2) : COLOR
{
    float4 texel = tex2D(colourAtlas, uv);
    float4 colour = lerp(black, white, texel.r);
    colour.a *= texel.a;
    return colour;
}
